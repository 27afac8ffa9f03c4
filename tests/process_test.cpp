// The library in hosts that fork, write to a stalled pipe or run with their
// standard descriptors closed; each host is a child process of the test.
#include "KOVSysProgressHandler.h"
#include "KOVSysProgressHandler.hpp"

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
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
        EXPECT_NE(text.find(kovtest::ExpectedFrame(10, 10) + "\n"), std::string::npos) << text;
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
    // The parent's own objects, copied into the child, end there as well.
    std::vector<int> items(100);
    auto progress = kovsys::Progress::console("Wrapped", 10);
    progress.update(2);
    auto tracked = kovsys::track(items, "Tracked");
    auto running = tracked.begin();
    ChildProcess child([&] {
        try {
            for (int item : kovsys::track(items, "In the child")) throw item;
        } catch (int) {
        }
        // The parent's wrapper objects go at the child's end; exit runs no
        // destructors of the stack, so they go here.
        progress.finish();
        { auto moved = std::move(tracked); }
        return 0;
    }, open("/dev/null", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(child.Wait(), 0);
    (void)running;
}

TEST_F(ForkedChild, TheChildsOwnConsoleHandlerShowsItsBar) {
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
    EXPECT_EQ(run.frames.back(), kovtest::ExpectedFrame(4, 4));
    EXPECT_TRUE(run.endsWithLineFeed);
}

}  // namespace
