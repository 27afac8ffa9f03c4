// SPDX-License-Identifier: MIT
// The terminal's progress sequence: which environments get it, and what is
// sent pass by pass.
#include "console/TerminalProgress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using kov::ProgressTerminal;
using Environment = std::map<std::string, std::string>;

// The context is the test's Environment, and the returned pointer points into that map, so it
// holds only while the map lives unchanged. An absent variable gives null but one set to nothing
// gives an empty string, which is how the empty WT_SESSION row differs from having none.
const char* Lookup(const char* name, void* context) {
    const auto& environment = *static_cast<const Environment*>(context);
    const auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
}

ProgressTerminal Detect(const Environment& environment) {
    // The const_cast is there because the context travels as a plain void pointer; Lookup casts it
    // back to const, so the table's environments are not written to.
    return kov::DetectProgressTerminal(&Lookup, const_cast<Environment*>(&environment));
}

struct DetectCase {
    const char* what;
    Environment environment;
    ProgressTerminal expected;
};

TEST(TerminalDetection, OnlyTerminalsKnownToShowTheSequence) {
    // The rows come in three groups: terminals that get the sequence, environments that don't, and
    // known terminals with a multiplexer or a dumb TERM on top, where the answer must turn to
    // None. Version rows sit on both sides of a limit: VTE_VERSION 7900 is accepted and 7800 is
    // not. The two iTerm2 rows differ just in the ":P" at the end of TERM_FEATURES.
    const DetectCase cases[] = {
        {"Windows Terminal", {{"WT_SESSION", "0f1b9d4e-6a36-4c36-9d2a-4c7f5e0d1b2a"}}, ProgressTerminal::Shows},
        {"ConEmu", {{"ConEmuANSI", "ON"}}, ProgressTerminal::Shows},
        {"Ghostty", {{"TERM_PROGRAM", "ghostty"}, {"TERM", "xterm-ghostty"}}, ProgressTerminal::Forgets},
        {"WezTerm", {{"TERM_PROGRAM", "WezTerm"}}, ProgressTerminal::Shows},
        {"iTerm2 with the feature", {{"TERM_PROGRAM", "iTerm.app"}, {"TERM_FEATURES", "T3LrMSc7UUw9Ts3BFGsSyHNoSxF:P"}},
         ProgressTerminal::Shows},
        {"VTE 0.79", {{"VTE_VERSION", "7900"}, {"TERM", "xterm-256color"}}, ProgressTerminal::Shows},
        {"VTE 0.80", {{"VTE_VERSION", "8002"}}, ProgressTerminal::Shows},
        {"Konsole 26.04", {{"KONSOLE_VERSION", "260400"}}, ProgressTerminal::Shows},

        {"nothing known", {{"TERM", "xterm-256color"}}, ProgressTerminal::None},
        {"an empty environment", {}, ProgressTerminal::None},
        {"iTerm2 without the feature", {{"TERM_PROGRAM", "iTerm.app"}, {"TERM_FEATURES", "T3LrMSc7UUw9Ts3BFGsSyHNoSxF"}},
         ProgressTerminal::None},
        {"VTE 0.78", {{"VTE_VERSION", "7800"}}, ProgressTerminal::None},
        {"VTE version not a number", {{"VTE_VERSION", "79x0"}}, ProgressTerminal::None},
        {"Konsole 25.12", {{"KONSOLE_VERSION", "251203"}}, ProgressTerminal::None},
        {"ConEmu without ANSI", {{"ConEmuANSI", "OFF"}}, ProgressTerminal::None},
        {"kitty", {{"TERM_PROGRAM", "kitty"}, {"TERM", "xterm-kitty"}}, ProgressTerminal::None},
        {"another program's name", {{"TERM_PROGRAM", "vscode"}}, ProgressTerminal::None},
        {"an empty WT_SESSION", {{"WT_SESSION", ""}}, ProgressTerminal::None},

        {"tmux inside Windows Terminal", {{"WT_SESSION", "x"}, {"TMUX", "/tmp/tmux-0/default,1,0"}},
         ProgressTerminal::None},
        {"screen inside Ghostty", {{"TERM_PROGRAM", "ghostty"}, {"STY", "12.pts-0.host"}}, ProgressTerminal::None},
        {"a screen TERM inside VTE", {{"VTE_VERSION", "8000"}, {"TERM", "screen-256color"}}, ProgressTerminal::None},
        {"a tmux TERM inside Konsole", {{"KONSOLE_VERSION", "260400"}, {"TERM", "tmux-256color"}},
         ProgressTerminal::None},
        {"TERM=dumb inside WezTerm", {{"TERM_PROGRAM", "WezTerm"}, {"TERM", "dumb"}}, ProgressTerminal::None},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Detect(c.environment), c.expected);
    }
}

// A clock the test moves.
std::uint64_t g_now = 0;
// Handed to Start as the clock. Tests step g_now instead of sleeping, and since it is shared, a
// test that depends on time sets it first.
std::uint64_t Now() { return g_now; }

// Plays one pass of the display. ForLine returns a length and the string is built from it, so the
// buffer needs no terminator; an empty result means nothing was sent. The object remembers what it
// sent, so the order of these calls matters.
std::string Send(kov::TerminalProgress& progress, int percent, bool finishing = false) {
    char out[kov::kTerminalProgressCapacity];
    const std::size_t n = progress.ForLine(percent, finishing, out);
    return std::string(out, n);
}

