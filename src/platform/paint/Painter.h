// SPDX-License-Identifier: MIT
// The progress window's look, apart from any window system: dialog units to
// pixels from the font, and each control drawn as Windows draws it, onto a
// canvas. A window system's presenter gives it one; a test can give it memory.
#pragma once

#include "platform/WinApi.h"
#include "platform/dialoghost/Surface.h"

#include <cstddef>
#include <memory>

namespace kov::paint {

// Windows' rounding of number * numerator / denominator, with which dialog
// units become pixels.
int MulDiv(int number, int numerator, int denominator) noexcept;

// What the layout is measured at.
inline constexpr int kDefaultDpi = 96;

// What every window draws: the 52 letters its base units are measured from,
// then the status line's digits and signs. A face that can't draw them all
// is not used.
inline constexpr char32_t kAlwaysDrawn[] = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 %()/";
inline constexpr std::size_t kAlwaysDrawnLength = sizeof kAlwaysDrawn / sizeof kAlwaysDrawn[0] - 1;
inline constexpr std::size_t kBaseLetters = 52;

// Pixels of `units` dialog units with a base unit of `base` pixels (per
// `perBase` units) measured at 96 dots per inch, laid out at `dpi`.
int ScaledUnits(int units, int base, int perBase, int dpi) noexcept;

// Windows' dialog colours.
struct Rgb {
    unsigned char r, g, b;
};
enum Colour { kFace, kText, kShadow, kDarkShadow, kLight, kHighlight, kBarBack, kBarFill, kColourCount };
extern const Rgb kColours[kColourCount];

// Where the painter draws: rectangles in a colour, and text in the window's
// font, which it also measures.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void Fill(Colour colour, int left, int top, int width, int height) noexcept = 0;
    virtual int Ascent() const noexcept = 0;
    virtual int Descent() const noexcept = 0;
    virtual int Width(const char32_t* text, std::size_t n) const noexcept = 0;
    // The text's baseline at y, in the text colour, clipped to the rectangle.
    virtual void Text(int x, int y, const char32_t* text, std::size_t n, int clipLeft, int clipTop, int clipWidth,
                      int clipHeight) noexcept = 0;
};

// A canvas moved by (dx, dy): what is drawn at (x, y) lands at (x + dx, y + dy)
// of the one beneath, as a control drawn on a canvas of its own size, or the
// window's content inside a frame of its own.
class Offset final : public Canvas {
public:
    Offset(Canvas& to, int dx, int dy) noexcept : to_(to), dx_(dx), dy_(dy) {}
    void Fill(Colour colour, int left, int top, int width, int height) noexcept override {
        to_.Fill(colour, left + dx_, top + dy_, width, height);
    }
    int Ascent() const noexcept override { return to_.Ascent(); }
    int Descent() const noexcept override { return to_.Descent(); }
    int Width(const char32_t* text, std::size_t n) const noexcept override { return to_.Width(text, n); }
    void Text(int x, int y, const char32_t* text, std::size_t n, int clipLeft, int clipTop, int clipWidth,
              int clipHeight) noexcept override {
        to_.Text(x + dx_, y + dy_, text, n, clipLeft + dx_, clipTop + dy_, clipWidth, clipHeight);
    }

private:
    Canvas& to_;
    int dx_, dy_;
};

// A control as drawn: its rectangle in pixels and its own copy of the text.
struct Picture {
    dialoghost::ControlKind kind = dialoghost::ControlKind::Other;
    DWORD style = 0;
    DWORD extendedStyle = 0;
    int left = 0, top = 0, width = 0, height = 0;
    std::unique_ptr<char32_t[]> text;
    std::size_t length = 0;
    int position = 0;
    bool dirty = true;

    // False (text unchanged) when the copy can't be allocated.
    bool SetText(const WCHAR* units, std::size_t n) noexcept;
};

// The window and its controls in pixels.
struct Layout {
    int width = 0, height = 0;
    std::unique_ptr<Picture[]> controls;
    std::size_t controlCount = 0;
};

// Dialog units to pixels from the font, as Windows does: the average width
// of the 52 letters and the font's height are the base units. False when
// the font measures nothing, the window would be empty or too big, or a
// copy can't be had. At another resolution than 96 dots per inch, `font` is
// the face at 96 and its layout is scaled, since a face's rounded metrics
// don't grow in proportion (DejaVu Sans: 14 pixels high at 11, 19 at 16).
bool LayOut(const dialoghost::SurfaceWindow& window, const Canvas& font, Layout& out, int dpi = 96) noexcept;

// Draws one control, if it is visible, onto the canvas.
void DrawControl(Canvas& canvas, const Picture& picture) noexcept;

}  // namespace kov::paint
