// SPDX-License-Identifier: MIT
// The desktop's sans-serif face through fontconfig and FreeType, which the
// library loads at run time, and the whole progress window drawn in it on
// the library's own pixels. No window system: DejaVu Sans
// (fonts-dejavu-core) is the face fontconfig gives on the test machines.
#include "platform/paint/FontApi.h"
#include "platform/paint/PixelCanvas.h"
#include "platform/paint/TextFace.h"

#include "platform/Utf8.h"
#include "support/Eventually.h"
#include "support/ProgressTemplate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kov::paint::GlyphImage;
using kov::paint::OpenSystemFace;
using kov::paint::PixelCanvas;
using kov::paint::TextFace;

// These tests open the desktop's sans-serif face at several pixel sizes and check what it reports
// and renders: line metrics, advances, glyph bitmaps, and its answer for code points it has no
// glyph for. A PixelCanvas built on a face measures and draws strings with it, so clipping, large
// coordinates and use from several threads are tested through the canvas. The last test goes the
// whole way: a progress template is laid out, each control is drawn, and the copied pixels are
// counted by colour. The two strings below are the sample text the tests share.
const std::u32string kAlwaysDrawn = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 %()/";
const std::u32string kMessage = U"QUELBRAN TOSKAVIN";

// fontconfig's own first answer for sans-serif at this size.
std::string MatchedFamily(int pixels) {
    // Asks fontconfig directly, without the face code under test, so a test can tell which family
    // it is really looking at. The result is empty when the libraries do not load or nothing
    // matches.
    const kov::paint::FontApi* api = kov::paint::LoadFontApi();
    if (api == nullptr) return {};
    const std::string name = "sans-serif:pixelsize=" + std::to_string(pixels);
    kov::paint::FcPattern* request = api->FcNameParse(reinterpret_cast<const unsigned char*>(name.c_str()));
    // Both substitutions have to come before the match: the first applies the configured rules,
    // such as what sans-serif stands for, and the second fills in the properties still unset.
    api->FcConfigSubstitute(nullptr, request, kov::paint::kFcMatchPattern);
    api->FcDefaultSubstitute(request);
    kov::paint::FcResult result{};
    kov::paint::FcPattern* match = api->FcFontMatch(nullptr, request, &result);
    std::string family;
    unsigned char* value = nullptr;
    if (match != nullptr && api->FcPatternGetString(match, "family", 0, &value) == kov::paint::kFcMatch) {
        // The string belongs to the match pattern, so it is copied before that pattern is
        // destroyed.
        family = reinterpret_cast<const char*>(value);
    }
    if (match != nullptr) api->FcPatternDestroy(match);
    api->FcPatternDestroy(request);
    return family;
}

TEST(SystemFace, LoadsOnceAndALibraryThatIsNotThereFails) {
    ASSERT_TRUE(kov::paint::PrepareFonts());
    EXPECT_TRUE(kov::paint::PrepareFonts());
    EXPECT_EQ(kov::paint::LoadFontApi(), kov::paint::LoadFontApi());
    kov::paint::FontApi missing;
    // Each of these two calls has one name that exists and one that does not, so a failure of
    // either library has to fail the whole load, and the table must still hold no library
    // afterwards.
    EXPECT_FALSE(kov::paint::LoadFontApiFrom("libfontconfig-not-installed.so.1", "libfreetype.so.6", missing));
    EXPECT_FALSE(kov::paint::LoadFontApiFrom("libfontconfig.so.1", "libfreetype-not-installed.so.6", missing));
    EXPECT_EQ(missing.library, nullptr);
    EXPECT_EQ(kov::paint::OpenFace(nullptr, 11, kMessage.data(), kMessage.size()), nullptr);
}

