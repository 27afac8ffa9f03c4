// SPDX-License-Identifier: MIT
#include "platform/Services.h"

#include <windows.h>

namespace kov {

HANDLE ThreadCalls::CreateThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept {
    return ::CreateThread(nullptr, 0, routine, argument, 0, nullptr);
}

DWORD ThreadCalls::WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept {
    return ::WaitForSingleObject(handle, milliseconds);
}

DWORD ThreadCalls::WaitServingSentMessages(HANDLE handle, DWORD milliseconds) noexcept {
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    for (;;) {
        // Serves what was sent before the wait began, too; posted messages stay queued.
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        DWORD left = INFINITE;
        if (milliseconds != INFINITE) {
            const ULONGLONG now = ::GetTickCount64();
            left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        }
        const DWORD woke = ::MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
        if (woke != WAIT_OBJECT_0 + 1) return woke;
    }
}

BOOL ThreadCalls::CloseHandle(HANDLE handle) noexcept { return ::CloseHandle(handle); }

}  // namespace kov
