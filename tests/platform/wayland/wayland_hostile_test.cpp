// SPDX-License-Identifier: MIT
// The Wayland window against compositors that misbehave (silent, hanging up
// in the first roundtrip, sending garbage or a protocol error, dropping or
// going silent with the window open) and against a small fake one that
// offers what the real ones here don't: a fractional scale and xdg-dialog.
// Every wait has a bound; none of these ends the process.
#include <gtest/gtest.h>

#include "KOVSysProgressHandler.h"
#include "platform/dialoghost/Surface.h"
#include "platform/paint/Painter.h"
#include "platform/wayland/WaylandSurface.h"

#include "support/Eventually.h"
#include "support/FakeCompositor.h"
#include "support/TestSupport.h"
#include "support/WaylandFrames.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using kovtest::Eventually;
using kovtest::FakeBehaviour;
using kovtest::FakeCompositor;
using kovtest::FakeOptions;
using kovtest::W;

namespace {

// Points the environment at a fake compositor, with no X display to fall back on.
class FakeOverride {
public:
    FakeOverride(const std::string& runtime, const std::string& socket) {
        Save("WAYLAND_DISPLAY", socket.c_str(), 0);
        Save("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        Save("DISPLAY", nullptr, 2);
    }
    ~FakeOverride() {
        for (const Saved& s : saved_) {
            if (s.had) {
                setenv(s.name, s.value.c_str(), 1);
            } else {
                unsetenv(s.name);
            }
        }
    }

private:
    struct Saved {
        const char* name = nullptr;
        std::string value;
        bool had = false;
    };
    void Save(const char* name, const char* value, int i) {
        saved_[i].name = name;
        if (const char* old = std::getenv(name)) {
            saved_[i].value = old;
            saved_[i].had = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    Saved saved_[3];
};

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The handler's bound for a display that doesn't answer (2 s), then its cut,
// with room for a loaded machine; not a measurement.
constexpr unsigned kDeleteWithinMs = 4000;

TEST(WaylandHostile, ACompositorThatNeverShowsAWindowCostsABoundedWaitAndNothingElse) {
    const struct {
        const char* what;
        FakeBehaviour behaviour;
    } cases[] = {
        {"silent after connect", FakeBehaviour::Silent},
        {"hangs up in the first roundtrip", FakeBehaviour::DropsMidRoundtrip},
        {"an event for an object never made", FakeBehaviour::GarbageEvent},
        {"an opcode the display hasn't", FakeBehaviour::GarbageOpcode},
        {"a string longer than its message", FakeBehaviour::GarbageLength},
        {"a protocol error", FakeBehaviour::ProtocolError},
    };
    const int before = OpenDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCompositor fake(c.behaviour);
        ASSERT_TRUE(fake.Ok());
        FakeOverride environment(fake.RuntimeDir(), fake.Socket());
        kovtest::Frames frames;
        KOVSysProgressHandle handle = nullptr;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, W(u"Never shown").c_str(), 100), 0);
        EXPECT_TRUE(Eventually([&] { return fake.Connected(); }, 2000)) << "the compositor was tried";
        EXPECT_EQ(KOVSysProgressHandlerUpdate(handle, 40), 0);
        kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); }, kDeleteWithinMs);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kDeleteWithinMs));
        EXPECT_EQ(frames.Commits(), 0);
        EXPECT_TRUE(Eventually([&] { return fake.HungUp(); }, 2000)) << "the connection is closed";
    }
    EXPECT_EQ(OpenDescriptors(), before) << "no descriptor is left behind";
}

// Delete while the window still waits for a silent compositor's first
// answer ends that wait at once: it doesn't sit out the connect's 1.5 s.
TEST(WaylandHostile, DeleteEndsTheWaitForASilentCompositorAtOnce) {
    FakeCompositor fake(FakeBehaviour::Silent);
    ASSERT_TRUE(fake.Ok());
    FakeOverride environment(fake.RuntimeDir(), fake.Socket());
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, W(u"Deleted while connecting").c_str(), 100), 0);
    ASSERT_TRUE(Eventually([&] { return fake.Connected(); }, 2000));
    const auto start = std::chrono::steady_clock::now();
    kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); }, kDeleteWithinMs);
    // A second of room for a loaded machine, half a second short of the connect's own bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(Eventually([&] { return fake.HungUp(); }, 2000));
}