TEST(SystemFace, RefusesASizeOutsideItsBound) {
    // 513 is the first size over the limit; a later test opens a face at 512, the largest
    // accepted.
    for (const int pixels : {0, -1, INT_MIN, 513, INT_MAX}) {
        EXPECT_EQ(OpenSystemFace(pixels, kMessage.data(), kMessage.size()), nullptr) << pixels;
    }
    // A null text is refused only when its length claims there is something to read; with length 0
    // it is a valid request for a face with no particular text in mind.
    EXPECT_EQ(OpenSystemFace(11, nullptr, 3), nullptr);
    EXPECT_NE(OpenSystemFace(11, nullptr, 0), nullptr);
}

// 8 points at 96 and at 144 dots per inch.
TEST(SystemFace, MetricsAtElevenAndSixteenPixelsAreSane) {
    int heights[2] = {};
    int averages[2] = {};
    for (int i = 0; i < 2; ++i) {
        // A point is 1/72 inch, so 8 points are 8 * 96 / 72 = 10.67, rounded to 11 pixels, and 8 *
        // 144 / 72 = 16 pixels.
        const int pixels = i == 0 ? 11 : 16;
        SCOPED_TRACE(pixels);
        const auto face = OpenSystemFace(pixels, kMessage.data(), kMessage.size());
        ASSERT_NE(face, nullptr);
        const int ascent = face->Ascent(), descent = face->Descent();
        EXPECT_GT(descent, 0);
        EXPECT_GT(ascent, 2 * descent);
        // The line height must lie between one and two times the pixel size: 11 to 22 at the small
        // size, 16 to 32 at the large one.
        EXPECT_GE(ascent + descent, pixels);
        EXPECT_LE(ascent + descent, 2 * pixels);
        for (const char32_t c : kAlwaysDrawn) EXPECT_TRUE(face->Has(c)) << static_cast<char>(c);

        const PixelCanvas measure(*face);
        // The first 52 characters are the two alphabets; digits, space and signs are left out so
        // that the average is that of letters alone.
        const std::u32string letters = kAlwaysDrawn.substr(0, 52);
        const int average = measure.Width(letters.data(), letters.size()) / 52;
        EXPECT_GE(average, pixels / 4);
        EXPECT_LE(average, pixels);
        EXPECT_GT(face->Advance(U'W'), face->Advance(U'i'));
        EXPECT_GT(face->Advance(U' '), 0);
        GlyphImage blank;
        // A space has an advance but no bitmap, and Render reports that by returning false.
        EXPECT_FALSE(face->Render(U' ', blank));

        // x sits on the baseline below the capitals' height; p goes below it.
        GlyphImage x, h, p;
        ASSERT_TRUE(face->Render(U'x', x));
        ASSERT_TRUE(face->Render(U'H', h));
        ASSERT_TRUE(face->Render(U'p', p));
        EXPECT_LT(x.top, h.top);
        EXPECT_LE(h.top, ascent);
        // A glyph's top is counted upwards from the baseline, so top - height is where its bottom
        // edge lies: about 0 for x, negative for p. One pixel of slack allows for rounding at the
        // edge.
        EXPECT_NEAR(x.top - x.height, 0, 1);
        EXPECT_LT(p.top - p.height, 0);
        EXPECT_GE(p.top - p.height, -descent - 1);
        EXPECT_LE(x.width, face->Advance(U'x') + 1);
        heights[i] = ascent + descent;
        averages[i] = average;
    }
    EXPECT_GT(heights[1], heights[0]);
    EXPECT_GT(averages[1], averages[0]);
    // DejaVu Sans's own rounded figures, which the layout's note cites.
    if (MatchedFamily(11) == "DejaVu Sans") {
        // These exact heights hold for this one family, so they are checked only when fontconfig
        // chose it; the looser bounds above apply to whatever face is installed.
        EXPECT_EQ(heights[0], 14);
        EXPECT_EQ(heights[1], 19);
    }
}

