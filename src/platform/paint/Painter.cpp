// SPDX-License-Identifier: MIT
#include "platform/paint/Painter.h"

#include "platform/Utf8.h"

#include <new>
#include <utility>

namespace kov::paint {

using dialoghost::ControlKind;
using dialoghost::SurfaceControl;
using dialoghost::SurfaceWindow;

// Turns a window described in dialog units into pixel rectangles and paints its controls onto an
// abstract canvas. LayOut comes first: it derives the base units from the font's metrics, passes
// the measures through ScaledUnits and MulDiv, and fills a Layout with Pictures that own their
// text. DrawControl then takes one Picture and paints it back to front, background before text.
// Nothing is kept here between calls; what drawing needs travels in the Picture.
int MulDiv(int number, int numerator, int denominator) noexcept {
    if (denominator == 0) return -1;
    // Widened before multiplying, since the product of two ints can exceed an int.
    long long product = static_cast<long long>(number) * numerator;
    long long divisor = denominator;
    // The sign moves to the product, so that its sign alone picks the rounding direction: 42 / 4
    // gives 44 / 4 = 11, and -42 / 4 gives -11.
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Half away from zero.
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

int ScaledUnits(int units, int base, int perBase, int dpi) noexcept {
    // Font scale and resolution share one division, so rounding happens once: 50 units at base 6
    // per 4 give 75 pixels at 96 dpi and 113 (from 112.5) at 144.
    return MulDiv(units * base, dpi, perBase * kDefaultDpi);
}

const Rgb kColours[kColourCount] = {
    {0xF0, 0xF0, 0xF0},  // face
    {0x00, 0x00, 0x00},  // text
    {0xA0, 0xA0, 0xA0},  // shadow
    {0x69, 0x69, 0x69},  // dark shadow
    {0xE3, 0xE3, 0xE3},  // light
    {0xFF, 0xFF, 0xFF},  // highlight
    {0xE6, 0xE6, 0xE6},  // bar background
    {0x06, 0xB0, 0x25},  // bar fill
};

bool Picture::SetText(const WCHAR* units, std::size_t n) noexcept {
    // The extra element keeps the array non-empty even when n is 0. The old text is replaced only
    // after the copy is filled.
    std::unique_ptr<char32_t[]> copy(new (std::nothrow) char32_t[n + 1]);
    if (!copy) return false;
    length = CodePoints(units, n, copy.get());
    text = std::move(copy);
    return true;
}

bool LayOut(const SurfaceWindow& window, const Canvas& font, Layout& out, int dpi) noexcept {
    // Halves round up: 338 pixels for the 52 letters give 13, then 14 / 2 = 7.
    const int baseX = (font.Width(kAlwaysDrawn, kBaseLetters) / 26 + 1) / 2;
    const int baseY = font.Ascent() + font.Descent();
    if (baseX <= 0 || baseY <= 0) return false;
    const auto across = [&](int units) { return ScaledUnits(units, baseX, 4, dpi); };
    const auto down = [&](int units) { return ScaledUnits(units, baseY, 8, dpi); };
    out.width = across(window.cx);
    out.height = down(window.cy);
    if (out.width <= 0 || out.height <= 0 || out.width > 0x7FFF || out.height > 0x7FFF) return false;

    if (window.controlCount > 0) {
        out.controls.reset(new (std::nothrow) Picture[window.controlCount]);
        if (!out.controls) return false;
    }
    out.controlCount = window.controlCount;
    for (std::size_t i = 0; i < out.controlCount; ++i) {
        const SurfaceControl& from = window.controls[i];
        Picture& to = out.controls[i];
        to.kind = from.kind;
        to.style = from.style;
        to.extendedStyle = from.extendedStyle;
        // Position and size are rounded separately, so a right edge can differ from its own
        // conversion: with base 6, x = 1 and cx = 1 end at 2 + 2 = 4, while 2 units are 3 pixels.
        to.left = across(from.x);
        to.top = down(from.y);
        to.width = across(from.cx);
        to.height = down(from.cy);
        to.position = from.position;
        // Failure here leaves `out` partly filled, so it is usable only after true.
        if (!to.SetText(from.text, from.length)) return false;
    }
    return true;
}

namespace {

constexpr DWORD kWsBorder = 0x00800000;
constexpr DWORD kEsAutoHScroll = 0x0080;
// These bits hold one number, not flags, hence the mask and the comparison for equality.
constexpr DWORD kSsTypeMask = 0x1F;
constexpr DWORD kSsLeftNoWordWrap = 0x0C;

// A one-pixel edge: top and left in one colour, bottom and right in another.
void Edge(Canvas& canvas, Colour topLeft, Colour bottomRight, int left, int top, int width, int height) noexcept {
    if (width <= 0 || height <= 0) return;
    canvas.Fill(topLeft, left, top, width, 1);
    canvas.Fill(topLeft, left, top, 1, height);
    // Drawn last, so the top-right and bottom-left corner pixels take this colour.
    canvas.Fill(bottomRight, left, top + height - 1, width, 1);
    canvas.Fill(bottomRight, left + width - 1, top, 1, height);
}

// Left-aligned lines from the top; a wrapped line breaks after the last word
// that fits, or inside a word longer than the width.
void DrawText(Canvas& canvas, const Picture& picture, int left, int top, int width, int height, bool wrap) noexcept {
    const char32_t* text = picture.text.get();
    const std::size_t n = picture.length;
    const int lineHeight = canvas.Ascent() + canvas.Descent();
    int y = top;
    std::size_t at = 0;
    // A line that starts above the bottom is still drawn, cut off by the clip.
    while (at < n && y < top + height) {
        std::size_t end = at;
        while (end < n && text[end] != U'\n') ++end;
        std::size_t lineEnd = end > at && text[end - 1] == U'\r' ? end - 1 : end;
        std::size_t cut = lineEnd;
        if (wrap && canvas.Width(text + at, lineEnd - at) > width) {
            std::size_t space = at;
            for (std::size_t i = at + 1; i < lineEnd; ++i) {
                // Keeps the last space whose preceding text fits: with room for seven equal-width
                // characters, "one two three" breaks after "two".
                if (text[i] == U' ' && canvas.Width(text + at, i - at) <= width) space = i;
            }
            // At least one character is taken, however narrow the width, or the loop would never
            // advance.
            cut = at + 1;
            if (space > at) {
                cut = space;
            } else {
                while (cut < lineEnd && canvas.Width(text + at, cut + 1 - at) <= width) ++cut;
            }
        }
        canvas.Text(left, y + canvas.Ascent(), text + at, cut - at, left, top, width > 0 ? width : 0,
                    height > 0 ? height : 0);
        y += lineHeight;
        at = cut;
        if (at >= lineEnd) {
            // Steps over the newline; after the last line this passes n and ends the loop.
            at = end + 1;
        } else {
            while (at < lineEnd && text[at] == U' ') ++at;
        }
    }
}

}  // namespace

void DrawControl(Canvas& canvas, const Picture& c) noexcept {
    if ((c.style & WS_VISIBLE) == 0) return;
    const int l = c.left, t = c.top, w = c.width, h = c.height;
    switch (c.kind) {
    case ControlKind::Static: {
        canvas.Fill(kFace, l, t, w, h);
        const DWORD type = c.style & kSsTypeMask;
        DrawText(canvas, c, l, t, w, h, type != kSsLeftNoWordWrap);
        break;
    }
    case ControlKind::ProgressBar: {
        // A sunken frame, then the share of the inside that the position fills.
        Edge(canvas, kShadow, kHighlight, l, t, w, h);
        const int innerWidth = w - 2, innerHeight = h - 2;
        if (innerWidth <= 0 || innerHeight <= 0) break;
        // The position counts as a percentage: 33 of an inner width of 150 is 49.5, so 50 pixels
        // are filled and the background takes the other 100.
        const int filled = MulDiv(c.position, innerWidth, 100);
        canvas.Fill(kBarFill, l + 1, t + 1, filled, innerHeight);
        canvas.Fill(kBarBack, l + 1 + filled, t + 1, innerWidth - filled, innerHeight);
        break;
    }
    case ControlKind::Edit: {
        int inset = 0;
        // The client edge takes precedence when both border styles are set.
        if ((c.extendedStyle & WS_EX_CLIENTEDGE) != 0) {
            Edge(canvas, kShadow, kHighlight, l, t, w, h);
            Edge(canvas, kDarkShadow, kLight, l + 1, t + 1, w - 2, h - 2);
            inset = 2;
        } else if ((c.style & kWsBorder) != 0) {
            Edge(canvas, kDarkShadow, kDarkShadow, l, t, w, h);
            inset = 1;
        }
        // Read-only boxes take the dialog's colour, as Windows paints them.
        canvas.Fill((c.style & ES_READONLY) != 0 ? kFace : kHighlight, l + inset, t + inset, w - 2 * inset,
                    h - 2 * inset);
        // With a client edge, text starts 4 pixels in and 3 down; with no border, 2 and 1.
        const int margin = inset + 2;
        const bool wrap = (c.style & ES_MULTILINE) != 0 && (c.style & kEsAutoHScroll) == 0;
        DrawText(canvas, c, l + margin, t + inset + 1, w - 2 * margin, h - inset - 1 - inset, wrap);
        break;
    }
    default:
        break;  // nothing of it is drawn
    }
}

}  // namespace kov::paint
