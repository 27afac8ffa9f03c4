// SPDX-License-Identifier: MIT
// The window's look under the real window system: the built DLL's window
// gets the version 6 controls from the DLL's own manifest, the window's
// thread is per-monitor DPI aware without the host's thread being touched,
// and the window has the size of its template at the desktop's DPI.
// The DLL is loaded at run time: the library's objects linked into this test
// build the reference dialogs, and this program carries no manifest of its own.
#include "dialog/ProgressDialog.h"
#include "dialog/ProgressWindow.h"
#include "handler/ProgressHandler.h"
#include "platform/Services.h"

#include "support/Eventually.h"
#include "support/SeamParts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>

namespace {

constexpr int kStatus = 1001;
constexpr int kBar = 1002;
constexpr int kMessage = 1003;

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// The DLL of this build, from the folder of this program.
class Library {
public:
    Library() : module_(::LoadLibraryW(L"KOVSysProgressHandler.dll")) {
        if (module_ == nullptr) return;
        create_ = Lookup<decltype(create_)>(module_, "KOVSysProgressHandlerCreateUIW");
        delete_ = Lookup<decltype(delete_)>(module_, "KOVSysProgressHandlerDelete");
    }
    ~Library() {
        if (module_ != nullptr) ::FreeLibrary(module_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return create_ != nullptr && delete_ != nullptr; }
    HMODULE module() const { return module_; }
    std::int32_t CreateUIW(KOVSysProgressHandle* out, const wchar_t* title, std::int32_t total) const {
        return create_(out, title, total);
    }
    std::int32_t Delete(KOVSysProgressHandle* handle) const { return delete_(handle); }

private:
    HMODULE module_;
    decltype(&KOVSysProgressHandlerCreateUIW) create_ = nullptr;
    decltype(&KOVSysProgressHandlerDelete) delete_ = nullptr;
};

// One window of the DLL, deleted at the end in any case.
class LibraryWindow {
public:
    LibraryWindow(const Library& library, const wchar_t* title) : library_(library) {
        created_ = library_.CreateUIW(&handle_, title, 100);
        if (created_ != 0) return;
        kovtest::Eventually([&] {
            const HWND found = ::FindWindowW(L"#32770", title);
            if (found != nullptr && ::IsWindowVisible(found) && ::GetDlgItem(found, kMessage) != nullptr) {
                window_ = found;
            }
            return window_ != nullptr;
        });
    }
    ~LibraryWindow() {
        if (handle_ != nullptr) library_.Delete(&handle_);
    }
    LibraryWindow(const LibraryWindow&) = delete;
    LibraryWindow& operator=(const LibraryWindow&) = delete;

