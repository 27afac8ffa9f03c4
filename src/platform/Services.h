// SPDX-License-Identifier: MIT
// What the library asks of the system, in parts by the client that calls
// them; each client takes only its own. The exports hand every client the
// system's parts (SystemWorkers, SystemDisplay); a test hands it parts that
// fail or count. Each platform's bodies of one part are in one file.
#pragma once

#include "KOVSysProgressHandler.h"
#include "platform/WinApi.h"

#include <cstddef>

namespace kov {

class TaskbarList;
class ZULThreads;

// The handler's: one worker thread object per handler (platform/Services.cpp).
class WorkerFactory {
public:
    virtual ~WorkerFactory() = default;

    // A worker thread object; null when it can't be made.
    virtual ZULThreads* NewThreads(const char* name, void* argument, int priority, int stackSize,
                                   int flags) noexcept;
};

// The template dialog's block, and the beep its template ends with:
// win32/TemplateCalls.cpp, posix/TemplateCalls.cpp.
class TemplateCalls {
public:
    virtual ~TemplateCalls() = default;

    // A zero-filled block that stays put; null on failure.
    virtual void* AllocateBlock(std::size_t bytes) noexcept;
    // The block's start address for writing; null on failure.
    virtual void* LockBlock(void* block) noexcept;
    // Unlocks and frees a block from AllocateBlock.
    virtual void ReleaseBlock(void* block) noexcept;

    // The stop-icon beep; true when the system reports success.
    virtual bool StopBeep() noexcept;
};

// The progress window's window system, with the meanings of the Win32 calls
// of the same names: win32/WindowCalls.cpp; where there is no user32, the
// dialog host's (dialoghost/WindowCalls.cpp).
class WindowCalls {
public:
    virtual ~WindowCalls() = default;

    virtual BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) noexcept;
    virtual INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                            DLGPROC procedure, LPARAM initParam) noexcept;
    virtual BOOL EndDialog(HWND window, INT_PTR result) noexcept;
    virtual BOOL ShowWindow(HWND window, int command) noexcept;
    virtual BOOL SetForegroundWindow(HWND window) noexcept;
    virtual UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine) noexcept;
    virtual BOOL KillTimer(HWND window, UINT_PTR id) noexcept;
    virtual LRESULT SendDlgItemMessageW(HWND window, int item, UINT message, WPARAM wParam,
                                        LPARAM lParam) noexcept;
    virtual BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    // A dialog's own data slot, DWLP_USER; the previous value, or 0.
    virtual LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) noexcept;
    virtual LONG_PTR GetWindowLongPtrW(HWND window, int index) noexcept;
};

// The updater's thread and the waits on it, with the meanings of the Win32
// calls: win32/ThreadCalls.cpp, dialoghost/ThreadCalls.cpp.
class ThreadCalls {
public:
    virtual ~ThreadCalls() = default;

    // A thread with default security and stack size that runs at once.
    virtual HANDLE CreateThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept;
    virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept;
    // The same wait, serving meanwhile the messages other threads send to
    // this thread's windows, so that a sender can't be left waiting on it.
    virtual DWORD WaitServingSentMessages(HANDLE handle, DWORD milliseconds) noexcept;
    virtual BOOL CloseHandle(HANDLE handle) noexcept;
};

// The window thread's look: its DPI awareness and the visual styles, with
// the meanings of the Win32 calls. Where the system has neither they do
// nothing and fail: win32/LookCalls.cpp, posix/LookCalls.cpp.
class LookCalls {
public:
    virtual ~LookCalls() = default;

    // The calling thread's DPI awareness; the previous one, or null when the
    // system refuses this one or has no such call.
    virtual DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) noexcept;
    // The activation context of the library's own manifest, made once; null
    // when there is none.
    virtual HANDLE VisualStylesContext() noexcept;
    virtual BOOL ActivateActCtx(HANDLE context, ULONG_PTR* cookie) noexcept;
    virtual BOOL DeactivateActCtx(DWORD flags, ULONG_PTR cookie) noexcept;
};

// The shell's taskbar buttons (platform/TaskbarButton.h), for either
// display: win32/ShellCalls.cpp, posix/ShellCalls.cpp.
class ShellCalls {
public:
    virtual ~ShellCalls() = default;

    // COM on the calling thread: true when it must be paired with UninitializeCom.
    virtual bool InitializeCom() noexcept;
    virtual void UninitializeCom() noexcept;
    // The shell's list, on a thread with COM; null when there is none.
    virtual TaskbarList* CreateTaskbarList() noexcept;
    // The number of the shell's message of that name; 0 for none.
    virtual UINT RegisterWindowMessageW(const KOVSysWideChar* name) noexcept;
};

// The console's own: the console window behind the process, whose taskbar
// button shows the bar (win32/ConsoleCalls.cpp, posix/ConsoleCalls.cpp).
// Its output and escape sequences are platform/ConsoleOutput.h and
// platform/Terminal.h.
class ConsoleCalls {
public:
    virtual ~ConsoleCalls() = default;

    // The console window of the process when it is visible, else null.
    virtual HWND VisibleConsoleWindow() noexcept;
};

// What the progress dialog runs on.
struct DialogParts {
    TemplateCalls& templates;
    WindowCalls& windows;
    ThreadCalls& threads;
    LookCalls& look;
    ShellCalls& shell;
};

// What the console display runs on.
struct ConsoleParts {
    ConsoleCalls& console;
    ShellCalls& shell;
};

// What a handler keeps for its display, whichever it is; the handler itself
// calls none of it.
struct DisplayParts {
    DialogParts dialog;
    ConsoleParts console;
};

// The system's parts, for the exports.
WorkerFactory& SystemWorkers() noexcept;
const DisplayParts& SystemDisplay() noexcept;

}  // namespace kov
