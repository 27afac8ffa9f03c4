// SPDX-License-Identifier: MIT
// The progress window's template (status line, smooth bar, message box),
// and its modal run with the updater that moves the bar.
#pragma once

#include "dialog/TemplateDialog.h"
#include "handler/ProgressHandler.h"

namespace kov {

inline constexpr std::uint16_t ID_DIALOG_DONE = 1000;
inline constexpr std::uint16_t ID_STATUS_TEXT = 1001;
inline constexpr std::uint16_t ID_PROGRESS_BAR = 1002;
inline constexpr std::uint16_t ID_MESSAGE_BOX = 1003;

class ProgressDialog : public TemplateDialog {
public:
    explicit ProgressDialog(const DialogParts& parts) noexcept : TemplateDialog(parts.templates), parts_(parts) {}

    // dialog/ProgressWindow.cpp: the window runs on the parts it was made
    // with, whoever the handler's are.
    int DoModal(const WideChar* caption, const WideChar* text, const WideChar* message, DLGPROC procedure,
                LPTHREAD_START_ROUTINE updater, ProgressHandler* handler) noexcept override;

    int BuildTemplate(const WideChar* caption, const WideChar* text, const WideChar* message) noexcept override;

private:
    const DialogParts parts_;
};

}  // namespace kov
