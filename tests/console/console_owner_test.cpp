// SPDX-License-Identifier: MIT
// Console handlers that overlap, against the one-at-a-time contract: one of
// them has the console at a time, the others show nothing until it is free,
// and every Delete returns. The test reads standard output as the handlers
// write.
#include "KOVSysProgressHandler.h"

#include "support/Eventually.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using kovtest::W;

namespace {

constexpr unsigned kDeadlineMs = 20000;

// Whether standard output shows `what` yet, while the handlers still write.
bool Shows(const kovtest::StdoutCapture& capture, const std::string& what) {
    return capture.Peek().find(what) != std::string::npos;
}

struct Handler {
    std::string title;
    std::int32_t total;
    KOVSysProgressHandle handle = nullptr;

    void Create() {
        ASSERT_EQ(KOVSysProgressHandlerCreateSHW(&handle, W(std::u16string(title.begin(), title.end())).c_str(), total),
                  0);
    }
    void Delete() {
        std::int32_t result = -1;
        kovtest::ReturnsWithin(("Delete of " + title).c_str(), [&] { result = KOVSysProgressHandlerDelete(&handle); },
                               kDeadlineMs);
        EXPECT_EQ(result, 0);
    }
};

using kovtest::ConsoleRun;

// Splits the output into runs, each a title line, frames and a line feed;
// fails on anything that isn't a whole run.
std::vector<ConsoleRun> Runs(const std::string& out) {
    std::vector<ConsoleRun> runs;
    for (std::string rest = out; !rest.empty();) {
        ConsoleRun run = kovtest::ParseConsoleRun(rest);
        if (!run.hasTitle || !run.endsWithLineFeed) {
            ADD_FAILURE() << "not a whole run: " << rest;
            break;
        }
        rest = std::move(run.rest);
        runs.push_back(std::move(run));
    }
    return runs;
}

void ExpectWhole(const ConsoleRun& run, const Handler& handler) {
    SCOPED_TRACE(handler.title);
    EXPECT_EQ(run.title, handler.title);
    ASSERT_FALSE(run.frames.empty());
    const std::string total = std::to_string(handler.total);
    for (const std::string& frame : run.frames) {
        EXPECT_EQ(frame.compare(frame.find("] (") + 3, total.size() + 1, total + "/"), 0) << frame;
    }
    EXPECT_EQ(run.frames.back(), "\r100 % [" + std::string(51, '=') + "] (" + total + "/" + total + ")");
}

// The second handler waits for the console and takes it once the first ends;
// one deleted before its turn shows nothing at all.
TEST(ConsoleOwner, TwoAtOnceTakeTheConsoleInTurn) {
    struct Case {
        const char* what;
        bool secondEndsFirst;
    };
    for (const Case& c : {Case{"the first ends first", false}, Case{"the second ends while it waits", true}}) {
        SCOPED_TRACE(c.what);
        kovtest::StdoutCapture capture;
        Handler first{"first", 300}, second{"second", 700};
        first.Create();
        kovtest::MustHappen("the first title", [&] { return Shows(capture, "first\n"); }, kDeadlineMs);
        second.Create();
        KOVSysProgressHandlerUpdate(first.handle, 100);
        KOVSysProgressHandlerUpdate(second.handle, 200);
        kovtest::SleepMs(60);  // passes of both
        if (c.secondEndsFirst) {
            second.Delete();
            first.Delete();
        } else {
            first.Delete();
            kovtest::MustHappen("the second title", [&] { return Shows(capture, "second\n"); }, kDeadlineMs);
            KOVSysProgressHandlerUpdate(second.handle, 600);
            kovtest::SleepMs(40);
            second.Delete();
        }
        const std::vector<ConsoleRun> runs = Runs(capture.Finish());
        ASSERT_EQ(runs.size(), c.secondEndsFirst ? 1u : 2u);
        ExpectWhole(runs[0], first);
        if (!c.secondEndsFirst) ExpectWhole(runs[1], second);
    }
}

// Eight at once from eight threads: the first run is whole, every later one
// too, and no handler shows twice.
TEST(ConsoleOwner, EightAtOnceNeverMixOrHang) {
    kovtest::StdoutCapture capture;
    std::vector<Handler> handlers;
    for (int i = 0; i < 8; ++i) handlers.push_back(Handler{"handler " + std::to_string(i), 1000 + i});
    handlers[0].Create();
    kovtest::MustHappen("the first title", [&] { return Shows(capture, "handler 0\n"); }, kDeadlineMs);
    kovtest::RunOnThreads(8, [&](int i) {
        Handler& mine = handlers[static_cast<std::size_t>(i)];
        if (i != 0) mine.Create();
        for (std::int32_t v = 1; v <= 20; ++v) {
            KOVSysProgressHandlerUpdate(mine.handle, v * 40);
            kovtest::SleepMs(static_cast<unsigned>(3 + i));
        }
        mine.Delete();
    });
    const std::vector<ConsoleRun> runs = Runs(capture.Finish());
    ASSERT_GE(runs.size(), 1u);
    ExpectWhole(runs[0], handlers[0]);
    std::vector<bool> seen(handlers.size(), false);
    for (const ConsoleRun& run : runs) {
        const std::size_t index = static_cast<std::size_t>(run.title.back() - '0');
        ASSERT_LT(index, handlers.size()) << run.title;
        EXPECT_FALSE(seen[index]) << run.title << " shown twice";
        seen[index] = true;
        ExpectWhole(run, handlers[index]);
    }
}

}  // namespace
