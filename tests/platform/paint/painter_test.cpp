// SPDX-License-Identifier: MIT
// The window's painter without a window system: dialog units to pixels from
// the font's measures, and each control drawn onto a canvas that records.
#include "platform/paint/Painter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kov::dialoghost::ControlKind;
using kov::dialoghost::SurfaceControl;
using kov::dialoghost::SurfaceWindow;
using kov::paint::Colour;
using kov::paint::Picture;

struct Fill {
    Colour colour;
    int left, top, width, height;
    bool operator==(const Fill&) const = default;
};

struct Line {
    int x, y;
    std::u32string text;
    bool operator==(const Line&) const = default;
};

// A font of fixed-width letters; records what is drawn with it.
class RecordingCanvas : public kov::paint::Canvas {
public:
    RecordingCanvas(int letterWidth, int ascent, int descent)
        : letterWidth_(letterWidth), ascent_(ascent), descent_(descent) {}

    void Fill(Colour colour, int left, int top, int width, int height) noexcept override {
        fills.push_back({colour, left, top, width, height});
    }
    int Ascent() const noexcept override { return ascent_; }
    int Descent() const noexcept override { return descent_; }
    int Width(const char32_t*, std::size_t n) const noexcept override { return letterWidth_ * static_cast<int>(n); }
    void Text(int x, int y, const char32_t* text, std::size_t n, int, int, int, int) noexcept override {
        lines.push_back({x, y, std::u32string(text, n)});
    }

    std::vector<::Fill> fills;
    std::vector<Line> lines;

private:
    int letterWidth_, ascent_, descent_;
};

Picture Control(ControlKind kind, DWORD style, int width, int height, const char16_t* text = u"") {
    Picture picture;
    picture.kind = kind;
    picture.style = style;
    picture.left = 10;
    picture.top = 20;
    picture.width = width;
    picture.height = height;
    picture.SetText(text, std::char_traits<char16_t>::length(text));
    return picture;
}