// With 0, 1 and 2 closed, none of the window's descriptors (its socket and
// libwayland's copy, its epoll, its buffers' memory, its wake event) takes
// their numbers: the host's next open, or its printf, would land in them.
TEST(WaylandHostile, TheWindowsDescriptorsStayOffTheClosedStandardOnes) {
    FakeCompositor fake(FakeBehaviour::Compositor);
    ASSERT_TRUE(fake.Ok());
    FakeOverride environment(fake.RuntimeDir(), fake.Socket());
    int saved[3];
    for (int fd = 0; fd <= 2; ++fd) saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    for (int fd = 0; fd <= 2; ++fd) close(fd);
    // Nothing here may print or return early until they are back.
    KOVSysProgressHandle handle = nullptr;
    const std::int32_t created = KOVSysProgressHandlerCreateUIW(&handle, W(u"Closed descriptors").c_str(), 10);
    const bool shown = created == 0 && Eventually([&] { return fake.Commits() > 0; }, 3 * kovtest::kPatienceMs);
    if (shown) KOVSysProgressHandlerUpdate(handle, 3);
    int taken = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) taken |= 1 << fd;
    }
    const std::int32_t deleted = KOVSysProgressHandlerDelete(&handle);
    for (int fd = 0; fd <= 2; ++fd) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    EXPECT_EQ(created, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(taken, 0) << "a mask of the standard numbers the window took";
    EXPECT_EQ(deleted, 0);
}

// A window that opened, and then its compositor misbehaves: it ends (the
// dialog has WM_CLOSE), the count goes on, and Delete returns in time.
TEST(WaylandHostile, ACompositorThatBreaksDownWithTheWindowOpenNeverHoldsDelete) {
    const struct {
        const char* what;
        void (*breakDown)(FakeCompositor&);
        bool ends;  // the window ends by itself
    } cases[] = {
        {"garbage", [](FakeCompositor& f) { f.SendGarbage(); }, true},
        {"the connection dropped", [](FakeCompositor& f) { f.Drop(); }, true},
        {"silent from now on", [](FakeCompositor& f) { f.GoSilent(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCompositor fake(FakeBehaviour::Compositor);
        ASSERT_TRUE(fake.Ok());
        FakeOverride environment(fake.RuntimeDir(), fake.Socket());
        kovtest::Frames frames;
        KOVSysProgressHandle handle = nullptr;
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, W(u"Broken down").c_str(), 100), 0);
        ASSERT_TRUE(Eventually([&] { return fake.Commits() > 0; }, 3 * kovtest::kPatienceMs));
        c.breakDown(fake);
        if (c.ends) {
            // The window's thread went on: the fake sees its hang-up.
            EXPECT_TRUE(Eventually([&] { return fake.HungUp(); }, 3000));
        }
        EXPECT_EQ(KOVSysProgressHandlerUpdate(handle, 60), 0);
        kovtest::SleepMs(50);
        kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); }, kDeleteWithinMs);
    }
}

std::uint32_t Rgb(kov::paint::Colour c) {
    const kov::paint::Rgb& v = kov::paint::kColours[c];
    return (static_cast<std::uint32_t>(v.r) << 16) | (static_cast<std::uint32_t>(v.g) << 8) | v.b;
}

int CountOf(const FakeCompositor::Shown& s, std::uint32_t colour) {
    int n = 0;
    for (std::uint32_t p : s.pixels) n += (p & 0xFFFFFFu) == colour;
    return n;
}

