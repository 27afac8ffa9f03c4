// SPDX-License-Identifier: MIT
#include "dialog/ProgressDialog.h"

#include "platform/WinApi.h"

#include <cstdint>

namespace kov {

namespace {

// No WS_SYSMENU: the window has no close box.
constexpr std::uint32_t kWindowStyle = WS_POPUP | WS_CAPTION | DS_CENTER | DS_MODALFRAME | DS_SETFONT;
constexpr std::uint32_t kStatusStyle = WS_CHILD | WS_VISIBLE;
constexpr std::uint32_t kBarStyle = WS_CHILD | WS_VISIBLE | PBS_SMOOTH;
constexpr std::uint32_t kMessageStyle = WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE;
constexpr std::uint32_t kMessageExStyle = WS_EX_CLIENTEDGE;

}  // namespace

// Each Add call appends at the shared cursor, which isn't rewound here: the header must come
// first, and a failed build leaves a partial template. Returns -1 at the first step that fails.
int ProgressDialog::BuildTemplate(const WideChar* caption, const WideChar* text, const WideChar* message) noexcept {
    if (block() == nullptr || cursor() == nullptr) return -1;
    // The closing 3 is the item count and must match the AddDialogItem calls below.
    if (AddDialogHeader(caption, kWindowStyle, 0, 0, 249, 79, 8, KOV_TEXT("Ms Shell Dlg 2"), 3) == nullptr) return -1;
    if (AddDialogItem(0, KOV_TEXT("Static"), text, kStatusStyle, 7, 5, 234, 13, ID_STATUS_TEXT) == nullptr) return -1;
    if (AddDialogItem(0, KOV_TEXT("msctls_progress32"), nullptr, kBarStyle, 7, 19, 234, 9, ID_PROGRESS_BAR) == nullptr)
        return -1;
    // Ends at 7 + 234 = 241 of 249 across and 35 + 37 = 72 of 79 down, inside the window.
    if (AddDialogItem(kMessageExStyle, KOV_TEXT("edit"), message, kMessageStyle, 7, 35, 234, 37, ID_MESSAGE_BOX) ==
        nullptr)
        return -1;
    return Templates().StopBeep() ? 0 : -1;
}

}  // namespace kov
