// SPDX-License-Identifier: MIT
// The console bar's arithmetic, its fit to a terminal, and its text conversion.
#include "console/ConsoleDisplay.h"
#include "platform/Utf8.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the progress bar's line, the title line and the UTF-16 conversions against expected text
// written out by hand. Each table-driven test walks its cases under SCOPED_TRACE, so a failure
// names its row. Stream tests open a ConsoleStream on a temporary stream, draw, close it and then
// compare the contents. Formatter tests call the same kind of code on a plain buffer, where the
// returned length and terminator can be checked too. This helper builds the full-width expectation
// from its parts, so the bar table holds counts instead of long literals.
std::string Line(int percentWidth3, int equals, int blanks, const char* numbers) {
    char head[24];
    // The percent is padded to three places but may grow past them: 2147483647 gives 15 characters
    // and a terminator, which still fits the 24 bytes.
    std::snprintf(head, sizeof head, "\r%3d %% [", percentWidth3);
    return std::string(head) + std::string(static_cast<std::size_t>(equals), '=') +
           std::string(static_cast<std::size_t>(blanks), ' ') + "] (" + numbers + ")";
}

// One row of the full-width table; numbers is written total first, so 3 of 10 reads "10/3". The
// equals follow the ratio, not the printed percent: 15 of 100 shows 16 %, yet 50 * 0.15 = 7.5 is
// cut to 7 and one is added, giving 8. Blanks fill up to 50 and are 0 once the run reaches that
// width, as at 99 of 100.
struct BarCase {
    std::uint32_t current, total;
    int percent, equals, blanks;
    const char* numbers;
};

TEST(DrawConsoleBar, DrawsEveryLineOfTheTable) {
    const BarCase cases[] = {
        // The documented rows.
        {0, 100, 0, 1, 49, "100/0"},
        {3, 10, 31, 16, 34, "10/3"},
        {50, 100, 50, 26, 24, "100/50"},
        {99, 100, 99, 50, 0, "100/99"},
        {100, 100, 100, 51, 0, "100/100"},
        {150, 100, 150, 76, 0, "100/150"},
        // Single precision shows in the percent.
        {30, 100, 31, 16, 34, "100/30"},
        {300, 1000, 31, 16, 34, "1000/300"},
        {15, 100, 16, 8, 42, "100/15"},
        {27, 100, 28, 14, 36, "100/27"},
        // A total of 0 is complete.
        {0, 0, 100, 51, 0, "0/0"},
        {7, 0, 100, 51, 0, "0/7"},
        // Far above the total: the run stops at 101 and the percent saturates.
        {200, 100, 200, 101, 0, "100/200"},
        {201, 100, 201, 101, 0, "100/201"},
        {1000000, 10, 10000000, 101, 0, "10/1000000"},
        {4294967295u, 1, 2147483647, 101, 0, "1/4294967295"},
        {4294967295u, 4294967295u, 100, 51, 0, "4294967295/4294967295"},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " of " << c.total);
        // Declared before out, so it is destroyed after it, even when the ASSERT below leaves the
        // test early.
        kovtest::TempStream stream;
        kov::ConsoleStream out;
        ASSERT_TRUE(out.Open(stream.get()));
        EXPECT_EQ(kov::DrawConsoleBar(out, c.current, c.total, kov::kConsoleBarWidth),
                  kov::ConsoleStream::Result::Written);
        out.Close();
        EXPECT_EQ(stream.Contents(), Line(c.percent, c.equals, c.blanks, c.numbers));
    }
}

