// SPDX-License-Identifier: MIT
// What the dialog host's controls do with the messages sent to them.
#include "platform/dialoghost/Window.h"

#include "platform/WideLength.h"

#include <cstdint>

namespace kov::dialoghost {

namespace {

// Serves the text and position messages sent to a window's controls, found by item number. Setting
// an equal text or an unchanged position leaves the changed flags of control and window alone; an
// unknown item or message gives 0.
void MarkChanged(Window& window, Control& control) noexcept {
    control.changed = true;
    window.controlsChanged = true;
}

}  // namespace

LRESULT ServeControl(Window& window, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    Control* control = window.FindControl(item);
    if (control == nullptr) return 0;
    switch (message) {
    case WM_SETTEXT: {
        const WCHAR* text = lParam != 0 ? reinterpret_cast<const WCHAR*>(lParam) : u"";
        if (control->text.Equals(text)) return TRUE;
        // When the text can't be stored, the sender gets FALSE and nothing is marked as changed.
        if (!control->text.Assign(text, WideLength(text))) return FALSE;
        MarkChanged(window, *control);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        if (buffer == nullptr || wParam == 0) return 0;
        std::size_t n = control->text.length();
        // One unit is kept for the zero: with wParam 4, a text of 10 units is cut to 3, and 3 is
        // returned. The test for wParam 0 above keeps this subtraction from wrapping.
        if (n > wParam - 1) n = wParam - 1;
        const WCHAR* from = control->text.data();
        for (std::size_t i = 0; i < n; ++i) buffer[i] = from[i];
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(control->text.length());
    case PBM_SETPOS: {
        if (control->kind != ControlKind::ProgressBar) return 0;
        const int previous = control->position;
        // The position is an int in wParam's low bits.
        const auto wanted = static_cast<int>(static_cast<std::int32_t>(wParam & 0xFFFFFFFFu));
        // Held within the bar's range: from 0 to 100, a wanted 150 is stored as 100 and -5 as 0. A
        // bar already at 100 that is sent 150 therefore counts as unchanged.
        control->position = wanted < control->low ? control->low : wanted > control->high ? control->high : wanted;
        if (control->position != previous) MarkChanged(window, *control);
        return previous;
    }
    case PBM_GETPOS:
        return control->kind == ControlKind::ProgressBar ? control->position : 0;
    default:
        return 0;
    }
}

}  // namespace kov::dialoghost