TEST(SystemFace, GlyphsAreAntialiasedInGreyLevels) {
    const auto face = OpenSystemFace(16, kMessage.data(), kMessage.size());
    ASSERT_NE(face, nullptr);
    std::set<int> greys;
    int full = 0, ink = 0;
    // The added round letters bring curved outlines, whose edges cross pixels at many different
    // coverages.
    for (const char32_t c : kMessage + U"Oo") {
        GlyphImage glyph;
        if (!face->Render(c, glyph)) continue;
        ASSERT_GE(glyph.pitch, glyph.width);
        for (int y = 0; y < glyph.height; ++y) {
            for (int x = 0; x < glyph.width; ++x) {
                // Rows are pitch bytes apart, which may be more than the width, so the index uses
                // pitch while the loop stops at width.
                const int v = glyph.coverage[y * glyph.pitch + x];
                if (v == 0) continue;
                ++ink;
                if (v == 255) {
                    ++full;
                } else {
                    greys.insert(v);
                }
            }
        }
    }
    EXPECT_GT(full, 0) << "stems are drawn in full";
    // Partial coverage runs from 1 to 254; a glyph drawn in plain black and white would leave this
    // set empty.
    EXPECT_GE(greys.size(), 16u) << "edges are drawn in shades";
    // More than a fifth of the inked pixels must be partly covered: of 500 inked pixels, at least
    // 101.
    EXPECT_GT(ink - full, ink / 5);
}

TEST(SystemFace, ACodePointTheFaceLacksAdvancesAndDrawsNothing) {
    const auto face = OpenSystemFace(11, kMessage.data(), kMessage.size());
    ASSERT_NE(face, nullptr);
    // The first two are noncharacters in Unicode and the rest are control characters, so none
    // should produce ink.
    for (const char32_t c : {U'\U0010FFFF', U'\uFFFE', U'\n', U'\r', U'\t'}) {
        GlyphImage glyph;
        EXPECT_FALSE(face->Render(c, glyph)) << static_cast<unsigned>(c);
        EXPECT_GE(face->Advance(c), 0);
        EXPECT_LT(face->Advance(c), 11);
    }
    EXPECT_FALSE(face->Has(U'\U0010FFFF'));
}

// More code points than the face keeps: the early ones come back the same
// after the cache is full.
TEST(SystemFace, KeepsGivingTheSameGlyphsPastWhatItKeeps) {
    const auto face = OpenSystemFace(11, kMessage.data(), kMessage.size());
    ASSERT_NE(face, nullptr);
    // Takes a comparable copy of everything the face says about a code point. Rows are joined
    // without their padding, so the pixel count together with the width also fixes the height.
    const auto take = [&](char32_t c) {
        GlyphImage glyph;
        std::vector<unsigned char> pixels;
        if (face->Render(c, glyph)) {
            for (int y = 0; y < glyph.height; ++y) {
                pixels.insert(pixels.end(), glyph.coverage + y * glyph.pitch, glyph.coverage + y * glyph.pitch + glyph.width);
            }
        }
        return std::make_tuple(face->Advance(c), face->Has(c), glyph.left, glyph.top, glyph.width, pixels);
    };
    const char32_t early[] = {U'a', U'\u0416', U'\u05D0', U'\u2192'};
    std::vector<decltype(take(U'a'))> before;
    for (const char32_t c : early) before.push_back(take(c));
    EXPECT_TRUE(std::get<1>(before[1])) << "DejaVu Sans and its like have Cyrillic";
    // This asks for 9216 code points. The sweep includes three of the early ones but not the
    // letter a, which is asked for again only after the sweep.
    for (char32_t c = 0x100; c < 0x2500; ++c) face->Advance(c);
    for (std::size_t i = 0; i < std::size(early); ++i) EXPECT_EQ(take(early[i]), before[i]) << i;
}

