// SPDX-License-Identifier: MIT
// The system face beside Xft's on an X server (scripts/with-xvfb gives one):
// the same metrics, widths and pixels for the same text. Today's window
// draws its text through Xft; the library's own pixels must read as well.
#include "platform/paint/PixelCanvas.h"
#include "platform/paint/TextFace.h"

#include <gtest/gtest.h>

// After GoogleTest, whose names X's macros would take.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace {

// The same font pattern is opened through Xft and through the library's own face, and the two are
// compared at four pixel sizes. Ascent and descent must be equal, then for each of these texts the
// width, and last the drawing itself, pixel by pixel. The width measured by the canvas also sets
// the size of the area both sides draw into.
const std::u32string kTexts[] = {
    U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
    U"    34 % (100/33)",
    U"QUELBRAN TOSKAVIN",
    U"Wavy AV/To, fly",
};

// Returns the distance the pen moves, not the width of the ink, since that is what the canvas's
// Width is compared with.
int XftWidth(Display* display, XftFont* font, const std::u32string& text) {
    XGlyphInfo extents{};
    XftTextExtents32(display, font, reinterpret_cast<const FcChar32*>(text.data()), static_cast<int>(text.size()),
                     &extents);
    return extents.xOff;
}

// Both draw the text in black on the dialog's face colour; the pixels that differ.
int DifferingPixels(Display* display, XftFont* font, const kov::paint::TextFace& face, const std::u32string& text,
                    int width, int height) {
    // Returns -1 when the server's image or the canvas cannot be had, so a failed setup is not
    // taken for zero differences.
    const int screen = DefaultScreen(display);
    const Pixmap pixmap = XCreatePixmap(display, RootWindow(display, screen), static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 24);
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    // A new pixmap's contents are undefined, so it is filled with the canvas's background colour
    // before any text is drawn.
    XSetForeground(display, gc, 0xF0F0F0);
    XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XftDraw* draw = XftDrawCreate(display, pixmap, DefaultVisual(display, screen), DefaultColormap(display, screen));
    // Render colours have 16 bits per channel; an alpha of 0xFFFF makes the black opaque.
    const XRenderColor black{0, 0, 0, 0xFFFF};
    XftColor colour{};
    XftColorAllocValue(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &black, &colour);
    // The caller adds 6 to the width and 4 to the height, so this origin leaves 3 columns on each
    // side and 2 rows above and below. With an ascent of 11 the baseline is at row 13.
    const int x = 3, y = face.Ascent() + 2;
    XftDrawString32(draw, &colour, font, x, y, reinterpret_cast<const FcChar32*>(text.data()),
                    static_cast<int>(text.size()));
    // The server handles requests in order and this one waits for its reply, so the text is
    // already drawn in the image it returns.
    XImage* image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);

    kov::paint::PixelCanvas canvas(face);
    int differ = -1;
    if (image != nullptr && canvas.Allocate(width, height)) {
        canvas.Text(x, y, text.data(), text.size(), 0, 0, width, height);
        differ = 0;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                // Only the 24 colour bits are compared.
                const unsigned long theirs = XGetPixel(image, column, row) & 0xFFFFFF;
                differ += theirs != canvas.Pixels()[row * width + column] ? 1 : 0;
            }
        }
    }
    if (image != nullptr) XDestroyImage(image);
    XftColorFree(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &colour);
    // The draw object refers to the pixmap, so it goes first.
    XftDrawDestroy(draw);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    return differ;
}

// 8 points at 96, 120, 144 and 192 dots per inch.
TEST(XftParity, TheSystemFaceMeasuresAndDrawsAsXftDoes) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X server (run under scripts/with-xvfb)";
    int eventBase = 0, errorBase = 0;
    XRenderQueryExtension(display, &eventBase, &errorBase);
    for (const int pixels : {11, 13, 16, 21}) {
        SCOPED_TRACE(pixels);
        const std::string name = "sans-serif:pixelsize=" + std::to_string(pixels);
        XftFont* font = XftFontOpenName(display, DefaultScreen(display), name.c_str());
        ASSERT_NE(font, nullptr);
        // No text is named, so the face comes from the pattern alone, as the Xft font does.
        const auto face = kov::paint::OpenSystemFace(pixels, nullptr, 0);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->Ascent(), font->ascent);
        EXPECT_EQ(face->Descent(), font->descent);
        const kov::paint::PixelCanvas measure(*face);
        for (const std::u32string& text : kTexts) {
            const int width = measure.Width(text.data(), text.size());
            EXPECT_EQ(width, XftWidth(display, font, text));
            // Not one pixel may differ, shaded edges included.
            EXPECT_EQ(DifferingPixels(display, font, *face, text, width + 6, face->Ascent() + face->Descent() + 4), 0);
        }
        XftFontClose(display, font);
    }
    XCloseDisplay(display);
}

}  // namespace
