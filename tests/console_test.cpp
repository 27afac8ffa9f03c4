// The console bar's arithmetic and its text conversion.
#include "console/ConsoleDisplay.h"
#include "console/Utf8.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the expected line from literal counts, so that the test doesn't repeat the arithmetic it
// checks. The percent is padded to three columns and grows beyond that when it must; the ten
// digits of 2147483647 still fit in head.
std::string Line(int percentWidth3, int equals, int blanks, const char* numbers) {
    char head[24];
    std::snprintf(head, sizeof head, "\r%3d %% [", percentWidth3);
    return std::string(head) + std::string(static_cast<std::size_t>(equals), '=') +
           std::string(static_cast<std::size_t>(blanks), ' ') + "] (" + numbers + ")";
}

// The current count comes first here, but the drawn numbers put the total first: 3 of 10 reads
// "10/3".
struct BarCase {
    std::uint32_t current, total;
    int percent, equals, blanks;
    const char* numbers;
};

TEST(DrawConsoleBar, DrawsEveryLineOfTheTable) {
    // The run of equals signs is half the true percentage plus one, rounded down, and blanks fill
    // it up to 50. For 15 of 100 that is 7.5 + 1, so 8 signs and 42 blanks, although the percent
    // printed is 16.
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
        kovtest::TempStream stream;
        kov::DrawConsoleBar(stream.get(), c.current, c.total, kov::kConsoleBarWidth);
        // The whole stream is compared, so an extra character or a line feed after the bar would
        // fail.
        EXPECT_EQ(stream.Contents(), Line(c.percent, c.equals, c.blanks, c.numbers));
    }
}

TEST(DrawConsoleBar, NullStreamDrawsNothingAndBoundIsTwiceTheWidthPlusOne) {
    // There is nothing to compare here; the call just has to return.
    kov::DrawConsoleBar(nullptr, 5, 10, kov::kConsoleBarWidth);
    EXPECT_EQ(kov::ConsoleBarLimit(kov::kConsoleBarWidth), 101);
    // The longest line there can be stays short.
    kovtest::TempStream stream;
    // This line has a ten-digit percent, 101 equals signs and twelve characters of numbers, 132 in
    // all with the punctuation.
    kov::DrawConsoleBar(stream.get(), 4294967295u, 1, kov::kConsoleBarWidth);
    EXPECT_LT(stream.Contents().size(), 160u);
}

struct Utf8Case {
    const char* what;
    std::u16string in;
    std::string out;
};

TEST(Utf16ToUtf8, EncodesEveryRangeAndReplacesLoneSurrogates) {
    // In the row with two highs, the first is replaced and the second still pairs with the low
    // after it, so a lone high must not swallow the next unit. Some literals are split because a
    // hex escape would otherwise take a following "b" or "c" as another digit.
    const Utf8Case cases[] = {
        {"ascii", u"Copy files", "Copy files"},
        {"two bytes", u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {"three bytes", u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"pair", u"\U0001F600!", "\xf0\x9f\x98\x80!"},
        {"lone high at end", std::u16string(u"a") + char16_t(0xD83D), "a\xef\xbf\xbd"},
        {"lone low", std::u16string(1, char16_t(0xDE00)) + u"b", "\xef\xbf\xbd" "b"},
        {"high then letter", std::u16string(1, char16_t(0xD800)) + u"c", "\xef\xbf\xbd" "c"},
        {"two highs then low", std::u16string{char16_t(0xD800), char16_t(0xD83D), char16_t(0xDE00)},
         "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        {"edges", u"\u007f\u0080\u07ff\u0800\uffff", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.what);
        kovtest::WString in = kovtest::W(c.in);
        // The filler is not zero, so a zero found at out[n] inside the buffer was written by the
        // conversion. The returned length leaves that terminator out.
        std::string out(kov::Utf8Capacity(in.size()), '\x55');
        const std::size_t n = kov::Utf16ToUtf8(in.data(), in.size(), out.data());
        EXPECT_EQ(out.substr(0, n), c.out);
        EXPECT_EQ(out[n], '\0');
    }
}

TEST(Utf16ToUtf8, WorstCaseFitsTheCapacity) {
    kovtest::WString in = kovtest::Repeat(u'\u65e5', 511);
    std::string out(kov::Utf8Capacity(511), '\0');
    // 511 units of three bytes make 1533. A surrogate pair costs less, four bytes for two units.
    EXPECT_EQ(kov::Utf16ToUtf8(in.data(), in.size(), out.data()), 1533u);
}

}  // namespace