TEST(SystemFace, AHugeFaceOnASmallCanvasStaysInsideIt) {
    const auto face = OpenSystemFace(512, kMessage.data(), kMessage.size());
    ASSERT_NE(face, nullptr);
    PixelCanvas canvas(*face);
    ASSERT_TRUE(canvas.Allocate(40, 30));
    // The positions include the extremes of int, where adding a glyph's offset or advance could
    // overflow, and the area given to Text reaches past the canvas on each side, so the canvas's
    // own bounds have to stop the drawing.
    for (const int x : {INT_MIN, -3000, -200, 0, 20, 39, 40, INT_MAX - 10}) {
        for (const int y : {INT_MIN, -100, 0, 300, 500, INT_MAX}) {
            canvas.Text(x, y, kMessage.data(), kMessage.size(), -50, -50, 200, 200);
        }
    }
    int ink = 0;
    // 0xF0F0F0 is the untouched background, so a pixel of another value was drawn on. The
    // positions near the canvas must leave some ink, or drawing nothing at all would pass.
    for (int i = 0; i < 40 * 30; ++i) ink += canvas.Pixels()[i] != 0xF0F0F0;
    EXPECT_GT(ink, 0);
}

// Windows on threads of their own open, draw and close their faces at once;
// FreeType's one instance is shared by them.
TEST(SystemFace, FacesOnSeveralThreadsAtOnce) {
    ASSERT_TRUE(kov::paint::PrepareFonts());
    std::atomic<int> drawn{0};
    kovtest::ReturnsWithin("faces on four threads", [&] {
        kovtest::RunOnThreads(4, [&](int i) {
            for (int round = 0; round < 8; ++round) {
                // The sizes cycle through 11, 16 and 21, offset by thread: in round 0 the four
                // threads open 11, 16, 21 and 11, so equal and different sizes are in use
                // together.
                const auto face = OpenSystemFace(11 + (i + round) % 3 * 5, kMessage.data(), kMessage.size());
                // An early return leaves the total short of 32, which is how a failure inside a
                // thread reaches the check at the end.
                if (!face) return;
                PixelCanvas canvas(*face);
                if (!canvas.Allocate(300, 40)) return;
                canvas.Text(2, 20, kMessage.data(), kMessage.size(), 0, 0, 300, 40);
                std::u32string beyond;
                // Each thread takes its own block of 64 code points, thread 1 for example 0x440 to
                // 0x47F, so the threads load different glyphs at the same time.
                for (char32_t c = 0x400 + static_cast<char32_t>(64 * i); c < 0x440 + static_cast<char32_t>(64 * i); ++c) {
                    beyond += c;
                }
                canvas.Text(2, 38, beyond.data(), beyond.size(), 0, 0, 300, 40);
                drawn += canvas.Pixels()[20 * 300 + 10] != 0xF0F0F0 || canvas.Width(kMessage.data(), kMessage.size()) > 0;
            }
        });
    });
    // Four threads of eight rounds, each adding 1.
    EXPECT_EQ(drawn.load(), 32);
}

// The layout and a copy of the pixels drawn from it, row by row. The pixels stay empty if a face
// or the canvas could not be had.
struct Drawn {
    kov::paint::Layout layout;
    std::vector<std::uint32_t> pixels;
};

