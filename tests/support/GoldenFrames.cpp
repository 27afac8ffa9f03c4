// SPDX-License-Identifier: MIT
#include "support/GoldenFrames.h"

#include <sstream>
#include <vector>

namespace kovtest {
namespace {

// Finds the recorded console line for a count and its total. The built-in text is parsed on first
// use into rows, each covering a range of counts for one total, and GoldenFrame fills the count
// into the first row that matches.
struct Row {
    std::uint64_t total = 0, first = 0, last = 0;
    std::string line;  // after its "\r", with {current} for the count
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> parsed;
        std::istringstream in(GoldenFramesText());
        std::string text;
        while (std::getline(in, text)) {
            if (text.empty() || text[0] == '#') continue;
            const std::size_t tab = text.find('\t');
            // Lines without a tab or three leading numbers are skipped without a word.
            if (tab == std::string::npos) continue;
            Row row;
            std::istringstream numbers(text.substr(0, tab));
            if (!(numbers >> row.total >> row.first >> row.last)) continue;
            row.line = text.substr(tab + 1);
            parsed.push_back(row);
        }
        return parsed;
    }();
    return rows;
}

}  // namespace

const char* GoldenFramesText() {
    return
#include "GoldenFramesText.inc"
        ;
}

std::string GoldenFrame(std::uint32_t current, std::uint32_t total) {
    static const std::string placeholder = "{current}";
    for (const Row& row : Rows()) {
        // Both ends of the range count. A row "100 3 5", a tab and "{current} done" gives "\r4
        // done" for 4 of 100.
        if (row.total != total || current < row.first || current > row.last) continue;
        std::string line = "\r" + row.line;
        const std::size_t at = line.find(placeholder);
        // Only the first placeholder is replaced; a row without one gives the same line for its
        // whole range.
        if (at != std::string::npos) line.replace(at, placeholder.size(), std::to_string(current));
        return line;
    }
    return "<no golden frame for " + std::to_string(current) + " of " + std::to_string(total) + ">";
}

}  // namespace kovtest
