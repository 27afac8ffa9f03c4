#include "platform/Services.h"

// Placeholder until the headless window host exists: no window system, so
// the dialog display shows nothing here.
namespace kov {

BOOL Services::InitCommonControlsEx(const INITCOMMONCONTROLSEX*) noexcept { return FALSE; }
INT_PTR Services::DialogBoxIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW, HWND, DLGPROC, LPARAM) noexcept { return -1; }
BOOL Services::EndDialog(HWND, INT_PTR) noexcept { return FALSE; }
BOOL Services::SetForegroundWindow(HWND) noexcept { return FALSE; }
UINT_PTR Services::SetTimer(HWND, UINT_PTR, UINT, TIMERPROC) noexcept { return 0; }
BOOL Services::KillTimer(HWND, UINT_PTR) noexcept { return FALSE; }
LRESULT Services::SendDlgItemMessageW(HWND, int, UINT, WPARAM, LPARAM) noexcept { return 0; }
HANDLE Services::CreateThread(LPTHREAD_START_ROUTINE, LPVOID) noexcept { return nullptr; }
DWORD Services::WaitForSingleObject(HANDLE, DWORD) noexcept { return WAIT_FAILED; }
BOOL Services::CloseHandle(HANDLE) noexcept { return FALSE; }
void Services::Sleep(DWORD) noexcept {}

}  // namespace kov
