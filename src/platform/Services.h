// The system services the library calls, behind one interface so that a test
// can hand a component services that fail.
#pragma once

#include "KOVSysProgressHandler.h"
#include "platform/WinApi.h"

#include <cstddef>

namespace kov {

class TaskbarList;
class ZULThreads;

class Services {
public:
    virtual ~Services() = default;

    // A worker thread object; null when it can't be made.
    virtual ZULThreads* NewThreads(const char* name, void* argument, int priority, int stackSize,
                                   int flags) noexcept;

    // A zero-filled block that stays put; null on failure.
    virtual void* AllocateBlock(std::size_t bytes) noexcept;
    // The block's start address for writing; null on failure.
    virtual void* LockBlock(void* block) noexcept;
    // Unlocks and frees a block from AllocateBlock.
    virtual void ReleaseBlock(void* block) noexcept;

    // The stop-icon beep; true when the system reports success.
    virtual bool StopBeep() noexcept;

    // The window system, with the meanings of the Win32 calls of the same
    // names. Elsewhere they are served by the headless window host.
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
    virtual void Sleep(DWORD milliseconds) noexcept;

    // The window thread's look, with the meanings of the Win32 calls. Where
    // the system lacks them they do nothing and fail.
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

// The real services of this platform.
Services& SystemServices() noexcept;

}  // namespace kov
