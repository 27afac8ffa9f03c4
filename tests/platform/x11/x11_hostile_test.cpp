// SPDX-License-Identifier: MIT
// The progress window with X servers that break, stop or refuse, and in hosts
// that close their standard descriptors, fork or set their own error handler.
// Each host whose end is in question runs in a child process of the test, and
// every wait on it is bounded. Runs under a private Xvfb (scripts/with-xvfb).
#include <gtest/gtest.h>

#include "KOVSysProgressHandler.h"
#include "platform/x11/ServerProbe.h"
#include "platform/x11/XlibApi.h"

#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/FakeXServer.h"
#include "support/PrivateXvfb.h"
#include "support/TestSupport.h"
#include "support/XClient.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

using kovtest::ChildProcess;
using kovtest::FakeXServer;
using kovtest::W;

constexpr unsigned kDeleteDeadlineMs = 15000;

KOVSysProgressHandle Window(const char16_t* title, std::int32_t total) {
    KOVSysProgressHandle handle = nullptr;
    if (KOVSysProgressHandlerCreateUIW(&handle, W(title).c_str(), total) != 0) {
        if (handle != nullptr) KOVSysProgressHandlerDelete(&handle);
        return nullptr;
    }
    return handle;
}

// A window host on `display`: Create, a few updates, Delete. 0 when the host
// got through, 2 when Create failed, 3 when Delete did.
int WindowHostOn(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    KOVSysProgressHandle handle = Window(u"Hostile server", 10);
    if (handle == nullptr) return 2;
    for (int i = 1; i <= 5; ++i) {
        KOVSysProgressHandlerUpdate(handle, i);
        kovtest::SleepMs(20);
    }
    return KOVSysProgressHandlerDelete(&handle) == 0 ? 0 : 3;
}

