// SPDX-License-Identifier: MIT
// The canvas of the library's own pixels with a face of known coverage:
// fills and text clipped to the canvas and the rectangle, coverage blended
// as X's Render blends it, and nothing written outside the buffer whatever
// the coordinates, sizes or glyphs (the ASan preset and valgrind watch that).
#include "platform/paint/PixelCanvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using kov::paint::GlyphImage;
using kov::paint::PixelCanvas;

struct FixtureGlyph {
    int advance = 0;
    GlyphImage image;  // coverage null: nothing to draw
};

// Glyphs (ascent 3, descent 1):
//   a  2x2 {255 128 / 64 0} at the pen, top 2 above the baseline; advance 3
//   o  1x1 {128}, top 1; advance 0, so that "oo" lays one on the other
//   G  4000x3000 of full coverage, 2000 left of the pen and 1500 above; advance 1
//   M  advance INT_MAX, m advance INT_MIN, nothing drawn
//   p  2x1 whose pitch is shorter than a row, n 2x1 without coverage, z 0x2:
//      images a canvas must refuse; advance 1 each
//   ' ' advance 2, nothing drawn
class FixtureFace : public kov::paint::TextFace {
public:
    FixtureFace() : giant_(4000 * 3000, 255) {
        glyphs_[U'a'] = {3, {0, 2, 2, 2, 2, a_}};
        glyphs_[U'o'] = {0, {0, 1, 1, 1, 1, o_}};
        glyphs_[U'G'] = {1, {-2000, 1500, 4000, 3000, 4000, giant_.data()}};
        glyphs_[U'M'] = {INT_MAX, {}};
        glyphs_[U'm'] = {INT_MIN, {}};
        glyphs_[U'p'] = {1, {0, 1, 2, 1, 1, a_}};
        glyphs_[U'n'] = {1, {0, 1, 2, 1, 2, nullptr}};
        glyphs_[U'z'] = {1, {0, 1, 0, 2, 0, a_}};
        glyphs_[U' '] = {2, {}};
    }
    int Ascent() const noexcept override { return 3; }
    int Descent() const noexcept override { return 1; }
    int Advance(char32_t c) const noexcept override {
        const auto it = glyphs_.find(c);
        return it == glyphs_.end() ? 0 : it->second.advance;
    }
    bool Has(char32_t c) const noexcept override { return glyphs_.count(c) != 0; }
    bool Render(char32_t c, GlyphImage& out) const noexcept override {
        const auto it = glyphs_.find(c);
        if (it == glyphs_.end() || it->second.image.coverage == nullptr) return false;
        out = it->second.image;
        return true;
    }

private:
    const unsigned char a_[4] = {255, 128, 64, 0};
    const unsigned char o_[1] = {128};
    std::vector<unsigned char> giant_;
    std::map<char32_t, FixtureGlyph> glyphs_;
};

// Black text over the dialog's face (F0F0F0), rounded as Render rounds
// a * b / 255: full coverage is the text colour, 128 gives 78, 64 gives B4.
std::vector<std::string> Picture(const PixelCanvas& canvas) {
    const std::map<std::uint32_t, char> legend = {
        {0xF0F0F0, '.'}, {0x000000, '#'}, {0x787878, '+'}, {0xB4B4B4, '-'}, {0x06B025, 'g'}};
    std::vector<std::string> rows;
    for (int y = 0; y < canvas.Rows(); ++y) {
        std::string row;
        for (int x = 0; x < canvas.Columns(); ++x) {
            const auto it = legend.find(canvas.Pixels()[y * canvas.Columns() + x]);
            row += it == legend.end() ? '?' : it->second;
        }
        rows.push_back(row);
    }
    return rows;
}

const std::vector<std::string> kBlank = {"........", "........", "........", "........", "........"};