TEST(DrawConsoleBar, AStreamNotOpenIsRefusedAndBoundIsTwiceTheWidthPlusOne) {
    kov::ConsoleStream closed;
    EXPECT_EQ(kov::DrawConsoleBar(closed, 5, 10, kov::kConsoleBarWidth), kov::ConsoleStream::Result::Failed);
    // Twice the width of 50 plus one; this is where the run of equals stops in the rows from 200 %
    // upwards.
    EXPECT_EQ(kov::ConsoleBarLimit(kov::kConsoleBarWidth), 101);
    // The longest line there can be stays short.
    kovtest::TempStream stream;
    kov::ConsoleStream out;
    ASSERT_TRUE(out.Open(stream.get()));
    kov::DrawConsoleBar(out, 4294967295u, 1, kov::kConsoleBarWidth);
    out.Close();
    // The line is 1 return + 14 for "2147483647 % [" + 101 equals + 2 for "] " + 14 for
    // "(1/4294967295)", 132 bytes in all.
    EXPECT_LT(stream.Contents().size(), 160u);
}

// One terminal width and the exact line expected there. The room is columns - 1, not counting the
// return: 50 of 100 needs 7 + 50 + 2 + 8 = 67 characters, so it fits at 68 columns and loses one
// bar cell at 67.
struct FitCase {
    const char* what;
    std::uint32_t current, total;
    int columns;
    std::string line;
};

// Terminals too narrow for the full line: the bar narrows, or the line is cut.
TEST(FormatConsoleBar, NarrowTerminalsGetALineThatEndsBeforeTheLastColumn) {
    const std::string big = "(4294967295/4294967295)";
    // Above the total, one more bar cell can add more than one equals sign. For 150 of 100, a bar
    // of 27 gives 41 and a bar of 28 gives 43; at 61 columns the second would need 61 characters
    // in a room of 60, so the first is kept and one blank pads it. In the cut rows the bar is at
    // its narrowest, and the end of the numbers is dropped.
    const FitCase cases[] = {
        {"wide enough: today's line", 50, 100, 80, "\r 50 % [" + std::string(26, '=') + std::string(24, ' ') + "] (100/50)"},
        {"one column to spare is enough", 50, 100, 68,
         "\r 50 % [" + std::string(26, '=') + std::string(24, ' ') + "] (100/50)"},
        {"one column short: a bar of 49", 50, 100, 67,
         "\r 50 % [" + std::string(25, '=') + std::string(24, ' ') + "] (100/50)"},
        {"largest total at 80", 4294967295u, 4294967295u, 80, "\r100 % [" + std::string(47, '=') + "] " + big},
        {"largest total at 60", 4294967295u, 4294967295u, 60, "\r100 % [" + std::string(27, '=') + "] " + big},
        {"largest total at 40: cut", 4294967295u, 4294967295u, 40,
         "\r100 % [" + std::string(11, '=') + "] (4294967295/4294967"},
        {"above the total at 60", 150, 100, 60, "\r150 % [" + std::string(41, '=') + "] (100/150)"},
        {"above the total, padded to the room", 150, 100, 61, "\r150 % [" + std::string(41, '=') + "] (100/150) "},
        {"far above the total at 80", 4000000000u, 100, 80,
         "\r2147483647 % [" + std::string(47, '=') + "] (100/4000000000)"},
        {"far above the total at 40: cut", 4000000000u, 100, 40,
         "\r2147483647 % [" + std::string(21, '=') + "] (1"},
        {"one column: nothing but the return", 5, 10, 1, "\r"},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        char line[kov::kConsoleLineCapacity];
        const std::size_t n = kov::FormatConsoleBar(line, c.current, c.total, kov::kConsoleBarWidth, c.columns);
        EXPECT_EQ(std::string(line, n), c.line);
        // The returned length leaves out the terminator, which must still be there.
        EXPECT_EQ(line[n], '\0');
    }
}