struct Pipe {
    Pipe() {
        if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    }
    ~Pipe() {
        for (int& fd : fds) Close(fd);
    }
    static void Close(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int fds[2] = {-1, -1};
};

void Say(int fd, char what) {
    if (write(fd, &what, 1) != 1) _exit(121);
}
bool Heard(int fd, char what, unsigned deadlineMs = kovtest::kChildDeadlineMs) {
    pollfd p{fd, POLLIN, 0};
    char said = 0;
    return poll(&p, 1, static_cast<int>(deadlineMs)) == 1 && read(fd, &said, 1) == 1 && said == what;
}

// ---- servers that break while the library connects, or never answer -------------------

TEST(HostileServer, NoneEndsOrHoldsTheHost) {
    const char* real = std::getenv("DISPLAY");
    ASSERT_NE(real, nullptr);
    const struct {
        const char* what;
        FakeXServer::Kind kind;
    } cases[] = {
        {"closes right after its setup reply", FakeXServer::Kind::CloseAfterSetup},
        {"accepts and never answers", FakeXServer::Kind::Silent},
        {"wants authorisation", FakeXServer::Kind::NeedsAuthorisation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeXServer server(c.kind, real);
        ASSERT_TRUE(server.Ok());
        Pipe errors;
        ChildProcess child([&] {
            dup2(errors.fds[1], 2);
            return WindowHostOn(server.Name());
        });
        Pipe::Close(errors.fds[1]);
        const int result = child.Wait(kDeleteDeadlineMs);
        const std::string said = kovtest::ReadAll(errors.fds[0], 2000);
        EXPECT_EQ(result, 0) << "1: libX11 ended the host; -1: it was still held\n" << said;
        if (c.kind == FakeXServer::Kind::NeedsAuthorisation) {
            // libX11 reports the refusal on the host's stderr once per try.
            std::size_t reports = 0;
            for (std::size_t at = said.find(FakeXServer::kRefusal); at != std::string::npos;
                 at = said.find(FakeXServer::kRefusal, at + 1)) {
                ++reports;
            }
            EXPECT_LE(reports, 1u) << said;
        }
    }
}

// A host that set its own I/O error handler after the library's first
// window: a loss on the library's next connection, while it connects, still
// goes to the library and not to the host's handler.
TEST(HostileServer, ABreakWhileConnectingSkipsAHostsLaterIOHandler) {
    const char* real = std::getenv("DISPLAY");
    ASSERT_NE(real, nullptr);
    FakeXServer server(FakeXServer::Kind::CloseAfterSetup, real);
    ASSERT_TRUE(server.Ok());
    ChildProcess child([&] {
        if (WindowHostOn(real) != 0) return 4;
        XSetIOErrorHandler([](Display*) -> int { _exit(9); });
        return WindowHostOn(server.Name());
    });
    EXPECT_EQ(child.Wait(kDeleteDeadlineMs), 0) << "9: the host's handler had the library's loss";
}

// The library's own first word with the server, which decides whether libX11
// is asked to connect at all, and how often.
TEST(ServerProbe, TellsTheServersApart) {
    using kov::x11::ProbeResult;
    using kov::x11::ProbeServer;
    const char* real = std::getenv("DISPLAY");
    ASSERT_NE(real, nullptr);
    FakeXServer silent(FakeXServer::Kind::Silent), refusing(FakeXServer::Kind::NeedsAuthorisation);
    ASSERT_TRUE(silent.Ok() && refusing.Ok());
    std::string gone;
    for (int n = 1500; gone.empty() && n < 2000; ++n) {
        const std::string number = std::to_string(n);
        if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0) {
            gone = ":" + number;
        }
    }
    const struct {
        std::string name;
        ProbeResult expected;
    } cases[] = {
        {real, ProbeResult::Accepted},
        {std::string("unix") + real + ".0", ProbeResult::Accepted},
        {silent.Name(), ProbeResult::Silent},
        {refusing.Name(), ProbeResult::Refused},
        {gone, ProbeResult::NoServer},
        {"/some/launchd/socket:0", ProbeResult::Unknown},
        {"no-number:", ProbeResult::Unknown},
        {"host.invalid:0", ProbeResult::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProbeServer(c.name.c_str(), 300), c.expected);
    }
}

// ---- a server that stops answering while the window is up ------------------------------

TEST(StoppedServer, DeleteReturnsAndTheHostGoesOn) {
    kovtest::PrivateXvfb server("/usr/share/fonts/X11/misc/");
    ASSERT_TRUE(server.Ok());
    Pipe up, down;
    ChildProcess child([&] {
        setenv("DISPLAY", server.Name().c_str(), 1);
        // Never closed: closing it would wait for the stopped server too.
        static kovtest::XClient* x = new kovtest::XClient;
        if (!x->Ok()) return 4;
        KOVSysProgressHandle handle = Window(u"Stopped", 10);
        if (handle == nullptr) return 2;
        KOVSysProgressHandlerUpdate(handle, 4);
        if (x->WaitForWindow("Stopped") == 0) return 5;
        Say(up.fds[1], 'w');
        if (!Heard(down.fds[0], 'g')) return 6;
        return KOVSysProgressHandlerDelete(&handle) == 0 ? 0 : 3;
    });
    const bool shown = Heard(up.fds[0], 'w');
    ASSERT_TRUE(shown) << "the window never came";
    kill(server.Pid(), SIGSTOP);
    Say(down.fds[1], 'g');
    const int result = child.Wait(kDeleteDeadlineMs);
    kill(server.Pid(), SIGCONT);
    EXPECT_EQ(result, 0) << "-1: Delete waited for the stopped server";
}

// ---- standard descriptors closed -------------------------------------------------------

// With 0, 1 and 2 closed, the library's descriptors (the window's connection,
// its wake descriptors) must take other numbers: the host's next open, or its
// printf, would land in them.
TEST(ClosedStandardDescriptors, StayClosedWithBothDisplays) {
    ChildProcess child([] {
        kovtest::XClient x;  // opened first, so it takes no standard number
        if (!x.Ok()) return 4;
        close(0);
        close(1);
        close(2);
        KOVSysProgressHandle console = nullptr;
        if (KOVSysProgressHandlerCreateSHW(&console, W(u"Closed").c_str(), 10) != 0) return 2;
        KOVSysProgressHandle window = Window(u"Closed descriptors", 10);
        if (window == nullptr) return 2;
        KOVSysProgressHandlerUpdate(console, 3);
        KOVSysProgressHandlerUpdate(window, 3);
        if (x.WaitForWindow("Closed descriptors") == 0) return 5;
        int taken = 0;
        for (int fd = 0; fd <= 2; ++fd) {
            if (fcntl(fd, F_GETFD) != -1) taken |= 1 << fd;
        }
        if (KOVSysProgressHandlerDelete(&window) != 0 || KOVSysProgressHandlerDelete(&console) != 0) return 3;
        return taken == 0 ? 0 : 10 + taken;
    });
    EXPECT_EQ(child.Wait(kDeleteDeadlineMs), 0) << "10 + a mask of the standard numbers the library took";
}

// ---- a forked child's own window -------------------------------------------------------

TEST(ForkedChildWindow, AppearsWhileTheParentsIsUp) {
    if (kovtest::ForkWithThreadsUnsupported()) GTEST_SKIP() << kovtest::kForkSkipReason;
    kovtest::XClient x;
    ASSERT_TRUE(x.Ok());
    KOVSysProgressHandle parent = Window(u"Parent window", 10);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(x.WaitForWindow("Parent window"), 0u);
    ChildProcess child([] {
        kovtest::XClient own;
        if (!own.Ok()) return 4;
        KOVSysProgressHandle handle = Window(u"Child window", 10);
        if (handle == nullptr) return 2;
        const bool shown = own.WaitForWindow("Child window") != 0;
        if (KOVSysProgressHandlerDelete(&handle) != 0) return 3;
        return shown ? 0 : 5;
    });
    EXPECT_EQ(child.Wait(kDeleteDeadlineMs), 0) << "5: the child's window never came";
    EXPECT_EQ(KOVSysProgressHandlerDelete(&parent), 0);
    EXPECT_TRUE(x.WaitUntilNoWindows());
}

// ---- a host with its own error handler -------------------------------------------------

std::atomic<Display*> g_hostDisplay{nullptr};
std::atomic<int> g_hostErrors{0}, g_foreignErrors{0};

int HostHandler(Display* display, XErrorEvent*) {
    if (display == g_hostDisplay.load()) {
        ++g_hostErrors;
    } else {
        ++g_foreignErrors;
    }
    return 0;
}

// A protocol error of the library's own connection, made on purpose, with
// the host's handler set after the library connected.
TEST(HostErrorHandler, NeverSeesAnErrorOfTheLibrarysConnection) {
    const kov::x11::Xlib* xlib = kov::x11::LoadXlib();
    ASSERT_NE(xlib, nullptr);
    kovtest::XClient x;
    ASSERT_TRUE(x.Ok());
    g_hostDisplay = x.display();
    g_hostErrors = 0;
    g_foreignErrors = 0;
    kov::x11::Connection first;
    ASSERT_TRUE(first.Open(*xlib, std::getenv("DISPLAY"), nullptr));
    const XErrorHandler saved = XSetErrorHandler(&HostHandler);
    {
        kov::x11::Connection second;  // opened after the host's handler came
        ASSERT_TRUE(second.Open(*xlib, std::getenv("DISPLAY"), nullptr));
        for (kov::x11::Connection* c : {&first, &second}) {
            xlib->XDestroyWindow(c->display(), 0x7FFFFFF);
            xlib->XSync(c->display(), 0);
        }
        EXPECT_EQ(first.Errors(), 1u);
        EXPECT_EQ(second.Errors(), 1u);
        XDestroyWindow(x.display(), 0x7FFFFFF);
        XSync(x.display(), False);
    }
    XSetErrorHandler(saved);
    EXPECT_EQ(g_foreignErrors.load(), 0) << "the host's handler had the library's errors";
    EXPECT_EQ(g_hostErrors.load(), 1) << "the host's own error must still reach it";
}

TEST(HostErrorHandler, GetsTheHostsErrorsAndNoneOfTheLibrarys) {
    ChildProcess child([] {
        kovtest::XClient x;
        if (!x.Ok()) return 4;
        g_hostDisplay = x.display();
        for (int round = 0; round < 8; ++round) {
            KOVSysProgressHandle handle = Window(u"Taken from the host", 1000);
            if (handle == nullptr) return 2;
            const ::Window window = x.WaitForWindow("Taken from the host");
            if (window == 0) return 5;
            // Set after the library's first window, as a host would.
            XSetErrorHandler(&HostHandler);
            std::atomic<bool> updating{true};
            kovtest::TestThread updater([&] {
                for (int i = 0; updating; ++i) {
                    KOVSysProgressHandlerUpdate(handle, i % 1000);
                    kovtest::SleepMs(1);
                }
            });
            XDestroyWindow(x.display(), window);
            XSync(x.display(), False);
            kovtest::SleepMs(50);
            updating = false;
            updater.Join();
            if (KOVSysProgressHandlerDelete(&handle) != 0) return 3;
        }
        // The host's own mistake still reaches it.
        XDestroyWindow(x.display(), 0x7FFFFFF);
        XSync(x.display(), False);
        if (g_hostErrors.load() == 0) return 6;
        return g_foreignErrors.load() == 0 ? 0 : 7;
    });
    EXPECT_EQ(child.Wait(kDeleteDeadlineMs * 2), 0) << "7: the host's handler had the library's errors";
}

}  // namespace
