// SPDX-License-Identifier: MIT
// The library in hosts that fork, write to a stalled pipe or run with their
// standard descriptors closed; each host is a child process of the test.
#include "KOVSysProgressHandler.h"
#include "KOVSysProgressHandler.hpp"

#include "support/ChildProcess.h"
#include "support/GoldenFrames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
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