// What the compositor maps is what the window drew; at a fractional 1.5 the
// buffer is 1.5 times the window at 1, and the viewport shows it at the size at 1.
TEST(WaylandFake, AtAFractionalScaleTheBufferIsOneAndAHalfTimesTheWindowAndTheViewportShowsItAtItsSize) {
    FakeCompositor::Shown at[2];
    std::vector<std::string> requests;
    for (const int scale120 : {120, 180}) {
        SCOPED_TRACE(scale120);
        FakeCompositor fake(FakeBehaviour::Compositor, FakeOptions{scale120, true});
        ASSERT_TRUE(fake.Ok());
        FakeOverride environment(fake.RuntimeDir(), fake.Socket());
        kovtest::Frames frames;
        KOVSysProgressHandle handle = nullptr;
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, W(u"Scaled").c_str(), 100), 0);
        ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 49), 0);
        const std::uint32_t fill = Rgb(kov::paint::kBarFill);
        FakeCompositor::Shown s;
        ASSERT_TRUE(Eventually([&] {
            s = fake.LastShown();
            return CountOf(s, fill) > 0;
        }, 3 * kovtest::kPatienceMs));
        // The compositor's pixels are the window's own.
        const kovtest::Frame mine = frames.Last();
        EXPECT_EQ(s.width, mine.width);
        EXPECT_EQ(s.height, mine.height);
        EXPECT_GT(CountOf(s, Rgb(kov::paint::kFace)), s.width * s.height / 2);
        EXPECT_EQ(s.bufferScale, 1);
        EXPECT_EQ(mine.commit.scale120, scale120);
        at[scale120 == 180] = s;
        requests = fake.Requests();
        kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    }
    EXPECT_NEAR(at[1].width, 1.5 * at[0].width, 0.02 * 1.5 * at[0].width);
    EXPECT_NEAR(at[1].height, 1.5 * at[0].height, 0.02 * 1.5 * at[0].height);
    // Shown at the size of the window at 1, as far as the layout's rounding at 1.5 allows.
    EXPECT_NEAR(at[1].destinationWidth, at[0].width, 0.02 * at[0].width);
    EXPECT_NEAR(at[1].destinationHeight, at[0].height, 0.02 * at[0].height);
    EXPECT_EQ(at[1].destinationWidth, (at[1].width * 120 + 90) / 180) << "the buffer's size over the scale";

    // What the last run asked for: its title, its app id, a fixed size, modal, sealed memory.
    const auto asked = [&](const std::string& line) {
        for (const std::string& r : requests) {
            if (r == line) return true;
        }
        return false;
    };
    const std::string size = std::to_string(at[1].destinationWidth) + "x" + std::to_string(at[1].destinationHeight);
    EXPECT_TRUE(asked("xdg_toplevel.set_title Scaled"));
    EXPECT_TRUE(asked(std::string("xdg_toplevel.set_app_id ") + program_invocation_short_name));
    EXPECT_TRUE(asked("xdg_toplevel.set_min_size " + size));
    EXPECT_TRUE(asked("xdg_toplevel.set_max_size " + size));
    EXPECT_TRUE(asked("xdg_wm_dialog_v1.get_xdg_dialog of the toplevel"));
    EXPECT_TRUE(asked("xdg_dialog_v1.set_modal"));
    EXPECT_TRUE(asked("wl_shm.create_pool sealed=1"));
    EXPECT_TRUE(asked("wl_shm_pool.create_buffer " + std::to_string(at[1].width) + "x" + std::to_string(at[1].height) +
                      " format 1"));
}

// A count damages the controls it changed, not the window; a scale that
// changes (the window on another output) lays the window out again.
TEST(WaylandFake, ACountDamagesWhatChangedAndANewScaleLaysTheWindowOutAgain) {
    FakeCompositor fake(FakeBehaviour::Compositor, FakeOptions{120, true});
    ASSERT_TRUE(fake.Ok());
    FakeOverride environment(fake.RuntimeDir(), fake.Socket());
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, W(u"Moving").c_str(), 100), 0);
    const std::uint32_t fill = Rgb(kov::paint::kBarFill);
    FakeCompositor::Shown at1;
    ASSERT_TRUE(Eventually([&] {
        at1 = fake.LastShown();
        return at1.width > 0;
    }, 3 * kovtest::kPatienceMs));
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 49), 0);
    // A commit after the first, whole one: the bar at half.
    const int first = CountOf(at1, fill);
    FakeCompositor::Shown counted;
    ASSERT_TRUE(Eventually([&] {
        counted = fake.LastShown();
        return CountOf(counted, fill) > 3 * first + 10;
    }));
    EXPECT_GT(counted.damagedPixels, 0);
    EXPECT_LT(counted.damagedPixels, counted.width * counted.height / 2) << "the bar and the status line, not all";

    const struct {
        int scale120;
        double times;
        int bufferScale;
    } scales[] = {{180, 1.5, 1}, {240, 2.0, 2}, {120, 1.0, 1}};
    for (const auto& s : scales) {
        SCOPED_TRACE(s.scale120);
        fake.Rescale(s.scale120);
        FakeCompositor::Shown now;
        EXPECT_TRUE(Eventually([&] {
            now = fake.LastShown();
            return std::abs(now.width - s.times * at1.width) <= 0.02 * s.times * at1.width &&
                   now.bufferScale == s.bufferScale && CountOf(now, fill) > 0;
        })) << now.width << "x" << now.height << " at " << now.bufferScale;
        EXPECT_NEAR(now.height, s.times * at1.height, 0.02 * s.times * at1.height);
    }
    kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
}

