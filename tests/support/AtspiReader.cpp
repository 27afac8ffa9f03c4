// SPDX-License-Identifier: MIT
#include "AtspiReader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kovtest::atspi {

// Runs the reader scripts as child processes and turns their tab-separated output into records
// that the accessibility tests can check. Reader builds a command line, Run collects what it
// prints, and Split cuts that into lines and fields, from which TreeOf and Places fill their
// records. No state is kept between calls, so a fresh look at the window costs a new process.
// Within tests its condition before it looks at the clock, so the condition runs at least once,
// and a slow one can overrun the limit.
bool Within(unsigned ms, const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        kovtest::SleepMs(20);
    }
}

std::string Run(const std::string& command) {
    std::string out;
    // If the pipe can't be opened the result is an empty string. The exit status is dropped too,
    // so callers judge by the text alone.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::string ReaderPath(const char* reader) { return std::string(KOVSYS_ATSPI_READERS) + "/" + reader; }

std::string Reader(const std::string& arguments, const char* reader) {
    // The shell splits the arguments at spaces, and the reader's error output is kept out of the
    // lines to be parsed.
    return Run(ReaderPath(reader) + " " + arguments + " 2>/dev/null");
}

// Empty fields in the middle are kept, but getline yields none after a final separator: "a,,b"
// gives three parts, "a," gives one and an empty text none.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

bool Seen::Has(int state) const {
    for (int s : states) {
        if (s == state) return true;
    }
    return false;
}

// The lines of a tree as both readers print them.
std::vector<Seen> TreeOf(const std::vector<std::string>& lines) {
    std::vector<Seen> tree;
    for (const std::string& line : lines) {
        const std::vector<std::string> f = Split(line, '\t');
        // Lines without exactly ten fields, such as stray messages, are skipped, which also keeps
        // the indexes below in range.
        if (f.size() != 10) continue;
        Seen s;
        s.depth = std::atoi(f[0].c_str());
        s.role = std::atoi(f[1].c_str());
        for (const std::string& state : Split(f[2], ',')) s.states.push_back(std::atoi(state.c_str()));
        s.name = f[3];
        s.text = f[4];
        s.minimum = f[5];
        s.maximum = f[6];
        s.current = f[7];
        s.children = std::atoi(f[8].c_str());
        s.linked = f[9] == "1";
        tree.push_back(s);
    }
    return tree;
}

std::vector<Seen> Tree(const std::string& application, const char* reader) {
    return TreeOf(Split(Reader("tree " + application, reader), '\n'));
}

// Gives the first match in the reader's order, as a pointer into tree that ends when the vector is
// changed or destroyed.
const Seen* Find(const std::vector<Seen>& tree, int role) {
    for (const Seen& s : tree) {
        if (s.role == role) return &s;
    }
    return nullptr;
}

bool BarReads(const std::string& application, const char* value, std::vector<Seen>& tree, const char* reader) {
    return Within(kReaderPatienceMs, [&] {
        // The caller's vector is replaced on each try, so after a timeout it shows what was read
        // last.
        tree = Tree(application, reader);
        const Seen* bar = Find(tree, kRoleProgressBar);
        return bar != nullptr && bar->current == value;
    });
}

std::vector<Place> Places(const std::string& application) {
    std::vector<Place> out;
    for (const std::string& line : Split(Reader("places " + application, kLibatspi), '\n')) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() != 14) continue;
        Place p;
        p.depth = std::atoi(f[0].c_str());
        p.role = std::atoi(f[1].c_str());
        // A dash in the third field marks an object without a position; its record is still added,
        // with the default values.
        p.placed = f[2] != "-";
        if (p.placed) {
            const auto n = [&](std::size_t i) { return std::atoi(f[i].c_str()); };
            p.screen = {n(2), n(3), n(4), n(5)};
            p.window = {n(6), n(7), n(8), n(9)};
            p.layer = n(10);
            p.alpha = std::atof(f[11].c_str());
            p.containsCentre = f[12] == "1";
            p.childAtCentre = f[13] == "-" ? -1 : n(13);
        }
        out.push_back(p);
    }
    return out;
}

bool Registered(const std::string& application, const char* reader) {
    for (const std::string& name : Split(Reader("apps", reader), '\n')) {
        if (name == application) return true;
    }
    return false;
}

std::string StatusLine(int percent, int total, int index) {
    // The percent is padded to three places and the total comes before the index: 34, 100, 33 ends
    // in " 34 % (100/33)".
    char line[64];
    std::snprintf(line, sizeof line, "   %3d %% (%d/%d)", percent, total, index);
    return line;
}

// The label, the bar and the message as either reader sees them at 33 of 100.
void ExpectTheControlsAt33Of100(const std::vector<Seen>& tree) {
    const Seen* label = Find(tree, kRoleLabel);
    ASSERT_NE(label, nullptr);
    // The percent runs one ahead of the count: 33 * 100 / 100 + 1 = 34.
    EXPECT_EQ(label->name, StatusLine(34, 100, 33));
    EXPECT_EQ(label->text, StatusLine(34, 100, 33));
    const Seen* bar = Find(tree, kRoleProgressBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum, "0.0");
    EXPECT_EQ(bar->maximum, "100.0");
    const Seen* text = Find(tree, kRoleText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "QUELBRAN TOSKAVIN");
    EXPECT_TRUE(text->Has(kStateReadOnly));
    EXPECT_FALSE(text->Has(kStateEditable));
}

}  // namespace kovtest::atspi