TEST(TerminalSequence, SentWhenThePercentChangesAndClearedAtTheEnd) {
    kov::TerminalProgress progress;
    g_now = 1000;
    progress.Start(ProgressTerminal::Shows, &Now);
    // Zero goes out too: the first value has nothing before it to be equal to.
    EXPECT_EQ(Send(progress, 0), "\x1b]9;4;1;0\x1b\\");
    EXPECT_EQ(Send(progress, 0), "");
    EXPECT_EQ(Send(progress, 31), "\x1b]9;4;1;31\x1b\\");
    g_now += 60000;  // a still count is never sent again here
    EXPECT_EQ(Send(progress, 31), "");
    // Above the total the line says 150; the terminal takes no more than 100.
    EXPECT_EQ(Send(progress, 150), "\x1b]9;4;1;100\x1b\\");
    // 200 is cut to 100 before it is compared with the last value sent, so it counts as unchanged.
    EXPECT_EQ(Send(progress, 200), "");
    // On the finishing pass the percent plays no part: the clear goes out in its place and the
    // object becomes inactive.
    EXPECT_EQ(Send(progress, 100, true), "\x1b]9;4;0\x1b\\");
    EXPECT_FALSE(progress.active());
    EXPECT_EQ(Send(progress, 50), "");
}

TEST(TerminalSequence, NothingWhereItIsNotShownOrWasNeverSent) {
    kov::TerminalProgress none;
    none.Start(ProgressTerminal::None, &Now);
    EXPECT_EQ(Send(none, 10), "");
    EXPECT_EQ(Send(none, 100, true), "");

    // Stopped before anything went out: no clear either.
    kov::TerminalProgress stopped;
    stopped.Start(ProgressTerminal::Shows, &Now);
    stopped.Stop();
    EXPECT_EQ(Send(stopped, 10), "");
    EXPECT_EQ(Send(stopped, 100, true), "");

    // A run whose first pass is its finishing pass clears nothing.
    kov::TerminalProgress finishedAtOnce;
    finishedAtOnce.Start(ProgressTerminal::Shows, &Now);
    // A clear is due only once a value has gone out, even though the terminal would show one.
    EXPECT_EQ(Send(finishedAtOnce, 100, true), "");
}

// A line the stream couldn't take now (a full non-blocking pipe) took its
// sequence with it: the next line sends it again, and a dropped clear is
// offered again to the finishing pass's next try.
TEST(TerminalSequence, WhatADroppedLineCarriedIsSentAgain) {
    kov::TerminalProgress progress;
    g_now = 0;
    progress.Start(ProgressTerminal::Shows, &Now);
    EXPECT_EQ(Send(progress, 20), "\x1b]9;4;1;20\x1b\\");
    // Without this call the next 20 would equal the last value sent and give nothing. The third
    // Send shows that the repeat is then remembered as usual.
    progress.Dropped();
    EXPECT_EQ(Send(progress, 20), "\x1b]9;4;1;20\x1b\\");
    EXPECT_EQ(Send(progress, 20), "");
    EXPECT_EQ(Send(progress, 100, true), "\x1b]9;4;0\x1b\\");
    // Taking back the clear makes the object active again, so that the finishing pass can retry
    // it.
    progress.Dropped();
    EXPECT_TRUE(progress.active());
    EXPECT_EQ(Send(progress, 100, true), "\x1b]9;4;0\x1b\\");
    EXPECT_FALSE(progress.active());

    // A dropped first value still leaves something to clear.
    kov::TerminalProgress first;
    first.Start(ProgressTerminal::Shows, &Now);
    EXPECT_EQ(Send(first, 5), "\x1b]9;4;1;5\x1b\\");
    // Dropped forgets the value but not that one was handed out; otherwise this would end like the
    // run that clears nothing.
    first.Dropped();
    EXPECT_EQ(Send(first, 100, true), "\x1b]9;4;0\x1b\\");

    // Stopped for good is not brought back.
    kov::TerminalProgress stopped;
    stopped.Start(ProgressTerminal::Shows, &Now);
    EXPECT_EQ(Send(stopped, 5), "\x1b]9;4;1;5\x1b\\");
    stopped.Stop();
    // Stop wins over Dropped: unlike the dropped clear above, this must not make the object active
    // again.
    stopped.Dropped();
    EXPECT_EQ(Send(stopped, 100, true), "");
}

TEST(TerminalSequence, ATerminalThatForgetsGetsAStillCountAgainEachPeriod) {
    kov::TerminalProgress progress;
    g_now = 50;
    // The period is 300 ticks of g_now. The value sent at 50 is still fresh at 349, after 299
    // ticks, and is sent again at 350, so exactly 300 is enough.
    progress.Start(ProgressTerminal::Forgets, &Now, 300);
    EXPECT_EQ(Send(progress, 40), "\x1b]9;4;1;40\x1b\\");
    g_now += 299;
    EXPECT_EQ(Send(progress, 40), "");
    g_now += 1;
    EXPECT_EQ(Send(progress, 40), "\x1b]9;4;1;40\x1b\\");
    // A change restarts the period.
    g_now += 100;
    EXPECT_EQ(Send(progress, 41), "\x1b]9;4;1;41\x1b\\");
    // The clock is now at 700: 350 ticks after 40 was last sent, but 250 after 41 went out at 450.
    // Nothing is sent until 750, which shows that the period runs from the latest send.
    g_now += 250;
    EXPECT_EQ(Send(progress, 41), "");
    g_now += 50;
    EXPECT_EQ(Send(progress, 41), "\x1b]9;4;1;41\x1b\\");
    // The clear does not wait for a period to pass.
    EXPECT_EQ(Send(progress, 100, true), "\x1b]9;4;0\x1b\\");
}

}  // namespace