// Where the compositor draws no frame: over the window the pointer is an arrow
// of the window's own, and a press anywhere moves the window.
TEST(WaylandFake, OverItsOwnFrameThePointerIsAnArrowAndAPressMovesTheWindow) {
    FakeCompositor fake(FakeBehaviour::Compositor);
    ASSERT_TRUE(fake.Ok());
    FakeOverride environment(fake.RuntimeDir(), fake.Socket());
    kovtest::Frames frames;
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, W(u"Dragged").c_str(), 100), 0);
    ASSERT_TRUE(Eventually([&] { return fake.Commits() > 0; }, 3 * kovtest::kPatienceMs));
    EXPECT_EQ(frames.Last().commit.decoration, kov::wayland::Decoration::Own) << "no xdg-decoration offered";
    ASSERT_TRUE(fake.Asked("wl_seat.get_pointer"));
    fake.PointAndPress();
    EXPECT_TRUE(Eventually([&] { return fake.Asked("xdg_toplevel.move with the seat"); }));
    EXPECT_TRUE(fake.Asked("wl_pointer.set_cursor a surface hotspot 0,0"));
    EXPECT_TRUE(fake.Asked("wl_shm_pool.create_buffer 16x16 format 0")) << "an arrow with alpha";
    EXPECT_TRUE(fake.Asked("wl_surface.commit of another surface with a buffer"));
    kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
}

TEST(WaylandFake, TheCompositorsCloseEndsTheWindowAndTheCountGoesOn) {
    FakeCompositor fake(FakeBehaviour::Compositor);
    ASSERT_TRUE(fake.Ok());
    FakeOverride environment(fake.RuntimeDir(), fake.Socket());
    kovtest::Frames frames;
    KOVSysProgressHandle handle = nullptr;
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, W(u"Closed").c_str(), 100), 0);
    ASSERT_TRUE(Eventually([&] { return fake.Commits() > 0; }, 3 * kovtest::kPatienceMs));
    fake.CloseToplevel();
    EXPECT_TRUE(Eventually([&] { return fake.HungUp(); }, 3000)) << "the window went, and its connection";
    EXPECT_EQ(KOVSysProgressHandlerUpdate(handle, 50), 0);
    kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
}

// A process that has no compositor named never loads libwayland. Run in a
// child of its own, whose library list this binary's other tests haven't touched.
TEST(WaylandChoice, WithNoCompositorNamedLibwaylandIsNeverLoaded) {
    if (std::getenv("KOVSYS_WAYLAND_CHILD") != nullptr) {
        char empty[] = "/tmp/kovsys-no-wayland-XXXXXX";
        ASSERT_NE(mkdtemp(empty), nullptr);
        unsetenv("WAYLAND_DISPLAY");
        setenv("XDG_RUNTIME_DIR", empty, 1);  // no wayland-0 in it
        unsetenv("DISPLAY");
        KOVSysProgressHandle handle = nullptr;
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, W(u"Nowhere").c_str(), 10), 0);
        kovtest::SleepMs(100);
        EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0);
        rmdir(empty);
        EXPECT_EQ(dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("KOVSYS_WAYLAND_CHILD", "1", 1);
        // The binary itself, also when valgrind runs it (its /proc/self/exe is valgrind's).
        execl(program_invocation_name, program_invocation_name, "--gtest_filter=WaylandChoice.*", "--gtest_brief=1",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_TRUE(Eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, 3 * kovtest::kPatienceMs));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
