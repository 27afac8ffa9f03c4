// SPDX-License-Identifier: MIT
// The progress window with X servers that break, stall, crawl, lie or stop,
// and in hosts that close their standard descriptors, fork, unload the
// library or set their own Xlib handlers. Each host whose end is in question
// runs in a child process of the test, and every wait on it is bounded.
// Only the exports and the presenter's entry points are used, so that the
// same tests can be built against an older library. Runs under a private
// Xvfb (scripts/with-xvfb).
#include <gtest/gtest.h>

#include "KOVSysProgressHandler.h"
#include "platform/Environment.h"
#include "platform/WindowContext.h"
#include "platform/dialoghost/Surface.h"
#include "platform/x11/X11Surface.h"

#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/FakeXServer.h"
#include "support/PrivateXvfb.h"
#include "support/TestSupport.h"
#include "support/XClient.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using kovtest::ChildProcess;
using kovtest::FakeXServer;
using kovtest::W;
using Kind = FakeXServer::Kind;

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

const char* RealDisplay() {
    const char* real = std::getenv("DISPLAY");
    return real != nullptr ? real : "";
}

// The progress window's template as the presenter sees it: a status line,
// a bar and a message box.
struct TestWindow {
    const std::u16string caption = u"Hostile window";
    const std::u16string status = u"  1 % (10/0)", message = u"message";
    kov::dialoghost::SurfaceControl controls[3];
    kov::dialoghost::SurfaceWindow view;

    TestWindow() {
        using kov::dialoghost::ControlKind;
        controls[0] = {1, ControlKind::Static, WS_VISIBLE, 0, 7, 5, 234, 13, status.data(), status.size(), 0};
        controls[1] = {2, ControlKind::ProgressBar, WS_VISIBLE, 0, 7, 19, 234, 9, nullptr, 0, 1};
        controls[2] = {3, ControlKind::Edit, WS_VISIBLE | ES_READONLY | ES_MULTILINE, WS_EX_CLIENTEDGE, 7, 35, 234, 37,
                       message.data(), message.size(), 0};
        view = {caption.data(), caption.size(), 0, 249, 79, 8, nullptr, 0, controls, 3};
    }
};

// The environment a window on `display` reads, captured as the host's is.
std::unique_ptr<kov::Environment> EnvironmentOn(const std::string& display) {
    kovtest::DisplayOverride set(display);
    auto environment = std::make_unique<kov::Environment>();
    if (!environment->Capture()) return nullptr;
    return environment;
}

// Opens the presenter on each display at once, each on a thread of its own
// with no handler around it: no cut, no Delete. True once every one has
// returned by itself (with no window); a presenter still waiting on its
// server ends the test binary at the watchdog.
bool EachGivesUpByItself(const std::vector<std::string>& displays) {
    struct Run {
        std::unique_ptr<kov::Environment> environment;
        std::atomic<int> result{-1};  // 0 no window, 1 a window
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const std::string& d : displays) {
        runs.push_back(std::make_unique<Run>());
        runs.back()->environment = EnvironmentOn(d);
        if (!runs.back()->environment) return false;
    }
    const TestWindow window;
    {
        std::vector<std::unique_ptr<kovtest::TestThread>> threads;
        for (auto& run : runs) {
            Run* r = run.get();
            threads.push_back(std::make_unique<kovtest::TestThread>([r, &window] {
                const kov::WindowContext context{r->environment.get(), nullptr};
                const kov::WindowContextScope scope(context);
                r->result = kov::x11::OpenSurface(window.view) ? 1 : 0;
            }));
        }
        kovtest::MustHappen("every presenter's end without a handler", [&] {
            for (auto& run : runs) {
                if (run->result.load() < 0) return false;
            }
            return true;
        }, 20000);
    }
    bool none = true;
    for (auto& run : runs) none = none && run->result.load() == 0;
    return none;
}

// ---- servers that break while the library connects, or never answer -------------------

const Kind kHandshakeFaults[] = {
    Kind::Silent,           Kind::NeedsAuthorisation, Kind::FirstByteOnly,          Kind::TruncatedSetup,
    Kind::FailedLongLength, Kind::AuthenticateLongLength, Kind::OtherByteOrder,     Kind::SlowSetup,
    Kind::SilentAfterSetup, Kind::CloseAfterSetup,    Kind::CloseMidReply,
};