    std::int32_t created() const { return created_; }
    HWND window() const { return window_; }
    std::int32_t Delete() { return library_.Delete(&handle_); }

private:
    const Library& library_;
    KOVSysProgressHandle handle_ = nullptr;
    std::int32_t created_ = -1;
    HWND window_ = nullptr;
};

std::wstring ClassOf(HWND window) {
    wchar_t name[256];
    const int n = ::GetClassNameW(window, name, 256);
    return std::wstring(name, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The name of the class atom: with the version 6 controls active, the
// versioned name ("6.0.2600.2982!Edit"), which GetClassNameW hides.
std::wstring AtomNameOf(HWND window) {
    const auto atom = static_cast<ATOM>(::GetClassLongPtrW(window, GCW_ATOM));
    wchar_t name[256];
    UINT n = ::GlobalGetAtomNameW(atom, name, 256);
    // Windows keeps class atoms in the user atom table, which this call reads.
    if (n == 0) n = static_cast<UINT>(::GetClipboardFormatNameW(atom, name, 256));
    return std::wstring(name, n);
}

// The file name, in lower case, of the module that holds the window's procedure.
std::wstring ProcedureModuleOf(HWND window) {
    const auto procedure = reinterpret_cast<LPCWSTR>(::GetWindowLongPtrW(window, GWLP_WNDPROC));
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              procedure, &module)) {
        return L"(none)";
    }
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring name(path, n);
    name.erase(0, name.find_last_of(L"\\/") + 1);
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    return name;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct ControlLook {
    int id;
    const wchar_t* className;
};
constexpr ControlLook kTextControls[] = {{kStatus, L"Static"}, {kMessage, L"Edit"}};

TEST(WindowStyles, TheLibraryWindowHasTheVersionSixControls) {
    Library library;
    ASSERT_TRUE(library.loaded());
    LibraryWindow dialog(library, L"Visual styles");
    ASSERT_EQ(dialog.created(), 0);
    ASSERT_NE(dialog.window(), nullptr);
    for (const ControlLook& control : kTextControls) {
        SCOPED_TRACE(Narrow(control.className));
        const HWND item = ::GetDlgItem(dialog.window(), control.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ClassOf(item), control.className) << "the plain name, as the class checks read it";
        const std::wstring atom = AtomNameOf(item);
        std::printf("library window: control %d has class atom \"%s\"\n", control.id, Narrow(atom).c_str());
        EXPECT_EQ(atom.rfind(L"6.0.", 0), 0u) << Narrow(atom);
        const std::wstring suffix = std::wstring(L"!") + control.className;
        EXPECT_TRUE(atom.size() > suffix.size() && atom.compare(atom.size() - suffix.size(), suffix.size(), suffix) == 0)
            << Narrow(atom);
        EXPECT_EQ(ProcedureModuleOf(item), L"comctl32.dll");
    }
    EXPECT_EQ(ClassOf(::GetDlgItem(dialog.window(), kBar)), L"msctls_progress32");
    EXPECT_EQ(dialog.Delete(), 0);
}

// This program has no manifest resource, so the library's objects linked
// into it find no context to activate: the same window opens all the same,
// with the system's own version of the controls.
TEST(WindowStyles, WithoutTheManifestTheWindowOpensWithUser32Controls) {
    ASSERT_EQ(kov::SystemDisplay().dialog.look.VisualStylesContext(), nullptr);
    KOVSysProgressHandle handle = nullptr;
    const wchar_t title[] = L"No visual styles";
    ASSERT_EQ(kovtest::CreateWithRenderer(&handle, title, 100, &kov::DialogRenderer), 0);
    HWND window = nullptr;
    EXPECT_TRUE(kovtest::Eventually([&] {
        window = ::FindWindowW(L"#32770", title);
        return window != nullptr && ::IsWindowVisible(window) && ::GetDlgItem(window, kMessage) != nullptr;
    }));
    if (window != nullptr) {
        for (const ControlLook& control : kTextControls) {
            SCOPED_TRACE(Narrow(control.className));
            const HWND item = ::GetDlgItem(window, control.id);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(ClassOf(item), control.className);
            std::printf("without the manifest: control %d has class atom \"%s\"\n", control.id,
                        Narrow(AtomNameOf(item)).c_str());
            EXPECT_EQ(AtomNameOf(item), control.className);
            EXPECT_EQ(ProcedureModuleOf(item), L"user32.dll");
        }
    }
    kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
}

// The DPI calls of Windows 10, looked up: the build's headers are set for Windows 7.
struct DpiCalls {
    DpiCalls() {
        const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
        setThread = Lookup<decltype(setThread)>(user32, "SetThreadDpiAwarenessContext");
        getThread = Lookup<decltype(getThread)>(user32, "GetThreadDpiAwarenessContext");
        getWindow = Lookup<decltype(getWindow)>(user32, "GetWindowDpiAwarenessContext");
        awarenessOf = Lookup<decltype(awarenessOf)>(user32, "GetAwarenessFromDpiAwarenessContext");
        forWindow = Lookup<decltype(forWindow)>(user32, "GetDpiForWindow");
        forSystem = Lookup<decltype(forSystem)>(user32, "GetDpiForSystem");
    }
    bool complete() const {
        return setThread != nullptr && getThread != nullptr && getWindow != nullptr && awarenessOf != nullptr &&
               forWindow != nullptr && forSystem != nullptr;
    }
    DPI_AWARENESS ThreadNow() const { return awarenessOf(getThread()); }
    DPI_AWARENESS Window(HWND window) const { return awarenessOf(getWindow(window)); }

    DPI_AWARENESS_CONTEXT(WINAPI* setThread)(DPI_AWARENESS_CONTEXT) = nullptr;
    DPI_AWARENESS_CONTEXT(WINAPI* getThread)() = nullptr;
    DPI_AWARENESS_CONTEXT(WINAPI* getWindow)(HWND) = nullptr;
    DPI_AWARENESS(WINAPI* awarenessOf)(DPI_AWARENESS_CONTEXT) = nullptr;
    UINT(WINAPI* forWindow)(HWND) = nullptr;
    UINT(WINAPI* forSystem)() = nullptr;
};

const DpiCalls& Dpi() {
    static const DpiCalls calls;
    return calls;
}

// The calling thread's DPI awareness, for as long as this object lives.
class ThreadAwareness {
public:
    explicit ThreadAwareness(DPI_AWARENESS_CONTEXT context) : previous_(Dpi().setThread(context)) {}
    ~ThreadAwareness() {
        if (previous_ != nullptr) Dpi().setThread(previous_);
    }
    ThreadAwareness(const ThreadAwareness&) = delete;
    ThreadAwareness& operator=(const ThreadAwareness&) = delete;
    bool set() const { return previous_ != nullptr; }

private:
    DPI_AWARENESS_CONTEXT previous_;
};

INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// The frame that the window system makes from the library's template on a
// per-monitor aware thread: built here, never shown.
SIZE ReferenceFrame(const wchar_t* caption) {
    const ThreadAwareness perMonitor(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&classes);
    kov::ProgressDialog dialog(kov::SystemDisplay().dialog);
    if (dialog.BuildTemplate(caption, L"", L"QUELBRAN TOSKAVIN") != 0) return {};
    const HWND window = ::CreateDialogIndirectParamW(nullptr, static_cast<LPCDLGTEMPLATEW>(dialog.block()), nullptr,
                                                     &QuietProc, 0);
    if (window == nullptr) return {};
    RECT frame{};
    ::GetWindowRect(window, &frame);
    ::DestroyWindow(window);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// The desktop's DPI that the run is set up for (ctest passes it).
UINT ExpectedDpi() {
    const char* value = std::getenv("KOVSYS_EXPECT_DPI");
    return value != nullptr ? static_cast<UINT>(std::strtoul(value, nullptr, 10)) : Dpi().forSystem();
}

TEST(WindowDpi, PerMonitorOnTheWindowThreadOnlyAndSizedForTheDpi) {
    if (!Dpi().complete()) GTEST_SKIP() << "no per-monitor DPI calls on this system";
    Library library;
    ASSERT_TRUE(library.loaded());
    // The host's thread is unaware, as a program without a manifest is on Windows.
    const ThreadAwareness hostUnaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    ASSERT_TRUE(hostUnaware.set());
    ASSERT_EQ(Dpi().ThreadNow(), DPI_AWARENESS_UNAWARE);

    const wchar_t title[] = L"Sized for the screen";
    const SIZE reference = ReferenceFrame(title);
    ASSERT_GT(reference.cx, 0);
    ASSERT_EQ(Dpi().ThreadNow(), DPI_AWARENESS_UNAWARE);

    LibraryWindow dialog(library, title);
    ASSERT_EQ(dialog.created(), 0);
    ASSERT_NE(dialog.window(), nullptr);
    EXPECT_EQ(Dpi().Window(dialog.window()), DPI_AWARENESS_PER_MONITOR_AWARE);
    EXPECT_EQ(Dpi().forWindow(dialog.window()), ExpectedDpi());
    EXPECT_EQ(Dpi().ThreadNow(), DPI_AWARENESS_UNAWARE) << "the host's thread was changed";

    // Read in physical pixels: an unaware thread is shown the window scaled to 96 DPI.
    RECT frame{};
    {
        const ThreadAwareness perMonitor(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
        ASSERT_TRUE(::GetWindowRect(dialog.window(), &frame));
    }
    const long width = frame.right - frame.left;
    const long height = frame.bottom - frame.top;
    std::printf("at %u DPI: the library window is %ldx%ld, the reference dialog %ldx%ld\n",
                Dpi().forWindow(dialog.window()), width, height, static_cast<long>(reference.cx),
                static_cast<long>(reference.cy));
    EXPECT_NEAR(width, reference.cx, reference.cx * 0.02);
    EXPECT_NEAR(height, reference.cy, reference.cy * 0.02);

    EXPECT_EQ(dialog.Delete(), 0);
    EXPECT_EQ(Dpi().ThreadNow(), DPI_AWARENESS_UNAWARE);
}

}  // namespace
