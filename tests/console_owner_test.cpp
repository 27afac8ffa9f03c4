// Console handlers that overlap, against the one-at-a-time contract: one of
// them has the console at a time, the others show nothing until it is free,
// and every Delete returns. Standard output goes into a pipe that a thread
// of the test reads as the handlers write.
#include "KOVSysProgressHandler.h"

#include "support/Eventually.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#define kov_pipe(fds) _pipe(fds, 1 << 16, _O_BINARY)
#define kov_read _read
#define kov_dup _dup
#define kov_dup2 _dup2
#define kov_close _close
#else
#include <unistd.h>
#define kov_pipe(fds) pipe(fds)
#define kov_read read
#define kov_dup dup
#define kov_dup2 dup2
#define kov_close close
#endif

using kovtest::W;

namespace {

constexpr unsigned kDeadlineMs = 20000;

// File descriptor 1 into a pipe, read by a thread into a buffer that the
// test may look at while the handlers still write.
class PipeCapture {
public:
    PipeCapture() : buffer_(new char[kCapacity]) {
        std::fflush(stdout);
        int fds[2];
        if (kov_pipe(fds) != 0) std::abort();
        saved_ = kov_dup(1);
        kov_dup2(fds[1], 1);
        kov_close(fds[1]);
        readEnd_ = fds[0];
        reader_.reset(new kovtest::TestThread([this] { Read(); }));
    }
    ~PipeCapture() {
        if (reader_) Finish();
    }

    std::string Text() const { return std::string(buffer_.get(), length_.load(std::memory_order_acquire)); }
    bool Shows(const std::string& what) const { return Text().find(what) != std::string::npos; }

    // Restores standard output; the reader sees the pipe's end and stops.
    std::string Finish() {
        std::fflush(stdout);
        kov_dup2(saved_, 1);
        kov_close(saved_);
        reader_.reset();
        kov_close(readEnd_);
        return Text();
    }

private:
    static constexpr std::size_t kCapacity = 1 << 22;

    void Read() {
        std::size_t length = 0;
        char chunk[4096];
        int got;
        while ((got = kov_read(readEnd_, chunk, sizeof chunk)) > 0) {
            const std::size_t n = std::min(static_cast<std::size_t>(got), kCapacity - length);
            std::memcpy(buffer_.get() + length, chunk, n);
            length += n;
            length_.store(length, std::memory_order_release);
        }
    }

    std::unique_ptr<char[]> buffer_;
    std::atomic<std::size_t> length_{0};
    int saved_ = -1;
    int readEnd_ = -1;
    std::unique_ptr<kovtest::TestThread> reader_;
};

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

// One handler's whole run: its title line, frames of its own total only, the
// 100 % line and a line feed.
struct ConsoleRun {
    std::string title;
    std::vector<std::string> frames;
};

// Splits the output into runs; fails on anything that isn't a whole run.
std::vector<ConsoleRun> Runs(const std::string& out) {
    std::vector<ConsoleRun> runs;
    std::size_t at = 0;
    while (at < out.size()) {
        ConsoleRun run;
        const std::size_t lf = out.find('\n', at);
        if (out[at] == '\r' || lf == std::string::npos) {
            ADD_FAILURE() << "no title line at " << at << ": " << out.substr(at);
            break;
        }
        run.title = out.substr(at, lf - at);
        at = lf + 1;
        while (at < out.size() && out[at] == '\r') {
            const std::size_t next = out.find_first_of("\r\n", at + 1);
            if (next == std::string::npos) {
                ADD_FAILURE() << "a run without its line feed: " << out.substr(at);
                return runs;
            }
            run.frames.push_back(out.substr(at, next - at));
            at = next;
        }
        if (at >= out.size() || out[at] != '\n') {
            ADD_FAILURE() << "a run without its line feed at " << at;
            break;
        }
        ++at;
        runs.push_back(run);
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
        PipeCapture capture;
        Handler first{"first", 300}, second{"second", 700};
        first.Create();
        kovtest::MustHappen("the first title", [&] { return capture.Shows("first\n"); }, kDeadlineMs);
        second.Create();
        KOVSysProgressHandlerUpdate(first.handle, 100);
        KOVSysProgressHandlerUpdate(second.handle, 200);
        kovtest::SleepMs(60);  // passes of both
        if (c.secondEndsFirst) {
            second.Delete();
            first.Delete();
        } else {
            first.Delete();
            kovtest::MustHappen("the second title", [&] { return capture.Shows("second\n"); }, kDeadlineMs);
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
    PipeCapture capture;
    std::vector<Handler> handlers;
    for (int i = 0; i < 8; ++i) handlers.push_back(Handler{"handler " + std::to_string(i), 1000 + i});
    handlers[0].Create();
    kovtest::MustHappen("the first title", [&] { return capture.Shows("handler 0\n"); }, kDeadlineMs);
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