// The presenter alone: whatever the server does during the handshake and
// the first round trip, it returns by itself, no window, within its bound.
TEST(HostileServer, ThePresenterGivesUpByItselfAtEveryPointOfTheHandshake) {
    std::vector<std::unique_ptr<FakeXServer>> servers;
    std::vector<std::string> names;
    for (const Kind kind : kHandshakeFaults) {
        servers.push_back(std::make_unique<FakeXServer>(kind, RealDisplay()));
        ASSERT_TRUE(servers.back()->Ok());
        names.push_back(servers.back()->Name());
    }
    EXPECT_TRUE(EachGivesUpByItself(names)) << "a presenter opened a window on a broken server";
}

// The same through the exports, in hosts of their own: Delete returns, the
// host goes on, and the library prints nothing of the server's refusals. A
// reply whose header has come and whose body never does holds libxcb inside
// its read; Delete's cut is what ends that one.
TEST(HostileServer, DeleteReturnsAndTheHostGoesOnWhateverTheServerDoes) {
    std::vector<Kind> kinds(std::begin(kHandshakeFaults), std::end(kHandshakeFaults));
    kinds.push_back(Kind::StallInsideReply);
    std::vector<std::unique_ptr<FakeXServer>> servers;
    for (const Kind kind : kinds) {
        servers.push_back(std::make_unique<FakeXServer>(kind, RealDisplay()));
        ASSERT_TRUE(servers.back()->Ok());
    }
    // On this stack, so that nothing a child copies is an allocation made
    // but not yet kept when it forks (valgrind counts that as lost there).
    constexpr std::size_t kMostHosts = 16;
    ASSERT_LE(kinds.size(), kMostHosts);
    Pipe errors[kMostHosts];
    std::optional<ChildProcess> hosts[kMostHosts];
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const int errorsFd = errors[i].fds[1];
        const std::string name = servers[i]->Name();
        hosts[i].emplace([errorsFd, name] {
            dup2(errorsFd, 2);
            return WindowHostOn(name);
        });
        Pipe::Close(errors[i].fds[1]);
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE("fake server " + std::to_string(static_cast<int>(kinds[i])));
        const int result = hosts[i]->Wait(kDeleteDeadlineMs);
        const std::string said = kovtest::ReadAll(errors[i].fds[0], 2000);
        EXPECT_EQ(result, 0) << "1: libX11 ended the host; -1: it was still held\n" << said;
        EXPECT_EQ(said.find(FakeXServer::kRefusal), std::string::npos) << "the library wrote on the host's stderr";
    }
}

// DISPLAY's protocol forms and TCP displays are bounded like the local socket.
TEST(HostileServer, UnixAndTcpFormsAndASilentTcpDisplayAreBoundedToo) {
    FakeXServer silent(Kind::Silent, RealDisplay(), true);
    FakeXServer afterSetup(Kind::SilentAfterSetup, RealDisplay());
    ASSERT_TRUE(silent.Ok() && afterSetup.Ok());
    const std::string tcp = "127.0.0.1:" + std::to_string(silent.Number());
    const std::vector<std::string> names = {"unix/" + silent.Name(), "unix/" + afterSetup.Name(), tcp, "tcp/" + tcp};
    EXPECT_TRUE(EachGivesUpByItself(names));
    ChildProcess child([&] { return WindowHostOn("tcp/" + tcp); });
    EXPECT_EQ(child.Wait(kDeleteDeadlineMs), 0) << "-1: Delete waited on the silent TCP display";
}

// ---- no growth -------------------------------------------------------------------------

long ResidentKilobytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    long pages = 0, resident = 0;
    const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n - 1;
}

// What the process holds: the live heap under AddressSanitizer (its RSS is
// its own), else the resident set.
long HeldKilobytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return ResidentKilobytes();
#endif
}

using kovtest::UnderValgrind;

// Presenters opened on `display` one after another, on this thread; with
// `show`, each window is shown and served once before it goes.
void Cycles(const std::string& display, int n, bool show) {
    const std::unique_ptr<kov::Environment> environment = EnvironmentOn(display);
    ASSERT_TRUE(environment);
    const kov::WindowContext context{environment.get(), nullptr};
    const kov::WindowContextScope scope(context);
    const TestWindow window;
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<kov::dialoghost::Surface> surface = kov::x11::OpenSurface(window.view);
        ASSERT_EQ(surface != nullptr, show) << "cycle " << i << " on " << display;
        if (!surface) continue;
        surface->Show();
        kov::dialoghost::SurfaceInput input{};
        surface->NextInput(true, input);
    }
}