// The window at 33 of 100, as a presenter draws it: laid out with the face
// at 96 dots per inch, drawn with the face at the desktop's.
Drawn DrawWindow(int dpi) {
    Drawn drawn;
    kovtest::ProgressTemplate form;
    EXPECT_TRUE(kovtest::ReadProgressTemplate(u"    34 % (100/33)", u"QUELBRAN TOSKAVIN", 34, form));
    std::u32string texts;
    for (std::size_t i = 0; i < form.view.controlCount; ++i) {
        const auto& c = form.view.controls[i];
        // A code point takes at least one code unit, so length + 1 places are enough; the string
        // is then cut to the number actually decoded.
        std::u32string points(c.length + 1, U'\0');
        points.resize(kov::CodePoints(c.text, c.length, points.data()));
        texts += points;
    }
    // The face is opened with the text of all the controls together. At 144 dots per inch an 8
    // point size gives 16 pixels here and 11 for the face below; at 96 both are the same size.
    const auto face = OpenSystemFace(kov::paint::MulDiv(form.view.pointSize, dpi, 72), texts.data(), texts.size());
    const auto at96 = OpenSystemFace(kov::paint::MulDiv(form.view.pointSize, 96, 72), texts.data(), texts.size());
    EXPECT_TRUE(face && at96);
    if (!face || !at96) return drawn;
    EXPECT_TRUE(kov::paint::LayOut(form.view, PixelCanvas(*at96), drawn.layout, dpi));
    PixelCanvas canvas(*face);
    EXPECT_TRUE(canvas.Allocate(drawn.layout.width, drawn.layout.height));
    if (canvas.Pixels() == nullptr) return drawn;
    for (std::size_t i = 0; i < drawn.layout.controlCount; ++i) kov::paint::DrawControl(canvas, drawn.layout.controls[i]);
    // The canvas ends with this function, so its pixels are copied out.
    drawn.pixels.assign(canvas.Pixels(), canvas.Pixels() + canvas.Columns() * canvas.Rows());
    return drawn;
}

TEST(SystemFace, DrawsTheWholeProgressWindowWithInkInEachControlAndNowhereElse) {
    for (const int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        const Drawn drawn = DrawWindow(dpi);
        const kov::paint::Layout& layout = drawn.layout;
        ASSERT_EQ(layout.controlCount, 3u);
        ASSERT_EQ(drawn.pixels.size(), static_cast<std::size_t>(layout.width * layout.height));
        const auto at = [&](int x, int y) { return drawn.pixels[static_cast<std::size_t>(y * layout.width + x)]; };
        // All three channels must be below 0x60, so neither the background greys nor the bar's
        // colour, with its green of 0xB0, count as text.
        const auto dark = [](std::uint32_t p) { return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; };
        const auto count = [&](const kov::paint::Picture& c, int inset, auto&& which) {
            int n = 0;
            for (int y = c.top + inset; y < c.top + c.height - inset; ++y) {
                for (int x = c.left + inset; x < c.left + c.width - inset; ++x) n += which(at(x, y)) ? 1 : 0;
            }
            return n;
        };
        const kov::paint::Picture& status = layout.controls[0];
        const kov::paint::Picture& bar = layout.controls[1];
        const kov::paint::Picture& message = layout.controls[2];
        // Text ink: dark pixels in the status line, and inside the message box's two edges.
        EXPECT_GT(count(status, 0, dark), status.height * 4);
        EXPECT_GT(count(message, 2, dark), message.height * 2);
        // The bar: 34 of the inside in its colour, the rest in its background.
        const int inside = bar.width - 2, filled = kov::paint::MulDiv(34, inside, 100);
        // The two exact counts add up to the whole inside, so no pixel there may have a third
        // colour.
        EXPECT_EQ(count(bar, 1, [](std::uint32_t p) { return p == 0x06B025; }), filled * (bar.height - 2));
        EXPECT_EQ(count(bar, 1, [](std::uint32_t p) { return p == 0xE6E6E6; }), (inside - filled) * (bar.height - 2));
        // Outside the controls, the dialog's face colour alone.
        int stray = 0;
        for (int y = 0; y < layout.height; ++y) {
            for (int x = 0; x < layout.width; ++x) {
                bool inControl = false;
                for (std::size_t i = 0; i < layout.controlCount; ++i) {
                    const kov::paint::Picture& c = layout.controls[i];
                    // The right and bottom limits are exclusive: a pixel at left + width is
                    // already outside the control.
                    inControl = inControl || (x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height);
                }
                stray += !inControl && at(x, y) != 0xF0F0F0 ? 1 : 0;
            }
        }
        EXPECT_EQ(stray, 0);
    }
}

}  // namespace
