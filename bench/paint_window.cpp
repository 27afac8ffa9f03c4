// SPDX-License-Identifier: MIT
// The progress window at 33 of 100, drawn by the painter on the library's
// own pixels in the system face, written as a binary PPM:
//   kovsys_paint_window FILE.ppm [DPI]
// scripts/paint-pictures.sh sets it beside today's window on X11.
#include "platform/Utf8.h"
#include "platform/paint/Painter.h"
#include "platform/paint/PixelCanvas.h"
#include "platform/paint/TextFace.h"
#include "support/ProgressTemplate.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// Renders one progress form to an image file without a window system. It reads the template,
// collects the texts' code points, opens one face for measuring and one for drawing, lays out,
// draws the controls and writes the pixels out. A missing argument returns 2, and a failure it
// detects later returns 1.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.ppm [DPI]\n", argv[0]);
        return 2;
    }
    const int dpi = argc > 2 ? std::atoi(argv[2]) : kov::paint::kDefaultDpi;
    kovtest::ProgressTemplate form;
    if (!kovtest::ReadProgressTemplate(u"    34 % (100/33)", u"QUELBRAN TOSKAVIN", 34, form)) return 1;
    if (!kov::paint::PrepareFonts()) {
        std::fprintf(stderr, "no fontconfig or FreeType\n");
        return 1;
    }
    // The face at the desktop's resolution draws; the one at 96 lays out.
    std::vector<char32_t> texts;
    for (std::size_t i = 0; i < form.view.controlCount; ++i) {
        const auto& c = form.view.controls[i];
        std::vector<char32_t> points(c.length + 1);
        points.resize(kov::CodePoints(c.text, c.length, points.data()));
        texts.insert(texts.end(), points.begin(), points.end());
    }
    // A point size of 0 in the template stands for none given, and 8 is used.
    const int points = form.view.pointSize != 0 ? form.view.pointSize : 8;
    // A point is 1/72 inch, so 8 points at 144 dots per inch are 8 * 144 / 72 = 16 pixels.
    const auto face = kov::paint::OpenSystemFace(kov::paint::MulDiv(points, dpi, 72), texts.data(), texts.size());
    const auto at96 = kov::paint::OpenSystemFace(kov::paint::MulDiv(points, kov::paint::kDefaultDpi, 72), texts.data(),
                                                 texts.size());
    if (!face || !at96) return 1;
    // This canvas gets no pixels, because LayOut just measures text through it.
    const kov::paint::PixelCanvas measure(*at96);
    kov::paint::Layout layout;
    if (!kov::paint::LayOut(form.view, measure, layout, dpi)) return 1;
    kov::paint::PixelCanvas canvas(*face);
    if (!canvas.Allocate(layout.width, layout.height)) return 1;
    for (std::size_t i = 0; i < layout.controlCount; ++i) kov::paint::DrawControl(canvas, layout.controls[i]);

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    std::fprintf(out, "P6\n%d %d\n255\n", canvas.Columns(), canvas.Rows());
    // Widened before multiplying, so that a large picture can't overflow int.
    const std::size_t count = static_cast<std::size_t>(canvas.Columns()) * static_cast<std::size_t>(canvas.Rows());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = canvas.Pixels()[i];
        // PPM wants the bytes in the order red, green, blue. The shifts give that on any byte
        // order: 0x00C0A080 becomes C0, A0, 80.
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, out);
    }
    // Buffered bytes may be written only on closing, so a full disk can first show up here.
    return std::fclose(out) == 0 ? 0 : 1;
}