// Connections dropped at every point of the handshake leave the process's
// memory and descriptors where ordinary windows leave them.
TEST(ConnectionDrops, LeaveMemoryAndDescriptorsWhereOrdinaryWindowsLeaveThem) {
    const int perPoint = UnderValgrind() ? 25 : 250;
    const int ordinary = UnderValgrind() ? 20 : 200;
    const Kind points[] = {Kind::CloseAtConnect, Kind::CloseMidSetup, Kind::CloseAfterSetup, Kind::CloseMidReply};
    std::vector<std::unique_ptr<FakeXServer>> servers;
    for (const Kind kind : points) {
        servers.push_back(std::make_unique<FakeXServer>(kind, RealDisplay()));
        ASSERT_TRUE(servers.back()->Ok());
    }
    // What stays for the process (libxcb, caches, the allocator's pools)
    // comes with the first few of each.
    Cycles(RealDisplay(), 10, true);
    for (const auto& s : servers) Cycles(s->Name(), 10, false);

    const int descriptors = OpenDescriptors();
    const long beforeOrdinary = HeldKilobytes();
    Cycles(RealDisplay(), ordinary, true);
    const long ordinaryGrowth = HeldKilobytes() - beforeOrdinary;
    EXPECT_EQ(OpenDescriptors(), descriptors) << "after " << ordinary << " ordinary windows";

    const long beforeDrops = HeldKilobytes();
    for (const auto& s : servers) {
        // As many connections at each point: one that closes at once is tried again.
        const int accepted = s->Accepted();
        while (s->Accepted() - accepted < perPoint) Cycles(s->Name(), 1, false);
    }
    const long dropGrowth = HeldKilobytes() - beforeDrops;
    EXPECT_EQ(OpenDescriptors(), descriptors) << "after " << 4 * perPoint << " dropped connections";
    RecordProperty("ordinary_growth_kb", std::to_string(ordinaryGrowth));
    RecordProperty("drop_growth_kb", std::to_string(dropGrowth));
    if (UnderValgrind()) return;  // its own allocator; memcheck finds leaks itself
    // The allocator's own noise: a page or two of arenas either way.
    constexpr long kSlackKb = 256;
    EXPECT_LE(dropGrowth, (ordinaryGrowth > 0 ? ordinaryGrowth : 0) + kSlackKb)
        << 4 * perPoint << " drops grew " << dropGrowth << " kB; " << ordinary << " windows grew " << ordinaryGrowth
        << " kB";
}

