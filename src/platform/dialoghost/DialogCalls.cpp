// SPDX-License-Identifier: MIT
#include "platform/Services.h"

#include "platform/dialoghost/DialogHost.h"

// No Windows window system here: the dialog host serves these calls, and
// the surface the platform composed it with shows what it holds.
namespace kov {

BOOL DialogCalls::InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) noexcept {
    return dialoghost::InitCommonControls(classes);
}

// There is no module to load resources from and no owner to disable here.
INT_PTR DialogCalls::DialogBoxIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW dialogTemplate, HWND, DLGPROC procedure,
                                          LPARAM initParam) noexcept {
    return dialoghost::RunModal(dialogTemplate, procedure, initParam, dialoghost::SurfacesInUse());
}

BOOL DialogCalls::EndDialog(HWND window, INT_PTR result) noexcept { return dialoghost::EndModal(window, result); }

// The host shows a dialog right after WM_INITDIALOG, which is what this asks
// for there; it was not visible before.
BOOL DialogCalls::ShowWindow(HWND, int) noexcept { return FALSE; }

BOOL DialogCalls::SetForegroundWindow(HWND window) noexcept { return dialoghost::SetForeground(window); }

UINT_PTR DialogCalls::SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine) noexcept {
    return dialoghost::SetTimer(window, id, periodMs, routine);
}

BOOL DialogCalls::KillTimer(HWND window, UINT_PTR id) noexcept { return dialoghost::KillTimer(window, id); }

LRESULT DialogCalls::SendDlgItemMessageW(HWND window, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return dialoghost::SendItemMessage(window, item, message, wParam, lParam);
}

BOOL DialogCalls::PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return dialoghost::PostMessageW(window, message, wParam, lParam);
}

LONG_PTR DialogCalls::SetWindowLongPtrW(HWND window, int index, LONG_PTR value) noexcept {
    return dialoghost::SetWindowLongPtrW(window, index, value);
}

LONG_PTR DialogCalls::GetWindowLongPtrW(HWND window, int index) noexcept {
    return dialoghost::GetWindowLongPtrW(window, index);
}

HANDLE DialogCalls::CreateThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept {
    return dialoghost::StartThread(routine, argument);
}

DWORD DialogCalls::WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept {
    return dialoghost::WaitThread(handle, milliseconds);
}

// A window that goes answers whoever still sends to it, and the modal call
// is the only loop a thread runs here: nothing is left to serve meanwhile.
DWORD DialogCalls::WaitServingSentMessages(HANDLE handle, DWORD milliseconds) noexcept {
    return dialoghost::WaitThread(handle, milliseconds);
}

BOOL DialogCalls::CloseHandle(HANDLE handle) noexcept { return dialoghost::CloseThread(handle); }

}  // namespace kov