TEST(PixelCanvas, AllocatesTheFaceColourOrNothingForAnAbsurdSize) {
    const FixtureFace face;
    PixelCanvas canvas(face);
    ASSERT_TRUE(canvas.Allocate(8, 5));
    EXPECT_EQ(canvas.Columns(), 8);
    EXPECT_EQ(canvas.Rows(), 5);
    EXPECT_EQ(Picture(canvas), kBlank);
    EXPECT_TRUE(canvas.Allocate(0x7FFF, 1));
    const struct {
        int width, height;
    } absurd[] = {{0, 5}, {5, 0}, {-1, 5}, {5, INT_MIN}, {0x8000, 1}, {1, 0x8000}, {0x7FFF, 0x7FFF}};
    for (const auto& size : absurd) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        ASSERT_TRUE(canvas.Allocate(8, 5));
        EXPECT_FALSE(canvas.Allocate(size.width, size.height));
        EXPECT_EQ(canvas.Pixels(), nullptr);
        EXPECT_EQ(canvas.Columns(), 0);
        EXPECT_EQ(canvas.Rows(), 0);
        // Drawing on nothing is nothing.
        canvas.Fill(kov::paint::kText, 0, 0, 8, 5);
        canvas.Text(0, 2, U"aG", 2, 0, 0, 8, 5);
    }
}

TEST(PixelCanvas, FillsOnlyWhatLiesInsideTheCanvas) {
    struct Case {
        const char* what;
        int left, top, width, height;
        std::vector<std::string> picture;
    };
    const Case cases[] = {
        {"inside", 1, 1, 2, 2, {"........", ".##.....", ".##.....", "........", "........"}},
        {"over the top left", -3, -2, 5, 4, {"##......", "##......", "........", "........", "........"}},
        {"over the bottom right", 6, 3, 100, 100, {"........", "........", "........", "......##", "......##"}},
        {"everything", INT_MIN / 2, INT_MIN / 2, INT_MAX, INT_MAX,
         {"########", "########", "########", "########", "########"}},
        {"ends where the canvas begins", -5, 0, 5, 5, kBlank},
        {"one column in", -5, 0, 6, 5, {"#.......", "#.......", "#.......", "#.......", "#......."}},
        {"begins where the canvas ends", 8, 0, 1, 5, kBlank},
        {"far right, far down", INT_MAX, INT_MAX, INT_MAX, INT_MAX, kBlank},
        {"from far left to just short", INT_MIN, 0, INT_MAX, 5, kBlank},
        {"no width", 1, 1, 0, 2, kBlank},
        {"negative height", 1, 1, 2, -1, kBlank},
    };
    const FixtureFace face;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelCanvas canvas(face);
        ASSERT_TRUE(canvas.Allocate(8, 5));
        canvas.Fill(kov::paint::kText, c.left, c.top, c.width, c.height);
        EXPECT_EQ(Picture(canvas), c.picture);
    }
}

TEST(PixelCanvas, BlendsTheCoverageInTheTextColourOverWhatIsThere) {
    const FixtureFace face;
    PixelCanvas canvas(face);
    ASSERT_TRUE(canvas.Allocate(8, 5));
    canvas.Fill(kov::paint::kBarFill, 4, 0, 4, 5);
    // Over the face at (1, 0), over the bar's green at (5, 2); two glyphs on
    // one pixel add their coverage before it is blended (Xft draws a string
    // through one mask), so 128 twice is the full text colour.
    canvas.Text(1, 2, U"a", 1, 0, 0, 8, 5);
    canvas.Text(5, 4, U"a", 1, 0, 0, 8, 5);
    canvas.Text(1, 4, U"oo", 2, 0, 0, 8, 5);
    EXPECT_EQ(Picture(canvas), (std::vector<std::string>{".#+.gggg", ".-..gggg", "....g#?g", ".#..g?gg", "....gggg"}));
    // Green 06B025 under coverage 128 and 64.
    EXPECT_EQ(canvas.Pixels()[2 * 8 + 6], 0x035812u);
    EXPECT_EQ(canvas.Pixels()[3 * 8 + 5], 0x04841Cu);
}

