// SPDX-License-Identifier: MIT
#include "platform/Services.h"

#include "platform/dialoghost/DialogHost.h"

// No Windows window system here: the dialog host serves these calls, and
// the surface the platform composed it with shows what it holds.
namespace kov {

BOOL WindowCalls::InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) noexcept {
    return dialoghost::InitCommonControls(classes);
}

// There is no module to load resources from and no owner to disable here.
INT_PTR WindowCalls::DialogBoxIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW dialogTemplate, HWND, DLGPROC procedure,
                                          LPARAM initParam) noexcept {
    return dialoghost::RunModal(dialogTemplate, procedure, initParam, dialoghost::SurfacesInUse());
}

BOOL WindowCalls::EndDialog(HWND window, INT_PTR result) noexcept { return dialoghost::EndModal(window, result); }

// The host shows a dialog right after WM_INITDIALOG, which is what this asks
// for there; it was not visible before.
BOOL WindowCalls::ShowWindow(HWND, int) noexcept { return FALSE; }

BOOL WindowCalls::SetForegroundWindow(HWND window) noexcept { return dialoghost::SetForeground(window); }

UINT_PTR WindowCalls::SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine) noexcept {
    return dialoghost::SetTimer(window, id, periodMs, routine);
}

BOOL WindowCalls::KillTimer(HWND window, UINT_PTR id) noexcept { return dialoghost::KillTimer(window, id); }

LRESULT WindowCalls::SendDlgItemMessageW(HWND window, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return dialoghost::SendItemMessage(window, item, message, wParam, lParam);
}

BOOL WindowCalls::PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return dialoghost::PostMessageW(window, message, wParam, lParam);
}

LONG_PTR WindowCalls::SetWindowLongPtrW(HWND window, int index, LONG_PTR value) noexcept {
    return dialoghost::SetWindowLongPtrW(window, index, value);
}

LONG_PTR WindowCalls::GetWindowLongPtrW(HWND window, int index) noexcept {
    return dialoghost::GetWindowLongPtrW(window, index);
}

}  // namespace kov
