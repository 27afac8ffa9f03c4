// SPDX-License-Identifier: MIT
#include "platform/Services.h"

#include "platform/dialoghost/DialogHost.h"

// Threads with waitable handles, as the dialog host keeps them.
namespace kov {

HANDLE ThreadCalls::CreateThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept {
    return dialoghost::StartThread(routine, argument);
}

DWORD ThreadCalls::WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept {
    return dialoghost::WaitThread(handle, milliseconds);
}

// A window that goes answers whoever still sends to it, and the modal call
// is the only loop a thread runs here: nothing is left to serve meanwhile.
DWORD ThreadCalls::WaitServingSentMessages(HANDLE handle, DWORD milliseconds) noexcept {
    return dialoghost::WaitThread(handle, milliseconds);
}

BOOL ThreadCalls::CloseHandle(HANDLE handle) noexcept { return dialoghost::CloseThread(handle); }

}  // namespace kov