TEST(PixelCanvas, TextIsClippedToTheRectangleAndTheCanvas) {
    struct Case {
        const char* what;
        int x, y;
        std::u32string text;
        int clipLeft, clipTop, clipWidth, clipHeight;
        std::vector<std::string> picture;
    };
    const Case cases[] = {
        {"advances: a, a blank, a", 0, 2, U"a a", 0, 0, 8, 5,
         {"#+...#+.", "-....-..", "........", "........", "........"}},
        {"the right half of the glyph", 1, 2, U"a", 2, 0, 5, 5, {"..+.....", kBlank[1], kBlank[2], kBlank[3], kBlank[4]}},
        {"its lower row", 1, 2, U"a", 0, 1, 8, 4, {kBlank[0], ".-......", kBlank[2], kBlank[3], kBlank[4]}},
        {"over the canvas's corner", 7, 5, U"a", 0, 0, 100, 100, {kBlank[0], kBlank[1], kBlank[2], ".......#", ".......-"}},
        {"a glyph larger than the canvas, in its clip", 4, 2, U"G", 2, 1, 3, 2,
         {kBlank[0], "..###...", "..###...", kBlank[3], kBlank[4]}},
        {"a glyph larger than the canvas, clipped by it", 4, 2, U"G", -100, -100, 1000, 1000,
         {"########", "########", "########", "########", "########"}},
        {"no clip width", 1, 2, U"aG", 0, 0, 0, 5, kBlank},
        {"negative clip height", 1, 2, U"aG", 0, 0, 8, -5, kBlank},
        {"a clip beside the canvas", 1, 2, U"aG", 8, 0, 8, 5, kBlank},
        {"a clip from far away to just short", 1, 2, U"aG", INT_MIN, 0, INT_MAX, 5, kBlank},
        {"text far right and down", INT_MAX, INT_MAX, U"aGa", 0, 0, 8, 5, kBlank},
        {"text far left and up", INT_MIN, INT_MIN, U"aGa", 0, 0, 8, 5, kBlank},
        // A 32-bit pen would wrap round onto the canvas (to 1, and to 0) and draw an a there.
        {"advances that pass the end of int", 0, 2, U"MMaa", 0, 0, 8, 5, kBlank},
        {"advances that pass the start of int", 0, 2, U"mmaa", 0, 0, 8, 5, kBlank},
        {"images to refuse still advance", 0, 2, U"pnza", 0, 0, 8, 5,
         {"...#+...", "...-....", kBlank[2], kBlank[3], kBlank[4]}},
        {"glyphs the face lacks draw nothing", 0, 2, U"\u00e9\U0010FFFFa", 0, 0, 8, 5,
         {"#+......", "-.......", kBlank[2], kBlank[3], kBlank[4]}},
    };
    const FixtureFace face;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelCanvas canvas(face);
        ASSERT_TRUE(canvas.Allocate(8, 5));
        canvas.Text(c.x, c.y, c.text.data(), c.text.size(), c.clipLeft, c.clipTop, c.clipWidth, c.clipHeight);
        EXPECT_EQ(Picture(canvas), c.picture);
    }
}

TEST(PixelCanvas, MeasuresTheSumOfAdvancesInTheFacesMetrics) {
    const FixtureFace face;
    const PixelCanvas canvas(face);
    EXPECT_EQ(canvas.Ascent(), 3);
    EXPECT_EQ(canvas.Descent(), 1);
    EXPECT_EQ(canvas.Width(U"a a", 3), 8);
    EXPECT_EQ(canvas.Width(U"a a", 0), 0);
    EXPECT_EQ(canvas.Width(U"aoo", 3), 3);
    EXPECT_EQ(canvas.Width(U"MM", 2), INT_MAX);
    EXPECT_EQ(canvas.Width(U"mm", 2), INT_MIN);
    EXPECT_EQ(canvas.Width(nullptr, 4), 0);
}

TEST(PixelCanvas, AGiantGlyphAtEveryPlaceAroundASmallCanvasStaysInsideIt) {
    const FixtureFace face;
    PixelCanvas canvas(face);
    ASSERT_TRUE(canvas.Allocate(3, 2));
    for (const int x : {INT_MIN, -4000, -2002, -1999, 0, 1, 2001, 2003, 4000, INT_MAX}) {
        for (const int y : {INT_MIN, -1500, -1, 0, 1499, 1502, 3000, INT_MAX}) {
            canvas.Text(x, y, U"GaGoG", 5, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
            canvas.Text(x, y, U"GaGoG", 5, -1, -1, 5, 4);
        }
    }
    // Some of those places cover it.
    EXPECT_EQ(Picture(canvas), (std::vector<std::string>{"###", "###"}));
}

}  // namespace
