// SPDX-License-Identifier: MIT
// The system services the library calls, in three parts by their client:
// the handler's worker factory, the dialog's system calls, and the window
// thread's look. A test hands a component services that fail or count.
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

// What the template dialog and the progress window call, with the meanings
// of the Win32 calls of the same names: win32/DialogCalls.cpp, or
// posix/DialogCalls.cpp with dialoghost/DialogCalls.cpp elsewhere.
class DialogCalls {
public:
    virtual ~DialogCalls() = default;

    // A zero-filled block that stays put; null on failure.
    virtual void* AllocateBlock(std::size_t bytes) noexcept;
    // The block's start address for writing; null on failure.
    virtual void* LockBlock(void* block) noexcept;
    // Unlocks and frees a block from AllocateBlock.
    virtual void ReleaseBlock(void* block) noexcept;

    // The stop-icon beep; true when the system reports success.
    virtual bool StopBeep() noexcept;

    // The window system, with the meanings of the Win32 calls of the same
    // names. Elsewhere they are served by the dialog host.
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

    // A thread with default security and stack size that runs at once.
    virtual HANDLE CreateThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept;
    virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept;
    // The same wait, serving meanwhile the messages other threads send to
    // this thread's windows, so that a sender can't be left waiting on it.
    virtual DWORD WaitServingSentMessages(HANDLE handle, DWORD milliseconds) noexcept;
    virtual BOOL CloseHandle(HANDLE handle) noexcept;
};

// The window thread's look, with the meanings of the Win32 calls. Where the
// system lacks them they do nothing and fail: win32/ThreadLook.cpp,
// posix/ThreadLook.cpp.
class ThreadLook {
public:
    virtual ~ThreadLook() = default;

    // The calling thread's DPI awareness; the previous one, or null when the
    // system refuses this one or has no such call.
    virtual DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) noexcept;
    // The activation context of the library's own manifest, made once; null
    // when there is none.
    virtual HANDLE VisualStylesContext() noexcept;
    virtual BOOL ActivateActCtx(HANDLE context, ULONG_PTR* cookie) noexcept;
    virtual BOOL DeactivateActCtx(DWORD flags, ULONG_PTR cookie) noexcept;

    // Taskbar buttons (platform/TaskbarButton.h). COM on the calling thread:
    // true when it must be paired with UninitializeCom.
    virtual bool InitializeCom() noexcept;
    virtual void UninitializeCom() noexcept;
    // The shell's list, on a thread with COM; null when there is none.
    virtual TaskbarList* CreateTaskbarList() noexcept;
    virtual UINT RegisterWindowMessageW(const KOVSysWideChar* name) noexcept;
    // The console window of the process when it is visible, else null.
    virtual HWND VisibleConsoleWindow() noexcept;
};

// All three, as the handler carries them to its display.
class Services : public WorkerFactory, public DialogCalls, public ThreadLook {};

// The real services of this platform.
Services& SystemServices() noexcept;

}  // namespace kov
