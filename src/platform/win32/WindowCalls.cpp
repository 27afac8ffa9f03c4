// SPDX-License-Identifier: MIT
#include "platform/Services.h"
#include "platform/WindowSystem.h"

#include <windows.h>

namespace kov {

BOOL WindowCalls::InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) noexcept {
    return ::InitCommonControlsEx(classes);
}

INT_PTR WindowCalls::DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                          DLGPROC procedure, LPARAM initParam) noexcept {
    return ::DialogBoxIndirectParamW(instance, dialogTemplate, owner, procedure, initParam);
}

BOOL WindowCalls::EndDialog(HWND window, INT_PTR result) noexcept { return ::EndDialog(window, result); }

BOOL WindowCalls::ShowWindow(HWND window, int command) noexcept { return ::ShowWindow(window, command); }

BOOL WindowCalls::SetForegroundWindow(HWND window) noexcept { return ::SetForegroundWindow(window); }

UINT_PTR WindowCalls::SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine) noexcept {
    return ::SetTimer(window, id, periodMs, routine);
}

BOOL WindowCalls::KillTimer(HWND window, UINT_PTR id) noexcept { return ::KillTimer(window, id); }

LRESULT WindowCalls::SendDlgItemMessageW(HWND window, int item, UINT message, WPARAM wParam,
                                      LPARAM lParam) noexcept {
    return ::SendDlgItemMessageW(window, item, message, wParam, lParam);
}

BOOL WindowCalls::PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return ::PostMessageW(window, message, wParam, lParam);
}

LONG_PTR WindowCalls::SetWindowLongPtrW(HWND window, int index, LONG_PTR value) noexcept {
    return ::SetWindowLongPtrW(window, index, value);
}

LONG_PTR WindowCalls::GetWindowLongPtrW(HWND window, int index) noexcept { return ::GetWindowLongPtrW(window, index); }

// user32 needs nothing of the host's thread.
void PrepareWindowSystem(const Environment&) noexcept {}

}  // namespace kov