TEST(Painter, MulDivRoundsHalfAwayFromZeroAsWindowsDoes) {
    struct Case {
        int number, numerator, denominator, result;
    };
    for (const Case& c : {Case{7, 6, 4, 11}, Case{-7, 6, 4, -11}, Case{5, 6, 4, 8}, Case{2, 1, 4, 1},
                          Case{1, 1, 4, 0}, Case{7, 6, -4, -11}, Case{1, 1, 0, -1}}) {
        EXPECT_EQ(kov::paint::MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}

// Letters 7 px wide make a horizontal base unit of (364 / 26 + 1) / 2 = 7;
// ascent and descent a vertical one of 13.
TEST(Painter, LaysTheWindowOutInTheFontsBaseUnits) {
    const RecordingCanvas font(7, 10, 3);
    const SurfaceControl controls[] = {
        {1001, ControlKind::Static, WS_CHILD | WS_VISIBLE, 0, 7, 7, 235, 8, u"status", 6, 0},
        {1002, ControlKind::ProgressBar, WS_CHILD | WS_VISIBLE, 0, 7, 21, 235, 10, u"", 0, 42},
    };
    const SurfaceWindow window{u"Title", 5, 0, 249, 79, 8, u"MS Shell Dlg", 12, controls, 2};
    kov::paint::Layout layout;
    ASSERT_TRUE(kov::paint::LayOut(window, font, layout));
    EXPECT_EQ(layout.width, 436);   // 249 * 7 / 4, rounded
    EXPECT_EQ(layout.height, 128);  // 79 * 13 / 8, rounded
    ASSERT_EQ(layout.controlCount, 2u);
    const Picture& status = layout.controls[0];
    EXPECT_EQ(status.left, 12);
    EXPECT_EQ(status.top, 11);
    EXPECT_EQ(status.width, 411);
    EXPECT_EQ(status.height, 13);
    EXPECT_EQ(std::u32string(status.text.get(), status.length), U"status");
    const Picture& bar = layout.controls[1];
    EXPECT_EQ(bar.top, 34);
    EXPECT_EQ(bar.height, 16);
    EXPECT_EQ(bar.position, 42);
}

TEST(Painter, RefusesAFontThatMeasuresNothingOrAWindowTooBig) {
    const SurfaceWindow small{u"", 0, 0, 100, 50, 8, u"", 0, nullptr, 0};
    kov::paint::Layout layout;
    EXPECT_FALSE(kov::paint::LayOut(small, RecordingCanvas(0, 10, 3), layout));
    EXPECT_FALSE(kov::paint::LayOut(small, RecordingCanvas(7, 0, 0), layout));
    const SurfaceWindow huge{u"", 0, 0, 0x7FFF, 50, 8, u"", 0, nullptr, 0};
    EXPECT_FALSE(kov::paint::LayOut(huge, RecordingCanvas(7, 10, 3), layout));
    EXPECT_TRUE(kov::paint::LayOut(small, RecordingCanvas(7, 10, 3), layout));
}

TEST(Painter, TheBarFillsItsShareOfTheInsideOfASunkenFrame) {
    struct Case {
        int position, filled;
    };
    for (const Case& c : {Case{0, 0}, Case{37, 37}, Case{50, 50}, Case{100, 100}}) {
        SCOPED_TRACE(c.position);
        RecordingCanvas canvas(7, 10, 3);
        Picture bar = Control(ControlKind::ProgressBar, WS_CHILD | WS_VISIBLE, 102, 16);
        bar.position = c.position;
        kov::paint::DrawControl(canvas, bar);
        ASSERT_EQ(canvas.fills.size(), 6u);
        // The frame: shadow on the top and left, highlight on the bottom and right.
        EXPECT_EQ(canvas.fills[0], (Fill{kov::paint::kShadow, 10, 20, 102, 1}));
        EXPECT_EQ(canvas.fills[3], (Fill{kov::paint::kHighlight, 111, 20, 1, 16}));
        EXPECT_EQ(canvas.fills[4], (Fill{kov::paint::kBarFill, 11, 21, c.filled, 14}));
        EXPECT_EQ(canvas.fills[5], (Fill{kov::paint::kBarBack, 11 + c.filled, 21, 100 - c.filled, 14}));
        EXPECT_TRUE(canvas.lines.empty());
    }
}

TEST(Painter, AHiddenControlIsNotDrawn) {
    RecordingCanvas canvas(7, 10, 3);
    kov::paint::DrawControl(canvas, Control(ControlKind::Static, WS_CHILD, 100, 13, u"text"));
    kov::paint::DrawControl(canvas, Control(ControlKind::ProgressBar, WS_CHILD, 100, 13));
    EXPECT_TRUE(canvas.fills.empty());
    EXPECT_TRUE(canvas.lines.empty());
}

// 7 px letters in 60 px: eight letters to a line.
TEST(Painter, AStaticWrapsAfterTheLastWordThatFitsUnlessItAsksNotTo) {
    struct Case {
        const char* what;
        DWORD style;
        const char16_t* text;
        std::vector<Line> lines;
    };
    const DWORD shown = WS_CHILD | WS_VISIBLE;
    const Case cases[] = {
        {"fits", shown, u"one two", {{10, 30, U"one two"}}},
        {"breaks at the space", shown, u"alpha beta gamma", {{10, 30, U"alpha"}, {10, 43, U"beta"}, {10, 56, U"gamma"}}},
        {"a long word is cut", shown, u"abcdefghijk", {{10, 30, U"abcdefgh"}, {10, 43, U"ijk"}}},
        {"line feeds end lines", shown, u"a\r\nb", {{10, 30, U"a"}, {10, 43, U"b"}}},
        {"no word wrap", shown | 0x0C, u"alpha beta gamma", {{10, 30, U"alpha beta gamma"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingCanvas canvas(7, 10, 3);
        kov::paint::DrawControl(canvas, Control(ControlKind::Static, c.style, 60, 52, c.text));
        ASSERT_FALSE(canvas.fills.empty());
        EXPECT_EQ(canvas.fills[0], (Fill{kov::paint::kFace, 10, 20, 60, 52}));
        EXPECT_EQ(canvas.lines, c.lines);
    }
}

TEST(Painter, AReadOnlyBoxWithAClientEdgeTakesTheDialogsColourInsideTwoEdges) {
    RecordingCanvas canvas(7, 10, 3);
    Picture box = Control(ControlKind::Edit, WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE, 100, 40, u"message");
    box.extendedStyle = WS_EX_CLIENTEDGE;
    kov::paint::DrawControl(canvas, box);
    ASSERT_EQ(canvas.fills.size(), 9u);
    EXPECT_EQ(canvas.fills[4], (Fill{kov::paint::kDarkShadow, 11, 21, 98, 1}));
    EXPECT_EQ(canvas.fills[8], (Fill{kov::paint::kFace, 12, 22, 96, 36}));
    EXPECT_EQ(canvas.lines, (std::vector<Line>{{14, 33, U"message"}}));
}

}  // namespace