// Windows through the exports one after another: each is shown, Delete
// takes it off the screen, and the process keeps no descriptor of any.
TEST(WindowCycles, SixHundredLeaveNoWindowAndNoDescriptor) {
    kovtest::XClient x;
    ASSERT_TRUE(x.Ok());
    const int cycles = UnderValgrind() ? 60 : 600;
    const int descriptors = OpenDescriptors();
    for (int i = 0; i < cycles; ++i) {
        KOVSysProgressHandle handle = Window(u"Cycle", 100);
        ASSERT_NE(handle, nullptr) << "cycle " << i;
        KOVSysProgressHandlerUpdate(handle, i % 100);
        ASSERT_NE(x.WaitForWindow("Cycle"), 0u) << "cycle " << i;
        kovtest::ReturnsWithin("Delete", [&] { ASSERT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    }
    EXPECT_TRUE(x.WaitUntilNoWindows());
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// ---- a host's own Xlib -----------------------------------------------------------------

std::atomic<bool> g_hostHandlerCalled{false};
int HostIOHandler(Display*) {
    g_hostHandlerCalled = true;
    _exit(9);
}

// A host that sets its own I/O error handler again and again, in a thread
// in its own Xlib loop, while the library's connections drop as they
// connect: the library never reaches the host's handler, nor ends the host.
TEST(HostXlib, AnIOHandlerSetWhileTheLibraryConnectsAndDropsIsNeverCalled) {
    FakeXServer afterSetup(Kind::CloseAfterSetup, RealDisplay());
    FakeXServer midReply(Kind::CloseMidReply, RealDisplay());
    ASSERT_TRUE(afterSetup.Ok() && midReply.Ok());
    ChildProcess child([&] {
        Display* own = XOpenDisplay(RealDisplay());
        if (own == nullptr) return 4;
        std::atomic<bool> going{true};
        kovtest::TestThread host([&] {
            while (going) {
                XSetIOErrorHandler(&HostIOHandler);
                while (XPending(own) > 0) {
                    XEvent event;
                    XNextEvent(own, &event);
                }
                XNoOp(own);
                XFlush(own);
                kovtest::SleepMs(1);
            }
        });
        // Each window's connection is made and dropped before its Delete.
        int failures = 0;
        for (int i = 0; i < 150; ++i) {
            const FakeXServer& server = i % 2 == 0 ? afterSetup : midReply;
            const int accepted = server.Accepted();
            setenv("DISPLAY", server.Name().c_str(), 1);
            KOVSysProgressHandle handle = Window(u"Dropped", 10);
            if (handle == nullptr) return 2;
            failures += !kovtest::Eventually([&] { return server.Accepted() > accepted; });
            kovtest::SleepMs(2);
            failures += KOVSysProgressHandlerDelete(&handle) != 0;
        }
        going = false;
        host.Join();
        XCloseDisplay(own);
        return failures == 0 && !g_hostHandlerCalled ? 0 : 5;
    });
    EXPECT_EQ(child.Wait(60000), 0) << "9: the host's handler had the library's loss; 1: libX11 ended the host";
}

std::atomic<int> g_hostErrors{0}, g_foreignErrors{0};
std::atomic<Display*> g_hostDisplay{nullptr};
int HostHandler(Display* display, XErrorEvent*) {
    ++(display == g_hostDisplay.load() ? g_hostErrors : g_foreignErrors);
    return 0;
}

// A host that loads the library, shows one window, unloads it, and then
// makes an X error of its own: its own handler has it.
TEST(HostXlib, AHostsOwnXErrorAfterTheLibraryIsUnloadedReachesItsHandler) {
    const char* library = std::getenv("KOVSYS_LIBRARY") != nullptr ? std::getenv("KOVSYS_LIBRARY") : KOVSYS_LIBRARY;
    ChildProcess child([&] {
        kovtest::XClient x;
        if (!x.Ok()) return 4;
        g_hostDisplay = x.display();
        XSetErrorHandler(&HostHandler);
        void* so = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) return 6;
        using Create = std::int32_t (*)(KOVSysProgressHandle*, const KOVSysWideChar*, std::int32_t);
        using Delete = std::int32_t (*)(KOVSysProgressHandle*);
        auto create = reinterpret_cast<Create>(dlsym(so, "KOVSysProgressHandlerCreateUIW"));
        auto destroy = reinterpret_cast<Delete>(dlsym(so, "KOVSysProgressHandlerDelete"));
        if (create == nullptr || destroy == nullptr) return 6;
        KOVSysProgressHandle handle = nullptr;
        if (create(&handle, W(u"Unloaded").c_str(), 10) != 0) return 2;
        if (x.WaitForWindow("Unloaded") == 0) return 5;
        if (destroy(&handle) != 0) return 3;
        dlclose(so);
        XDestroyWindow(x.display(), 0x7FFFFFF);
        XSync(x.display(), False);
        return g_hostErrors == 1 && g_foreignErrors == 0 ? 0 : 7;
    });
    EXPECT_EQ(child.Wait(kDeleteDeadlineMs), 0) << "139: SIGSEGV in the unloaded library's handler";
}

// Set after the library's first window, as a host would: the host's own
// errors reach it, and none of the library's (its window destroyed under it).
TEST(HostXlib, AnErrorHandlerGetsTheHostsErrorsAndNoneOfTheLibrarys) {
    ChildProcess child([] {
        kovtest::XClient x;
        if (!x.Ok()) return 4;
        g_hostDisplay = x.display();
        for (int round = 0; round < 8; ++round) {
            KOVSysProgressHandle handle = Window(u"Taken from the host", 1000);
            if (handle == nullptr) return 2;
            const ::Window window = x.WaitForWindow("Taken from the host");
            if (window == 0) return 5;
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
        XDestroyWindow(x.display(), 0x7FFFFFF);
        XSync(x.display(), False);
        if (g_hostErrors.load() == 0) return 6;
        return g_foreignErrors.load() == 0 ? 0 : 7;
    });
    EXPECT_EQ(child.Wait(kDeleteDeadlineMs * 2), 0) << "7: the host's handler had the library's errors";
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

}  // namespace
