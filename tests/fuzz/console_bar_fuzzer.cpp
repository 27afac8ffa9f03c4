// SPDX-License-Identifier: MIT
// The console bar over arbitrary counts: always one well-formed, bounded
// line, and where the ratio is in range, the single-precision arithmetic.
//
// Input: total (u32), current (u32), mode (u8), columns (u16). With mode bit 0
// the current value is brought into 0..2 * total, where the ratio is in range.
// columns (taken modulo 200, 0 for no terminal) is the terminal's width: a
// line that doesn't fit it is exactly columns - 1 long, else unchanged.
#include "console/ConsoleDisplay.h"

#include "FuzzSupport.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 50;
constexpr int kRunLimit = 2 * kWidth + 1;
// "\r", percent (up to 10 digits), " % [", the run, "] (", two counts, "/", ")".
constexpr std::size_t kLongestLine = 1 + 10 + 4 + kRunLimit + 3 + 10 + 1 + 10 + 1;

std::string Draw(std::uint32_t current, std::uint32_t total, int width = kWidth, int columns = 0) {
    char line[kov::kConsoleLineCapacity];
    const std::size_t length = kov::FormatConsoleBar(line, current, total, width, columns);
    FUZZ_CHECK(length < sizeof line && line[length] == '\0');
    return std::string(line, length);
}

// Reads a run of decimal digits as a number; false when there is none or it overflows 64 bits.
bool Number(const std::string& line, std::size_t& at, unsigned long long& value) {
    const std::size_t from = at;
    value = 0;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) {
        if (value > (~0ull - 9) / 10) return false;
        value = value * 10 + static_cast<unsigned>(line[at] - '0');
        ++at;
    }
    return at > from && at - from <= 10;
}

bool Literal(const std::string& line, std::size_t& at, const char* text) {
    const std::size_t n = std::strlen(text);
    if (line.compare(at, n, text) != 0) return false;
    at += n;
    return true;
}

struct Line {
    unsigned long long percent = 0;
    int equals = 0;
    int blanks = 0;
    unsigned long long first = 0, second = 0;
};

// "\r" + percent right-aligned in three columns + " % [" + "="s + blanks + "] (a/b)".
bool ParseLine(const std::string& line, Line& out) {
    std::size_t at = 0;
    if (!Literal(line, at, "\r")) return false;
    std::size_t padding = 0;
    while (at < line.size() && line[at] == ' ') ++at, ++padding;
    const std::size_t digitsStart = at;
    if (!Number(line, at, out.percent)) return false;
    const std::size_t digits = at - digitsStart;
    // Padded to three columns, never more than needed, no leading zero.
    if (padding != (digits < 3 ? 3 - digits : 0)) return false;
    if (digits > 1 && line[digitsStart] == '0') return false;
    if (!Literal(line, at, " % [")) return false;
    while (at < line.size() && line[at] == '=') ++at, ++out.equals;
    while (at < line.size() && line[at] == ' ') ++at, ++out.blanks;
    if (!Literal(line, at, "] (")) return false;
    if (!Number(line, at, out.first)) return false;
    if (!Literal(line, at, "/")) return false;
    if (!Number(line, at, out.second)) return false;
    if (!Literal(line, at, ")")) return false;
    return at == line.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kovfuzz::ByteReader in(data, size);
    const std::uint32_t total = in.U32();
    std::uint32_t current = in.U32();
    const std::uint8_t mode = in.U8();
    const int columns = in.U16() % 200;
    if ((mode & 1) != 0) {
        current = static_cast<std::uint32_t>(current % (2 * static_cast<std::uint64_t>(total) + 1));
    }

    const std::string text = Draw(current, total);
    FUZZ_CHECK(text.size() <= kLongestLine);
    Line line;
    FUZZ_CHECK(ParseLine(text, line));
    FUZZ_CHECK(line.percent <= 2147483647ull);
    FUZZ_CHECK(line.equals >= 1 && line.equals <= kRunLimit);
    FUZZ_CHECK(line.blanks == (line.equals < kWidth ? kWidth - line.equals : 0));
    FUZZ_CHECK(line.first == total && line.second == current);

    if (total == 0) {
        FUZZ_CHECK(line.percent == 100 && line.equals == kWidth + 1);
    } else if (static_cast<std::uint64_t>(current) <= 2 * static_cast<std::uint64_t>(total)) {
        // Each step rounded to single precision on its own.
        const float ratio = static_cast<float>(current) / static_cast<float>(total);
        const float scaled = 50.0f * ratio;
        const float count = scaled + 1.0f;
        const float product = ratio * 100.0f;
        const float percent = ceilf(product);
        FUZZ_CHECK(line.equals == static_cast<int>(count));
        FUZZ_CHECK(line.percent == static_cast<unsigned long long>(static_cast<int>(percent)));
    } else {
        // Beyond twice the total the run stays at its limit.
        FUZZ_CHECK(line.equals == kRunLimit);
        FUZZ_CHECK(line.percent >= 200);
    }

    if (columns > 0) {
        const std::string fitted = Draw(current, total, kWidth, columns);
        if (text.size() - 1 <= static_cast<std::size_t>(columns - 1)) {
            FUZZ_CHECK(fitted == text);
        } else {
            FUZZ_CHECK(fitted.size() == static_cast<std::size_t>(columns));
            FUZZ_CHECK(fitted[0] == '\r');
            for (std::size_t i = 1; i < fitted.size(); ++i) FUZZ_CHECK(fitted[i] >= 0x20 && fitted[i] < 0x7F);
            // Narrowed: the percent and the numbers whole around a shorter bar,
            // then blanks. Cut: the start of the narrowest bar's line.
            const std::string head = text.substr(0, text.find('[') + 1);
            const std::string tail = text.substr(text.rfind(']'));
            const std::size_t close = fitted.rfind(tail);
            if (close != std::string::npos) {
                FUZZ_CHECK(fitted.compare(0, head.size(), head) == 0);
                FUZZ_CHECK(close - head.size() >= static_cast<std::size_t>(kov::kConsoleNarrowestBar));
                FUZZ_CHECK(fitted.find_first_not_of(' ', close + tail.size()) == std::string::npos);
            } else {
                const std::string narrowest = Draw(current, total, kov::kConsoleNarrowestBar);
                FUZZ_CHECK(narrowest.compare(0, fitted.size(), fitted) == 0);
            }
        }
    }
    return 0;
}
