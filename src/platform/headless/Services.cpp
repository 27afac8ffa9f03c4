#include "platform/Services.h"

#include "platform/headless/WindowHost.h"
#include "platform/x11/X11Surface.h"

#include <atomic>

namespace kov::headless {

namespace {
// The product draws on X11; tests that read the model alone choose none.
std::atomic<SurfaceFactory> g_surfaces{&x11::OpenSurface};
}  // namespace

void UseSurfaces(SurfaceFactory surfaces) noexcept { g_surfaces.store(surfaces); }
SurfaceFactory SurfacesInUse() noexcept { return g_surfaces.load(); }

}  // namespace kov::headless

// No Windows window system here: the headless host's message loop serves
// these calls, and an X11 window shows what it holds.
namespace kov {

BOOL Services::InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) noexcept {
    return headless::InitCommonControls(classes);
}

// There is no module to load resources from and no owner to disable here.
INT_PTR Services::DialogBoxIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW dialogTemplate, HWND, DLGPROC procedure,
                                          LPARAM initParam) noexcept {
    return headless::RunModal(dialogTemplate, procedure, initParam, headless::SurfacesInUse());
}

BOOL Services::EndDialog(HWND window, INT_PTR result) noexcept { return headless::EndModal(window, result); }

// The host shows a dialog right after WM_INITDIALOG, which is what this asks
// for there; it was not visible before.
BOOL Services::ShowWindow(HWND, int) noexcept { return FALSE; }

BOOL Services::SetForegroundWindow(HWND window) noexcept { return headless::SetForeground(window); }

UINT_PTR Services::SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine) noexcept {
    return headless::SetTimer(window, id, periodMs, routine);
}

BOOL Services::KillTimer(HWND window, UINT_PTR id) noexcept { return headless::KillTimer(window, id); }

LRESULT Services::SendDlgItemMessageW(HWND window, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return headless::SendItemMessage(window, item, message, wParam, lParam);
}

BOOL Services::PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return headless::PostMessageW(window, message, wParam, lParam);
}

LONG_PTR Services::SetWindowLongPtrW(HWND window, int index, LONG_PTR value) noexcept {
    return headless::SetWindowLongPtrW(window, index, value);
}

LONG_PTR Services::GetWindowLongPtrW(HWND window, int index) noexcept {
    return headless::GetWindowLongPtrW(window, index);
}

HANDLE Services::CreateThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept {
    return headless::StartThread(routine, argument);
}

DWORD Services::WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept {
    return headless::WaitThread(handle, milliseconds);
}

// A window that goes answers whoever still sends to it, and the modal call
// is the only loop a thread runs here: nothing is left to serve meanwhile.
DWORD Services::WaitServingSentMessages(HANDLE handle, DWORD milliseconds) noexcept {
    return headless::WaitThread(handle, milliseconds);
}

BOOL Services::CloseHandle(HANDLE handle) noexcept { return headless::CloseThread(handle); }

void Services::Sleep(DWORD milliseconds) noexcept { headless::SleepFor(milliseconds); }

}  // namespace kov