// Over many widths: a line that fits is today's line byte for byte; one that
// doesn't takes exactly columns - 1, keeps its percent and numbers whole down
// to the narrowest bar, and is a prefix of that bar's line below it.
TEST(FormatConsoleBar, EveryWidthEitherFitsUnchangedOrFillsTheRoomExactly) {
    const std::uint32_t counts[][2] = {{0, 100},       {3, 10},           {100, 100},     {150, 100},
                                       {4294967295u, 1}, {123456789, 4294967295u}, {4294967295u, 4294967295u},
                                       {7, 0}};
    for (const auto& pair : counts) {
        char full[kov::kConsoleLineCapacity];
        // Without a column count the formatter gives the full line, which serves as the reference
        // for every width below.
        const std::size_t fullLength = kov::FormatConsoleBar(full, pair[0], pair[1], kov::kConsoleBarWidth);
        const std::string wide(full, fullLength);
        // The head runs from the return through '[', the tail from ']' through the numbers.
        // Neither depends on the bar's width, so both can be looked for in the narrowed lines.
        const std::string head = wide.substr(0, wide.find('[') + 1);
        const std::string tail = wide.substr(wide.rfind(']'));
        // The longest of these lines has 131 characters after the return, so by 160 columns every
        // pair has also reached the branch where it fits. Starting at 1 keeps columns - 1 from
        // going negative before the cast.
        for (int columns = 1; columns <= 160; ++columns) {
            SCOPED_TRACE(testing::Message() << pair[0] << " of " << pair[1] << " at " << columns << " columns");
            char line[kov::kConsoleLineCapacity];
            // The buffer is passed as a pointer, and the string copies from it only after the
            // formatter has returned, so the order in which the arguments are evaluated doesn't
            // matter.
            const std::string got(line, kov::FormatConsoleBar(line, pair[0], pair[1], kov::kConsoleBarWidth, columns));
            if (fullLength - 1 <= static_cast<std::size_t>(columns - 1)) {
                EXPECT_EQ(got, wide);
                continue;
            }
            ASSERT_EQ(got.size() - 1, static_cast<std::size_t>(columns - 1));
            const std::size_t close = got.rfind(tail);
            // Finding the whole tail means nothing was cut: between head and tail there may be
            // only bar cells, and after the tail only padding blanks.
            if (close != std::string::npos) {
                EXPECT_EQ(got.compare(0, head.size(), head), 0);
                const std::string run = got.substr(head.size(), close - head.size());
                EXPECT_EQ(run.find_first_not_of("= "), std::string::npos) << run;
                EXPECT_GE(run.size(), static_cast<std::size_t>(kov::kConsoleNarrowestBar));
                EXPECT_EQ(got.find_first_not_of(' ', close + tail.size()), std::string::npos);
            } else {
                char narrowest[kov::kConsoleLineCapacity];
                const std::size_t n =
                    kov::FormatConsoleBar(narrowest, pair[0], pair[1], kov::kConsoleNarrowestBar);
                // Here the numbers were cut, so the bar must already be at its narrowest and the
                // text must match the start of that bar's uncut line.
                EXPECT_EQ(std::string(narrowest, n).compare(0, got.size(), got), 0) << got;
            }
        }
    }
}

// A title as UTF-16 and its expected UTF-8, without the line feed that both functions under test
// add.
struct TitleLineCase {
    const char* what;
    std::u16string title;
    std::string line;
};

// Titles hold host data such as file names; none of it may reach the
// terminal as a control.
TEST(WriteTitleLine, ControlsAndLoneSurrogatesAreWrittenAsReplacementCharacters) {
    // U+FFFD in UTF-8. Each offending unit gets one of its own, so two controls in a row give two.
    const std::string fffd = "\xef\xbf\xbd";
    const TitleLineCase cases[] = {
        {"retitle and erase", u"\x1b]2;PWNED\x07\x1b[2J", fffd + "]2;PWNED" + fffd + fffd + "[2J"},
        {"colour", u"\x1b[31mred\x1b[0m", fffd + "[31mred" + fffd + "[0m"},
        {"carriage return", u"over\rwrite", "over" + fffd + "write"},
        {"line feed", u"two\nlines", "two" + fffd + "lines"},
        {"tab", u"a\tb", "a" + fffd + "b"},
        {"bell", u"ding\a", "ding" + fffd},
        {"C1 CSI", u"\u009b2J", fffd + "2J"},
        {"DEL and the C1 edges", u"\u007f\u0080\u009f", fffd + fffd + fffd},
        {"the neighbours stay", u"\u001f \u007e\u00a0", fffd + " ~\xc2\xa0"},
        {"pair stays, lone surrogate goes", std::u16string(u"\U0001F600") + char16_t(0xDC00),
         "\xf0\x9f\x98\x80" + fffd},
    };
    for (const TitleLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const kovtest::WString title = kovtest::W(c.title);
        kovtest::TempStream stream;
        kov::ConsoleStream out;
        ASSERT_TRUE(out.Open(stream.get()));
        EXPECT_EQ(kov::WriteTitleLine(out, title.c_str()), kov::ConsoleStream::Result::Written);
        out.Close();
        EXPECT_EQ(stream.Contents(), c.line + "\n");
        char line[kov::kTitleLineCapacity];
        // The formatter must give the same bytes in a buffer as the writer put on the stream.
        EXPECT_EQ(std::string(line, kov::FormatTitleLine(title.c_str(), line)), c.line + "\n");
    }
}

