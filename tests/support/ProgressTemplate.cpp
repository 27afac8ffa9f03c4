// SPDX-License-Identifier: MIT
#include "support/ProgressTemplate.h"

#include "dialog/ProgressDialog.h"
#include "platform/dialoghost/TemplateReader.h"

namespace kovtest {

// Builds the dialog template in memory, reads it back and lists its controls for a surface to
// draw. out.view points into out.window and out.controls, so it may be used only while both stay
// as they are. On false, out.view is not touched.
bool ReadProgressTemplate(const char16_t* status, const char16_t* message, int position, ProgressTemplate& out) {
    kov::ProgressDialog dialog(kov::SystemDisplay().dialog);
    if (dialog.BuildTemplate(u"Progress", status, message) != 0) return false;
    if (!kov::dialoghost::ReadTemplate(dialog.block(), out.window)) return false;
    const kov::dialoghost::Window& w = out.window;
    out.controls.reset(new kov::dialoghost::SurfaceControl[w.controlCount]);
    for (std::size_t i = 0; i < w.controlCount; ++i) {
        const kov::dialoghost::Control& c = w.controls[i];
        // The bar takes the caller's position; other controls keep what the template gave.
        const int at = c.kind == kov::dialoghost::ControlKind::ProgressBar ? position : c.position;
        out.controls[i] = {c.id, c.kind, c.style, c.extendedStyle, c.x, c.y, c.cx, c.cy,
                           c.text.data(), c.text.length(), at};
    }
    out.view = {w.caption.data(), w.caption.length(), w.style, w.cx, w.cy, w.pointSize, w.typeface.data(),
                w.typeface.length(), out.controls.get(), w.controlCount};
    return true;
}

}  // namespace kovtest
