// SPDX-License-Identifier: MIT
#include "platform/Services.h"
#include "platform/WindowContext.h"

#include <windows.h>

namespace kov {

// Hands a dialog's needs to Win32, mostly one call for one, with results and last errors left for
// the caller to read. A block is allocated zeroed, locked for its address and released once. The
// wait that serves sent messages is the exception: it loops over several system calls to keep this
// thread's windows answering.
void* DialogCalls::AllocateBlock(std::size_t bytes) noexcept {
    // GMEM_FIXED: the handle is the block's address, as the modal call expects.
    return ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
}

void* DialogCalls::LockBlock(void* block) noexcept { return ::GlobalLock(static_cast<HGLOBAL>(block)); }

// Unlock comes first because the handle is dead after GlobalFree; on a fixed block, which has no
// lock count, it changes nothing.
void DialogCalls::ReleaseBlock(void* block) noexcept {
    ::GlobalUnlock(static_cast<HGLOBAL>(block));
    ::GlobalFree(static_cast<HGLOBAL>(block));
}

bool DialogCalls::StopBeep() noexcept { return ::MessageBeep(MB_ICONHAND) != FALSE; }

}  // namespace kov

namespace kov {

BOOL DialogCalls::InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) noexcept {
    return ::InitCommonControlsEx(classes);
}

INT_PTR DialogCalls::DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                          DLGPROC procedure, LPARAM initParam) noexcept {
    return ::DialogBoxIndirectParamW(instance, dialogTemplate, owner, procedure, initParam);
}

BOOL DialogCalls::EndDialog(HWND window, INT_PTR result) noexcept { return ::EndDialog(window, result); }

BOOL DialogCalls::ShowWindow(HWND window, int command) noexcept { return ::ShowWindow(window, command); }

BOOL DialogCalls::SetForegroundWindow(HWND window) noexcept { return ::SetForegroundWindow(window); }

UINT_PTR DialogCalls::SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine) noexcept {
    return ::SetTimer(window, id, periodMs, routine);
}

BOOL DialogCalls::KillTimer(HWND window, UINT_PTR id) noexcept { return ::KillTimer(window, id); }

LRESULT DialogCalls::SendDlgItemMessageW(HWND window, int item, UINT message, WPARAM wParam,
                                      LPARAM lParam) noexcept {
    return ::SendDlgItemMessageW(window, item, message, wParam, lParam);
}

BOOL DialogCalls::PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return ::PostMessageW(window, message, wParam, lParam);
}

// Returns the value replaced, so 0 may mean a failure or simply that 0 was stored before.
LONG_PTR DialogCalls::SetWindowLongPtrW(HWND window, int index, LONG_PTR value) noexcept {
    return ::SetWindowLongPtrW(window, index, value);
}

LONG_PTR DialogCalls::GetWindowLongPtrW(HWND window, int index) noexcept { return ::GetWindowLongPtrW(window, index); }

// The thread starts at once with the default stack size. The caller owns the handle; closing it
// doesn't end the thread.
HANDLE DialogCalls::CreateThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept {
    return ::CreateThread(nullptr, 0, routine, argument, 0, nullptr);
}

DWORD DialogCalls::WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept {
    return ::WaitForSingleObject(handle, milliseconds);
}

// A plain wait would deadlock if the awaited thread sent a message to a window of this one: each
// would wait for the other. Returns the system's wait result, such as WAIT_OBJECT_0 or
// WAIT_TIMEOUT.
DWORD DialogCalls::WaitServingSentMessages(HANDLE handle, DWORD milliseconds) noexcept {
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    for (;;) {
        // Serves what was sent before the wait began, too; posted messages stay queued.
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        DWORD left = INFINITE;
        if (milliseconds != INFINITE) {
            const ULONGLONG now = ::GetTickCount64();
            // Each round waits only for what remains, so a stream of messages can't stretch the
            // limit: with the deadline at 1500, waking at 1200 leaves 300, and at 1600 leaves 0,
            // which just tests the handle.
            left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        }
        const DWORD woke = ::MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
        // One past the single handle means a sent message arrived: go round and serve it. Anything
        // else, failure included, ends the wait.
        if (woke != WAIT_OBJECT_0 + 1) return woke;
    }
}

BOOL DialogCalls::CloseHandle(HANDLE handle) noexcept { return ::CloseHandle(handle); }

// user32 starts its own fonts.
void PrepareWindows() noexcept {}

}  // namespace kov
