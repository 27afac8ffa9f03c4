#include "dialog/ProgressDialog.h"

namespace kov {

int ProgressDialog::BuildTemplate(const WideChar* caption, const WideChar* text, const WideChar* message) noexcept {
    if (block == nullptr || cursor == nullptr) return -1;
    // WS_POPUP | WS_CAPTION | DS_CENTER | DS_MODALFRAME | DS_SETFONT: no close box.
    if (AddDialogHeader(caption, 0x80C008C0u, 0, 0, 249, 79, 8, KOV_TEXT("Ms Shell Dlg 2"), 3) == nullptr) return -1;
    // WS_CHILD | WS_VISIBLE
    if (AddDialogItem(0, KOV_TEXT("Static"), text, 0x50000000u, 7, 5, 234, 13, ID_STATUS_TEXT) == nullptr) return -1;
    // WS_CHILD | WS_VISIBLE | PBS_SMOOTH
    if (AddDialogItem(0, KOV_TEXT("msctls_progress32"), nullptr, 0x50000001u, 7, 19, 234, 9, ID_PROGRESS_BAR) ==
        nullptr)
        return -1;
    // WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE, with WS_EX_CLIENTEDGE
    if (AddDialogItem(0x200u, KOV_TEXT("edit"), message, 0x50000804u, 7, 35, 234, 37, ID_MESSAGE_BOX) == nullptr)
        return -1;
    return services.StopBeep() ? 0 : -1;
}

}  // namespace kov
