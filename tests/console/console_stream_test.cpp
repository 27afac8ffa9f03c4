// SPDX-License-Identifier: MIT
// The bar writes to a descriptor of its own: hosts whose standard output is
// wide-oriented, whose descriptor 1 is replaced mid-run, or whose reader never
// reads. Each host is a child process of the test.
#include "KOVSysProgressHandler.h"

#include "support/ChildProcess.h"
#include "support/GoldenFrames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

using kovtest::ChildProcess;
using kovtest::W;

// Delete's own bound before it cuts the worker loose (handler/ProgressHandler.h).
constexpr long kDeleteBoundMs = 2000;

struct Ends {
    Ends() = default;
    Ends(const Ends&) = delete;
    Ends& operator=(const Ends&) = delete;
    ~Ends() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (fds[0] >= 0) close(fds[0]);
        fds[0] = -1;
    }
    void CloseWrite() {
        if (fds[1] >= 0) close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

int CountTo(const char16_t* title, std::int32_t total, std::int32_t current) {
    KOVSysProgressHandle handle = nullptr;
    if (KOVSysProgressHandlerCreateSHW(&handle, W(title).c_str(), total) != 0) return 20;
    KOVSysProgressHandlerUpdate(handle, current);
    kovtest::SleepMs(60);
    return KOVSysProgressHandlerDelete(&handle) == 0 ? 0 : 21;
}

struct WideCase {
    const char* what;
    bool wideFirst;  // the host sets its stream wide before the bar
};

// The host's stream keeps its orientation: wide output after a bar goes out,
// and a bar after wide output is drawn.
TEST(ConsoleStream, TheHostsWideOutputAroundABarIsItsOwn) {
    const WideCase cases[] = {{"fwprintf after a bar", false}, {"a stream set wide before the bar", true}};
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.what);
        Ends out;
        ASSERT_EQ(pipe2(out.fds, O_CLOEXEC), 0);
        ChildProcess child([&] {
            // The test's own stdout is byte-oriented by now (GoogleTest has
            // printed through it): the host starts with a fresh one.
            stdout = fdopen(1, "w");
            if (stdout == nullptr) return 6;
            if (c.wideFirst && (std::fwide(stdout, 1) <= 0 || std::fwprintf(stdout, L"before\n") < 0)) return 2;
            if (const int failed = CountTo(u"Copy", 10, 5)) return failed;
            if (std::fwide(stdout, 0) != (c.wideFirst ? 1 : 0)) return 3;  // as the host left it
            if (std::fwprintf(stdout, L"after\n") < 0) return 4;
            return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 5;
        }, out.fds[1]);
        out.CloseWrite();
        const std::string text = kovtest::ReadAll(out.fds[0]);
        EXPECT_EQ(child.Wait(), 0) << text;
        const std::string before = c.wideFirst ? "before\n" : "";
        ASSERT_EQ(text.compare(0, before.size(), before), 0) << text;
        const kovtest::ConsoleRun run = kovtest::ParseConsoleRun(text.substr(before.size()));
        EXPECT_EQ(run.title, "Copy") << text;
        ASSERT_FALSE(run.frames.empty()) << text;
        EXPECT_EQ(run.frames.back(), kovtest::GoldenFrame(10, 10));
        EXPECT_TRUE(run.endsWithLineFeed);
        EXPECT_EQ(run.rest, "after\n");
    }
}

// The host closes descriptor 1 mid-run and opens its data file, which gets
// that number: the file holds the host's bytes alone, and the bar goes on to
// the stream it started on.
TEST(ConsoleStream, AHostThatReopensDescriptorOneKeepsItsFileToItself) {
    char path[] = "/tmp/kovsys-data-XXXXXX";
    const int made = mkstemp(path);
    ASSERT_GE(made, 0);
    close(made);
    Ends out;
    ASSERT_EQ(pipe2(out.fds, O_CLOEXEC), 0);
    ChildProcess child([&] {
        KOVSysProgressHandle handle = nullptr;
        if (KOVSysProgressHandlerCreateSHW(&handle, W(u"Copy").c_str(), 10) != 0) return 2;
        KOVSysProgressHandlerUpdate(handle, 3);
        kovtest::SleepMs(60);
        close(1);
        const int data = open(path, O_WRONLY | O_TRUNC);
        if (data != 1) return 3;
        if (write(data, "payload", 7) != 7) return 4;
        KOVSysProgressHandlerUpdate(handle, 7);
        kovtest::SleepMs(100);  // passes meanwhile
        return KOVSysProgressHandlerDelete(&handle) == 0 ? 0 : 5;
    }, out.fds[1]);
    out.CloseWrite();
    const std::string text = kovtest::ReadAll(out.fds[0]);
    EXPECT_EQ(child.Wait(), 0) << text;

    std::FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    char data[2048];
    const std::size_t n = std::fread(data, 1, sizeof data, file);
    std::fclose(file);
    std::remove(path);
    EXPECT_EQ(std::string(data, n), "payload");

    const kovtest::ConsoleRun run = kovtest::ParseConsoleRun(text);
    EXPECT_EQ(run.title, "Copy") << text;
    EXPECT_NE(std::find(run.frames.begin(), run.frames.end(), kovtest::GoldenFrame(7, 10)), run.frames.end()) << text;
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames.back(), kovtest::GoldenFrame(10, 10));
    EXPECT_TRUE(run.endsWithLineFeed);
}

struct StallCase {
    const char* what;
    bool socket;
};

// Fills the writer's end until it takes no more, without leaving O_NONBLOCK
// on it: the host's descriptor is a blocking one.
void Fill(int writer, bool socket) {
    const std::string junk(4096, '#');
    if (socket) {
        while (send(writer, junk.data(), junk.size(), MSG_DONTWAIT) > 0) {
        }
        while (send(writer, junk.data(), 1, MSG_DONTWAIT) > 0) {
        }
        return;
    }
    const int flags = fcntl(writer, F_GETFL);
    fcntl(writer, F_SETFL, flags | O_NONBLOCK);
    while (write(writer, junk.data(), junk.size()) > 0) {
    }
    while (write(writer, junk.data(), 1) > 0) {
    }
    fcntl(writer, F_SETFL, flags);
}

// A reader that never reads: the bar's frames wait a little each and are
// dropped, the last line waits a while and is given up, and Delete returns
// by itself, not by leaving its worker behind (which gives -1). The host's
// descriptor is still a blocking one afterwards.
TEST(ConsoleStream, DeleteReturnsOverAReaderThatNeverReads) {
    const StallCase cases[] = {{"a pipe", false}, {"a socket", true}};
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.what);
        Ends out;
        ASSERT_EQ(c.socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out.fds) : pipe2(out.fds, O_CLOEXEC),
                  0);
        Fill(out.fds[1], c.socket);
        ChildProcess child([&] {
            KOVSysProgressHandle handle = nullptr;
            if (KOVSysProgressHandlerCreateSHW(&handle, W(u"Stalled").c_str(), 100) != 0) return 2;
            KOVSysProgressHandlerUpdate(handle, 40);
            kovtest::SleepMs(100);
            const auto start = std::chrono::steady_clock::now();
            if (KOVSysProgressHandlerDelete(&handle) != 0) return 3;
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            if ((fcntl(1, F_GETFL) & O_NONBLOCK) != 0) return 4;
            return ms < kDeleteBoundMs ? 0 : 5;
        }, out.fds[1]);
        EXPECT_EQ(child.Wait(), 0) << "3: Delete had to leave the worker; killed (-1): Delete never returned";
    }
}

}  // namespace