// One text in three forms, so that a single row checks both converters and they have to agree on
// what counts as a lone surrogate. In "two highs then low" only the first high is replaced; the
// second still pairs with the low.
struct Utf8Case {
    const char* what;
    std::u16string in;
    std::string out;
    std::u32string points;  // the same text as code points
};

// UTF-8 for the console, code points for the X11 window's text.
TEST(Utf16ToUtf8, EncodesEveryRangeAndReplacesLoneSurrogates) {
    const Utf8Case cases[] = {
        {"ascii", u"Copy files", "Copy files", U"Copy files"},
        {"two bytes", u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9", U"\u00e9t\u00e9"},
        {"three bytes", u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac", U"\u65e5\u672c"},
        {"pair", u"\U0001F600!", "\xf0\x9f\x98\x80!", U"\U0001F600!"},
        {"lone high at end", std::u16string(u"a") + char16_t(0xD83D), "a\xef\xbf\xbd", U"a\uFFFD"},
        {"lone low", std::u16string(1, char16_t(0xDE00)) + u"b", "\xef\xbf\xbd" "b", U"\uFFFDb"},
        {"high then letter", std::u16string(1, char16_t(0xD800)) + u"c", "\xef\xbf\xbd" "c", U"\uFFFDc"},
        {"two highs then low", std::u16string{char16_t(0xD800), char16_t(0xD83D), char16_t(0xDE00)},
         "\xef\xbf\xbd\xf0\x9f\x98\x80", U"\uFFFD\U0001F600"},
        {"edges", u"\u007f\u0080\u07ff\u0800\uffff", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf",
         U"\u007f\u0080\u07ff\u0800\uffff"},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.what);
        kovtest::WString in = kovtest::W(c.in);
        // The filler is not zero, so the check of out[n] shows that the converter wrote the
        // terminator itself.
        std::string out(kov::Utf8Capacity(in.size()), '\x55');
        const std::size_t n = kov::Utf16ToUtf8(in.data(), in.size(), out.data());
        EXPECT_EQ(out.substr(0, n), c.out);
        EXPECT_EQ(out[n], '\0');
        // A code point takes at least one unit, so the input's length is always enough room; the
        // resize then cuts it to the count returned, for instance from 3 units to 2 points for
        // "pair".
        std::u32string points(in.size(), U'\0');
        points.resize(kov::CodePoints(in.data(), in.size(), points.data()));
        EXPECT_EQ(points, c.points);
    }
}

TEST(Utf16ToUtf8, WorstCaseFitsTheCapacity) {
    // A unit from U+0800 up takes three bytes, while a surrogate pair takes four for two units, so
    // this input is the densest there is: 511 * 3 = 1533.
    kovtest::WString in = kovtest::Repeat(u'\u65e5', 511);
    std::string out(kov::Utf8Capacity(511), '\0');
    EXPECT_EQ(kov::Utf16ToUtf8(in.data(), in.size(), out.data()), 1533u);
}

}  // namespace
