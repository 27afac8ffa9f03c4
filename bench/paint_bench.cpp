// SPDX-License-Identifier: MIT
// The progress window drawn by the painter two ways, in one run: on the
// library's own pixels in the system face (FreeType, fontconfig), and as
// today's X11 window draws it, on a server pixmap through Xft, each Xft
// figure up to the server's answer (XSync). Also what pushing the pixels to
// the server costs (XPutImage), which the own-pixels path adds.
//   scripts/with-xvfb build/bench/bin/kovsys_paint_bench --benchmark_enable_random_interleaving=true
#include "platform/Utf8.h"
#include "platform/paint/Painter.h"
#include "platform/paint/PixelCanvas.h"
#include "platform/paint/TextFace.h"
#include "support/ProgressTemplate.h"

#include <benchmark/benchmark.h>

// After the library's headers, whose names X's macros would take.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string>

namespace {

using kov::paint::Canvas;
using kov::paint::Colour;
using kov::paint::Layout;
using kov::paint::PixelCanvas;

// Measures the same progress form through two implementations of Canvas: a first paint with a
// newly opened font, a first paint with a font kept open, and a repaint of the status control
// alone. In each case LayOut measures the text through the canvas and the drawing then follows
// that layout. The form and the X connection are each built once, on first use and ahead of the
// timed loops. Benchmarks that need the server skip themselves when there is no display of depth
// 24, and PushPixels times the upload separately.
constexpr int kPixelSize = 11;  // 8 points at 96 dots per inch
const char16_t* const kStatus[] = {u"    34 % (100/33)", u"    35 % (100/34)"};

// Holds the template together with the code points of its controls' texts, which OpenSystemFace is
// given when it picks a face.
struct Form {
    kovtest::ProgressTemplate form;
    std::u32string texts;
    Form() {
        kovtest::ReadProgressTemplate(kStatus[0], u"QUELBRAN TOSKAVIN", 34, form);
        for (std::size_t i = 0; i < form.view.controlCount; ++i) {
            const auto& c = form.view.controls[i];
            // The buffer starts one longer than the source text, so it isn't empty even for an
            // empty control. The count CodePoints returns then trims it to what was written.
            std::u32string points(c.length + 1, U'\0');
            points.resize(kov::CodePoints(c.text, c.length, points.data()));
            texts += points;
        }
    }
};
const Form& TheForm() {
    // A function-local static is built at the first call. The benchmarks make that call before
    // their loops, so reading the template isn't timed.
    static const Form form;
    return form;
}

void DrawAll(Canvas& canvas, const Layout& layout) {
    // The background goes first because it covers the whole area; filled later, it would wipe out
    // the controls.
    canvas.Fill(kov::paint::kFace, 0, 0, layout.width, layout.height);
    for (std::size_t i = 0; i < layout.controlCount; ++i) kov::paint::DrawControl(canvas, layout.controls[i]);
}

void NextStatus(Layout& layout, std::size_t n) {
    // Callers count from 1, so the first repaint changes 34 % to 35 % and the next changes it
    // back. Consecutive repaints thus never draw the same text twice.
    const char16_t* text = kStatus[n % 2];
    layout.controls[0].SetText(text, std::char_traits<char16_t>::length(text));
}

// ---- the library's own pixels -----------------------------------------------------------

// A new face each time: nothing rasterised yet.
void BM_PixelsFirstPaintCold(benchmark::State& state) {
    const Form& f = TheForm();
    // Tries the face once outside the timing, so that the loop can use its own without a check
    // that would be measured along with it.
    if (!kov::paint::OpenSystemFace(kPixelSize, f.texts.data(), f.texts.size())) {
        return state.SkipWithError("no system face");
    }
    for (auto _ : state) {
        // Opening the face, laying out, allocating, drawing and releasing the lot are all part of
        // this figure.
        const auto face = kov::paint::OpenSystemFace(kPixelSize, f.texts.data(), f.texts.size());
        PixelCanvas canvas(*face);
        Layout layout;
        kov::paint::LayOut(f.form.view, canvas, layout);
        // The pixel size is known only after the layout, so the canvas first serves for measuring
        // and gets its pixels here.
        canvas.Allocate(layout.width, layout.height);
        DrawAll(canvas, layout);
        benchmark::DoNotOptimize(canvas.Pixels());
    }
}
BENCHMARK(BM_PixelsFirstPaintCold);

void BM_PixelsFirstPaintWarm(benchmark::State& state) {
    const Form& f = TheForm();
    // The face outlives the iterations, so glyphs it has rasterised can be used again. Canvas and
    // layout are still made anew each time, as for a newly opened window.
    const auto face = kov::paint::OpenSystemFace(kPixelSize, f.texts.data(), f.texts.size());
    if (!face) return state.SkipWithError("no system face");
    for (auto _ : state) {
        PixelCanvas canvas(*face);
        Layout layout;
        kov::paint::LayOut(f.form.view, canvas, layout);
        canvas.Allocate(layout.width, layout.height);
        DrawAll(canvas, layout);
        benchmark::DoNotOptimize(canvas.Pixels());
    }
}
BENCHMARK(BM_PixelsFirstPaintWarm);

void BM_PixelsStatusRepaint(benchmark::State& state) {
    const Form& f = TheForm();
    const auto face = kov::paint::OpenSystemFace(kPixelSize, f.texts.data(), f.texts.size());
    if (!face) return state.SkipWithError("no system face");
    PixelCanvas canvas(*face);
    Layout layout;
    kov::paint::LayOut(f.form.view, canvas, layout);
    canvas.Allocate(layout.width, layout.height);
    // A full picture is drawn before timing, so the loop measures a change to an existing window.
    DrawAll(canvas, layout);
    std::size_t n = 0;
    for (auto _ : state) {
        NextStatus(layout, ++n);
        kov::paint::DrawControl(canvas, layout.controls[0]);
        // Makes the pixels count as used, so that the compiler can't drop the drawing as dead
        // work.
        benchmark::DoNotOptimize(canvas.Pixels());
    }
}
BENCHMARK(BM_PixelsStatusRepaint);

// ---- the X server: today's Xft path, and the push of own pixels ----------------------------

struct Server {
    // Null means that no usable server was found. Benchmarks test this before touching the other
    // members, which are then not set up.
    Display* display = nullptr;
    int screen = 0;
    Pixmap back = 0;
    GC gc = nullptr;
    XftDraw* draw = nullptr;
    XftColor text{};
    Server() {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return;
        int eventBase = 0, errorBase = 0;
        XRenderQueryExtension(display, &eventBase, &errorBase);
        screen = DefaultScreen(display);
        // The pixmap below and the image in PushPixels are both made with depth 24. On another
        // depth the connection is closed and reported as absent.
        if (DefaultDepth(display, screen) != 24) {
            XCloseDisplay(display);
            display = nullptr;
            return;
        }
        // Closing a font frees it and its glyphs, so that a cold open is cold.
        XftDefaultSet(display, FcPatternBuild(nullptr, XFT_MAX_UNREF_FONTS, FcTypeInteger, 0, nullptr));
        // Drawing goes to an off-screen pixmap, so no window has to be mapped and no window
        // manager or expose event disturbs the timing.
        back = XCreatePixmap(display, RootWindow(display, screen), 1000, 400, 24);
        gc = XCreateGC(display, back, 0, nullptr);
        draw = XftDrawCreate(display, back, DefaultVisual(display, screen), DefaultColormap(display, screen));
        // XRender colours have 16 bits per channel, so 0xFFFF is full opacity.
        const XRenderColor black{0, 0, 0, 0xFFFF};
        XftColorAllocValue(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &black, &text);
        // Waits until the setup requests are done; otherwise the first timed XSync would pay for
        // them.
        XSync(display, False);
    }
};
Server& TheServer() {
    static Server server;
    return server;
}

// As today's X11 window draws: rectangles and Xft text on its back pixmap.
class XftCanvas final : public Canvas {
public:
    // Borrows both the server and the font. The caller closes the font, and must not draw through
    // this canvas afterwards.
    XftCanvas(Server& server, XftFont* font) : s_(server), font_(font) {}
    void Fill(Colour colour, int left, int top, int width, int height) noexcept override {
        // Xlib takes unsigned sizes, so a negative width would turn into a huge rectangle.
        if (width <= 0 || height <= 0) return;
        const kov::paint::Rgb& c = kov::paint::kColours[colour];
        // Packs the colour as 0xRRGGBB, the usual pixel value of a 24-bit TrueColor visual: r
        // 0x12, g 0x34, b 0x56 give 0x123456.
        XSetForeground(s_.display, s_.gc, static_cast<unsigned long>(c.r) << 16 | c.g << 8 | c.b);
        XFillRectangle(s_.display, s_.back, s_.gc, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    int Ascent() const noexcept override { return font_->ascent; }
    int Descent() const noexcept override { return font_->descent; }
    int Width(const char32_t* text, std::size_t n) const noexcept override {
        XGlyphInfo extents{};
        XftTextExtents32(s_.display, font_, reinterpret_cast<const FcChar32*>(text), static_cast<int>(n), &extents);
        // xOff is the advance to the next glyph's origin, not the width of the ink, so trailing
        // spaces count towards the width.
        return extents.xOff;
    }
    void Text(int x, int y, const char32_t* text, std::size_t n, int clipLeft, int clipTop, int clipWidth,
              int clipHeight) noexcept override {
        if (n == 0) return;
        // XRectangle has 16-bit fields, so the clip's position and size must fit them.
        const XRectangle clip{static_cast<short>(clipLeft), static_cast<short>(clipTop),
                              static_cast<unsigned short>(clipWidth), static_cast<unsigned short>(clipHeight)};
        XftDrawSetClipRectangles(s_.draw, 0, 0, &clip, 1);
        XftDrawString32(s_.draw, &s_.text, font_, x, y, reinterpret_cast<const FcChar32*>(text), static_cast<int>(n));
        // The XftDraw is shared by the canvases of this server; a clip left in place would also
        // cut off later text.
        XftDrawSetClip(s_.draw, nullptr);
    }

private:
    Server& s_;
    XftFont* font_;
};

XftFont* OpenXft(Server& s) {
    // Uses the same pixel size as the own-pixels path, so that both draw text of equal nominal
    // size.
    const std::string name = "sans-serif:pixelsize=" + std::to_string(kPixelSize);
    return XftFontOpenName(s.display, s.screen, name.c_str());
}

void BM_XftFirstPaintCold(benchmark::State& state) {
    Server& s = TheServer();
    if (s.display == nullptr) return state.SkipWithError("no X server of depth 24");
    const Form& f = TheForm();
    for (auto _ : state) {
        XftFont* font = OpenXft(s);
        XftCanvas canvas(s, font);
        Layout layout;
        kov::paint::LayOut(f.form.view, canvas, layout);
        DrawAll(canvas, layout);
        // Xlib merely queues requests. Without waiting here, the loop would time the queueing and
        // leave out the server's drawing.
        XSync(s.display, False);
        // With no unreferenced fonts kept, closing drops the glyphs too, and the next iteration
        // has to load and send them again.
        XftFontClose(s.display, font);
    }
    // Lets the last close finish here, so that it isn't charged to the benchmark that runs next.
    XSync(s.display, False);
}
BENCHMARK(BM_XftFirstPaintCold);

void BM_XftFirstPaintWarm(benchmark::State& state) {
    Server& s = TheServer();
    if (s.display == nullptr) return state.SkipWithError("no X server of depth 24");
    const Form& f = TheForm();
    XftFont* font = OpenXft(s);
    XftCanvas canvas(s, font);
    Layout warm;
    kov::paint::LayOut(f.form.view, canvas, warm);
    // An untimed paint loads the glyphs and sends them to the server, so the loop finds them
    // there.
    DrawAll(canvas, warm);
    for (auto _ : state) {
        Layout layout;
        kov::paint::LayOut(f.form.view, canvas, layout);
        DrawAll(canvas, layout);
        XSync(s.display, False);
    }
    XftFontClose(s.display, font);
}
BENCHMARK(BM_XftFirstPaintWarm);

void BM_XftStatusRepaint(benchmark::State& state) {
    Server& s = TheServer();
    if (s.display == nullptr) return state.SkipWithError("no X server of depth 24");
    const Form& f = TheForm();
    XftFont* font = OpenXft(s);
    XftCanvas canvas(s, font);
    Layout layout;
    kov::paint::LayOut(f.form.view, canvas, layout);
    DrawAll(canvas, layout);
    // Finishes the full paint before timing, so the first repaint's XSync doesn't wait for it.
    XSync(s.display, False);
    std::size_t n = 0;
    for (auto _ : state) {
        NextStatus(layout, ++n);
        kov::paint::DrawControl(canvas, layout.controls[0]);
        XSync(s.display, False);
    }
    XftFontClose(s.display, font);
}
BENCHMARK(BM_XftStatusRepaint);

// The own pixels' rectangle to the server: the whole window, or the status line.
void PushPixels(benchmark::State& state, bool whole) {
    Server& s = TheServer();
    if (s.display == nullptr) return state.SkipWithError("no X server of depth 24");
    const Form& f = TheForm();
    const auto face = kov::paint::OpenSystemFace(kPixelSize, f.texts.data(), f.texts.size());
    if (!face) return state.SkipWithError("no system face");
    PixelCanvas canvas(*face);
    Layout layout;
    kov::paint::LayOut(f.form.view, canvas, layout);
    canvas.Allocate(layout.width, layout.height);
    DrawAll(canvas, layout);
    // The canvas's rows as they are: 32 bits a pixel, 0x00RRGGBB.
    XImage* image = XCreateImage(s.display, DefaultVisual(s.display, s.screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<std::uint32_t*>(canvas.Pixels())),
                                 static_cast<unsigned>(canvas.Columns()), static_cast<unsigned>(canvas.Rows()), 32,
                                 canvas.Columns() * 4);
    // The status control's rectangle serves as both source and target, so the partial push lands
    // where the whole one would put it. At 200 by 16 pixels, that is 200 * 16 * 4 = 12,800 bytes
    // of pixels.
    const kov::paint::Picture& status = layout.controls[0];
    for (auto _ : state) {
        if (whole) {
            XPutImage(s.display, s.back, s.gc, image, 0, 0, 0, 0, static_cast<unsigned>(canvas.Columns()),
                      static_cast<unsigned>(canvas.Rows()));
        } else {
            XPutImage(s.display, s.back, s.gc, image, status.left, status.top, status.left, status.top,
                      static_cast<unsigned>(status.width), static_cast<unsigned>(status.height));
        }
        XSync(s.display, False);
    }
    // XDestroyImage frees the data pointer along with the image. The buffer belongs to the canvas,
    // which would otherwise release it a second time.
    image->data = nullptr;  // the canvas's
    XDestroyImage(image);
}
void BM_PixelsPushWindow(benchmark::State& state) { PushPixels(state, true); }
void BM_PixelsPushStatus(benchmark::State& state) { PushPixels(state, false); }
BENCHMARK(BM_PixelsPushWindow);
BENCHMARK(BM_PixelsPushStatus);

// One empty round trip: what every Xft figure above includes once.
void BM_XSyncAlone(benchmark::State& state) {
    Server& s = TheServer();
    if (s.display == nullptr) return state.SkipWithError("no X server of depth 24");
    // Nothing is queued ahead of these calls, so the figure can be subtracted from those that end
    // in one XSync.
    for (auto _ : state) XSync(s.display, False);
}
BENCHMARK(BM_XSyncAlone);

}  // namespace

BENCHMARK_MAIN();
