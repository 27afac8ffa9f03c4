// SPDX-License-Identifier: MIT
// The library in hosts that fork, write to a stalled pipe or run with their
// standard descriptors closed or replaced, or with a wide standard output;
// each host is a child process of the test.
#include "KOVSysProgressHandler.h"
#include "KOVSysProgressHandler.hpp"

#include "support/ChildProcess.h"
#include "support/GoldenFrames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kovtest::ChildProcess;
using kovtest::W;

KOVSysProgressHandle Console(const char16_t* title, std::int32_t total) {
    KOVSysProgressHandle handle = nullptr;
    if (KOVSysProgressHandlerCreateSHW(&handle, W(title).c_str(), total) != 0) return nullptr;
    return handle;
}

struct Pipe {
    Pipe() {
        if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    }
    ~Pipe() {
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

// ---- fork ------------------------------------------------------------------------------

// A parent whose console handler is running when it forks: the child's copy
// of it has no worker, and the child's own handlers must still show.
class ForkedChild : public ::testing::Test {
protected:
    void SetUp() override {
        capture_ = std::make_unique<kovtest::StdoutCapture>();
        parent_ = Console(u"Parent", 10);
        ASSERT_NE(parent_, nullptr);
        KOVSysProgressHandlerUpdate(parent_, 3);
        kovtest::SleepMs(60);  // its worker has the console by now
    }
    void TearDown() override {
        if (parent_ != nullptr) {
            EXPECT_EQ(KOVSysProgressHandlerDelete(&parent_), 0) << "the parent is unaffected";
        }
        const std::string text = capture_->Finish();
        EXPECT_NE(text.find(kovtest::GoldenFrame(10, 10) + "\n"), std::string::npos) << text;
    }
    std::unique_ptr<kovtest::StdoutCapture> capture_;
    KOVSysProgressHandle parent_ = nullptr;
};

TEST_F(ForkedChild, DeleteOnTheParentsHandleReturnsAtOnceAndReleasesNothing) {
    KOVSysProgressHandle inherited = parent_;
    ChildProcess child([&] {
        if (KOVSysProgressHandlerDelete(&inherited) != -1) return 2;
        return inherited == nullptr ? 0 : 3;
    });
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ForkedChild, TheWrapperLeftByAnExceptionOrAnEarlyEndLetsGoWithoutWaiting) {
    if (kovtest::ForkWithThreadsUnsupported()) GTEST_SKIP() << kovtest::kForkSkipReason;
    // The parent's own objects, copied into the child, end there as well.
    std::vector<int> items(100);
    auto progress = kovsys::Progress::console("Wrapped", 10, kovsys::Show::Always);
    progress.set(2);
    auto tracked = kovsys::track(items, "Tracked", kovsys::Show::Always);
    auto running = tracked.begin();
    ChildProcess child([&] {
        try {
            for (int item : kovsys::track(items, "In the child", kovsys::Show::Always)) throw item;
        } catch (int) {
        }
        // The parent's wrapper objects, finished here: exit runs no
        // destructors of the stack.
        progress.finish();
        progress.set(3);
        return 0;
    }, open("/dev/null", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(child.Wait(), 0);
    (void)running;
}

TEST_F(ForkedChild, TheChildsOwnConsoleHandlerShowsItsBar) {
    if (kovtest::ForkWithThreadsUnsupported()) GTEST_SKIP() << kovtest::kForkSkipReason;
    Pipe out;
    ChildProcess child([&] {
        KOVSysProgressHandle own = Console(u"Child", 4);
        if (own == nullptr) return 2;
        KOVSysProgressHandlerUpdate(own, 2);
        kovtest::SleepMs(60);
        return KOVSysProgressHandlerDelete(&own) == 0 ? 0 : 3;
    }, out.fds[1]);
    out.CloseWrite();
    const std::string text = kovtest::ReadAll(out.fds[0]);
    EXPECT_EQ(child.Wait(), 0);
    const kovtest::ConsoleRun run = kovtest::ParseConsoleRun(text);
    EXPECT_TRUE(run.hasTitle) << text;
    EXPECT_EQ(run.title, "Child");
    ASSERT_FALSE(run.frames.empty()) << text;
    EXPECT_EQ(run.frames.back(), kovtest::GoldenFrame(4, 4));
    EXPECT_TRUE(run.endsWithLineFeed);
}

}  // namespace

// ---- a standard output that can't take a line for a while ------------------------------

// A pipe that is full and non-blocking for the writer, the way some parents
// hand one over; the reader pauses and then goes on.
struct StalledPipe : Pipe {
    StalledPipe() {
        fcntl(fds[1], F_SETPIPE_SZ, 4096);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
    }
    void Fill() {
        const std::string junk(512, '#');
        while (write(fds[1], junk.data(), junk.size()) > 0) {
        }
    }
};

std::string WithoutFill(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '#') out += c;
    }
    return out;
}

void Say(const Pipe& to, char what) {
    if (write(to.fds[1], &what, 1) != 1) _exit(121);
}
bool Heard(const Pipe& from, char what) {
    pollfd p{from.fds[0], POLLIN, 0};
    char said = 0;
    return poll(&p, 1, static_cast<int>(kovtest::kChildDeadlineMs)) == 1 && read(from.fds[0], &said, 1) == 1 &&
           said == what;
}

TEST(ConsoleOnAStalledPipe, LinesThatCantGoAreDroppedAndTheBarGoesOnToItsEnd) {
    StalledPipe out;
    Pipe status;
    out.Fill();
    ChildProcess child([&] {
        KOVSysProgressHandle handle = Console(u"Paused", 100);
        if (handle == nullptr) return 2;
        KOVSysProgressHandlerUpdate(handle, 38);
        kovtest::SleepMs(150);  // every pass meanwhile meets a full pipe
        Say(status, 'p');
        kovtest::SleepMs(200);  // and now the reader takes everything
        KOVSysProgressHandlerUpdate(handle, 70);
        kovtest::SleepMs(100);
        if (KOVSysProgressHandlerDelete(&handle) != 0) return 3;
        return std::ferror(stdout) != 0 ? 4 : 0;
    }, out.fds[1]);
    out.CloseWrite();
    status.CloseWrite();
    ASSERT_TRUE(Heard(status, 'p'));
    const std::string text = kovtest::ReadAll(out.fds[0]);
    EXPECT_EQ(child.Wait(), 0) << "4: the library left the stream's error flag set";
    const kovtest::ConsoleRun run = kovtest::ParseConsoleRun(WithoutFill(text));
    EXPECT_EQ(run.title, "Paused") << WithoutFill(text);
    ASSERT_FALSE(run.frames.empty()) << WithoutFill(text);
    EXPECT_NE(std::find(run.frames.begin(), run.frames.end(), kovtest::GoldenFrame(70, 100)), run.frames.end());
    EXPECT_EQ(run.frames.back(), kovtest::GoldenFrame(100, 100));
    EXPECT_TRUE(run.endsWithLineFeed);
}

TEST(ConsoleOnAStalledPipe, TheLastLineWaitsAWhileForTheReader) {
    StalledPipe out;
    Pipe status, go;
    ChildProcess child([&] {
        KOVSysProgressHandle handle = Console(u"Closing", 10);
        if (handle == nullptr) return 2;
        KOVSysProgressHandlerUpdate(handle, 5);
        kovtest::SleepMs(60);
        Say(status, 'f');
        if (!Heard(go, 'g')) return 5;
        if (KOVSysProgressHandlerDelete(&handle) != 0) return 3;
        return std::ferror(stdout) != 0 ? 4 : 0;
    }, out.fds[1]);
    status.CloseWrite();
    go.CloseRead();
    ASSERT_TRUE(Heard(status, 'f'));
    const std::string before = kovtest::ReadAll(out.fds[0], 100);
    out.Fill();
    out.CloseWrite();
    Say(go, 'g');
    go.CloseWrite();
    // Well inside the finishing pass's wait: the reader is only slow.
    kovtest::SleepMs(300);
    const std::string text = before + kovtest::ReadAll(out.fds[0]);
    EXPECT_EQ(child.Wait(), 0) << "4: the library left the stream's error flag set";
    const std::string last = kovtest::GoldenFrame(10, 10) + "\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << WithoutFill(text);
}

// ---- a host thread that changes the environment ---------------------------------------

// glibc's setenv may move the environment while another thread's getenv
// walks it. The host keeps its own threads apart around Create, which reads
// the environment there; the library's own threads must never read it.
TEST(HostSetenv, WhileTheLibrarysThreadsRunNothingOfTheirsReadsTheEnvironment) {
    if (kovtest::ForkWithThreadsUnsupported()) GTEST_SKIP() << kovtest::kForkSkipReason;
    ChildProcess child([] {
        pthread_mutex_t host = PTHREAD_MUTEX_INITIALIZER;
        std::atomic<bool> stop{false}, grown{false};
        // Each new name makes the environment's array grow, and past about
        // 16,000 names it is mapped memory that moves and is unmapped behind it.
        std::thread changer([&] {
            char name[32];
            for (int i = 0; !stop.load() && i < 40000; ++i) {
                std::snprintf(name, sizeof name, "KOVSYS_RACE_%d", i);
                pthread_mutex_lock(&host);
                setenv(name, "1", 1);
                pthread_mutex_unlock(&host);
            }
            grown = true;
        });
        int failed = 0;
        for (int round = 0; round < 3000 && !grown.load(); ++round) {
            KOVSysProgressHandle window = nullptr, console = nullptr;
            pthread_mutex_lock(&host);
            // No display: a thread that looks for one walks the whole environment.
            unsetenv("DISPLAY");
            const int a = KOVSysProgressHandlerCreateUIW(&window, W(u"Race").c_str(), 3);
            const int b = KOVSysProgressHandlerCreateSHW(&console, W(u"Race").c_str(), 3);
            pthread_mutex_unlock(&host);
            kovtest::SleepMs(1);
            failed += a != 0 || b != 0 || KOVSysProgressHandlerDelete(&window) != 0 ||
                      KOVSysProgressHandlerDelete(&console) != 0;
        }
        stop = true;
        changer.join();
        return failed == 0 ? 0 : 3;
    }, open("/dev/null", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(child.Wait(), 0) << "a signal here is the library's thread reading an environment on the move";
}

// ---- the bar's own descriptor: the host's stream and descriptor 1 stay the host's ------

namespace {

// Delete's own bound before it cuts the worker loose (handler/ProgressHandler.h).
constexpr long kDeleteBoundMs = 2000;

int CountTo(const char16_t* title, std::int32_t total, std::int32_t current) {
    KOVSysProgressHandle handle = Console(title, total);
    if (handle == nullptr) return 20;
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
TEST(TheBarsOwnDescriptor, TheHostsWideOutputAroundABarIsItsOwn) {
    const WideCase cases[] = {{"fwprintf after a bar", false}, {"a stream set wide before the bar", true}};
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe out;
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
TEST(TheBarsOwnDescriptor, AHostThatReopensDescriptorOneKeepsItsFileToItself) {
    char path[] = "/tmp/kovsys-data-XXXXXX";
    const int made = mkstemp(path);
    ASSERT_GE(made, 0);
    close(made);
    Pipe out;
    ChildProcess child([&] {
        KOVSysProgressHandle handle = Console(u"Copy", 10);
        if (handle == nullptr) return 2;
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
TEST(TheBarsOwnDescriptor, DeleteReturnsOverAReaderThatNeverReads) {
    const StallCase cases[] = {{"a pipe", false}, {"a socket", true}};
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe out;
        if (c.socket) {
            out.CloseRead();
            out.CloseWrite();
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out.fds), 0);
        }
        Fill(out.fds[1], c.socket);
        ChildProcess child([&] {
            KOVSysProgressHandle handle = Console(u"Stalled", 100);
            if (handle == nullptr) return 2;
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
