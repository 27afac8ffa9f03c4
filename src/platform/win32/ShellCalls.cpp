// SPDX-License-Identifier: MIT
#include "platform/Services.h"
#include "platform/TaskbarList.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <new>

namespace kov {

namespace {

// ole32 is loaded when a button first needs it, so that the library links
// to no more than it did and a system without it just shows no progress.
struct Ole32 {
    using Initialize = HRESULT(WINAPI*)(LPVOID, DWORD);
    using Uninitialize = void(WINAPI*)();
    using Create = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);

    Initialize initialize = nullptr;
    Uninitialize uninitialize = nullptr;
    Create create = nullptr;

    Ole32() noexcept {
        // Stays loaded for the process: COM objects may outlive any one window.
        HMODULE module = ::LoadLibraryW(L"ole32.dll");
        if (module == nullptr) return;
        initialize = reinterpret_cast<Initialize>(reinterpret_cast<void*>(::GetProcAddress(module, "CoInitializeEx")));
        uninitialize =
            reinterpret_cast<Uninitialize>(reinterpret_cast<void*>(::GetProcAddress(module, "CoUninitialize")));
        create = reinterpret_cast<Create>(reinterpret_cast<void*>(::GetProcAddress(module, "CoCreateInstance")));
        if (initialize == nullptr || uninitialize == nullptr || create == nullptr) {
            initialize = nullptr;
        }
    }
};

const Ole32& Com() noexcept {
    static const Ole32 ole32;
    return ole32;
}

// {56FDF344-FD6D-11d0-958A-006097C9A090} and {EA1AFB91-9E28-4B86-90E9-9E9F8A5EEFAF}.
constexpr CLSID kTaskbarListClass = {0x56fdf344, 0xfd6d, 0x11d0, {0x95, 0x8a, 0x00, 0x60, 0x97, 0xc9, 0xa0, 0x90}};
constexpr IID kTaskbarList3 = {0xea1afb91, 0x9e28, 0x4b86, {0x90, 0xe9, 0x9e, 0x9f, 0x8a, 0x5e, 0xef, 0xaf}};

class ShellTaskbarList final : public TaskbarList {
public:
    explicit ShellTaskbarList(ITaskbarList3* list) noexcept : list_(list) {}
    ~ShellTaskbarList() override { list_->Release(); }
    ShellTaskbarList(const ShellTaskbarList&) = delete;
    ShellTaskbarList& operator=(const ShellTaskbarList&) = delete;

    bool SetProgressState(HWND window, TaskbarState state) noexcept override {
        return SUCCEEDED(list_->SetProgressState(window, static_cast<TBPFLAG>(state)));
    }
    bool SetProgressValue(HWND window, std::uint64_t completed, std::uint64_t total) noexcept override {
        return SUCCEEDED(list_->SetProgressValue(window, completed, total));
    }

private:
    ITaskbarList3* list_;
};

}  // namespace

bool ShellCalls::InitializeCom() noexcept {
    const Ole32& com = Com();
    // S_FALSE (already initialised here) must be paired too; a thread that
    // has another apartment refuses, and gets no button.
    return com.initialize != nullptr && SUCCEEDED(com.initialize(nullptr, COINIT_APARTMENTTHREADED));
}

void ShellCalls::UninitializeCom() noexcept {
    if (Com().uninitialize != nullptr) Com().uninitialize();
}

TaskbarList* ShellCalls::CreateTaskbarList() noexcept {
    if (Com().create == nullptr) return nullptr;
    void* object = nullptr;
    if (FAILED(Com().create(kTaskbarListClass, nullptr, CLSCTX_INPROC_SERVER, kTaskbarList3, &object)) ||
        object == nullptr) {
        return nullptr;
    }
    auto* list = static_cast<ITaskbarList3*>(object);
    if (FAILED(list->HrInit())) {
        list->Release();
        return nullptr;
    }
    auto* wrapper = new (std::nothrow) ShellTaskbarList(list);
    if (wrapper == nullptr) list->Release();
    return wrapper;
}

UINT ShellCalls::RegisterWindowMessageW(const KOVSysWideChar* name) noexcept { return ::RegisterWindowMessageW(name); }

}  // namespace kov
