// SPDX-License-Identifier: MIT
// The progress window's template: status line, smooth bar, message box.
#pragma once

#include "dialog/TemplateDialog.h"

namespace kov {

inline constexpr std::uint16_t ID_DIALOG_DONE = 1000;
inline constexpr std::uint16_t ID_STATUS_TEXT = 1001;
inline constexpr std::uint16_t ID_PROGRESS_BAR = 1002;
inline constexpr std::uint16_t ID_MESSAGE_BOX = 1003;

class ProgressDialog : public TemplateDialog {
public:
    using TemplateDialog::TemplateDialog;

    int BuildTemplate(const WideChar* caption, const WideChar* text, const WideChar* message) noexcept override;
};

}  // namespace kov
