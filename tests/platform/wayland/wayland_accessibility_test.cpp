// SPDX-License-Identifier: MIT
// The Wayland window as a screen reader sees it: the same tree as on X11, on
// the accessibility bus that the session bus's org.a11y.Bus names (there is
// no root window to publish it), read by the X11 tests' reader. Runs under
// tests/platform/x11/with-atspi.sh, with a sway of its own and no X display.
#include <gtest/gtest.h>

#include "KOVSysProgressHandler.h"

#include "support/AtspiReader.h"
#include "support/Eventually.h"
#include "support/PrivateCompositor.h"
#include "support/TestSupport.h"
#include "support/WaylandFrames.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace kovtest::atspi;
using kovtest::CompositorKind;
using kovtest::CompositorOverride;
using kovtest::PrivateCompositor;

namespace {

PrivateCompositor& Sway() {
    static PrivateCompositor sway(CompositorKind::Sway);
    return sway;
}

// Draws no decorations for its clients, and here shows them at twice the size.
PrivateCompositor& WestonAt2() {
    static PrivateCompositor weston(CompositorKind::Weston, kovtest::CompositorOptions{2, false});
    return weston;
}

class WaylandAccessibility : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("KOVSYS_ATSPI_ADDRESS"), nullptr) << "run this under tests/platform/x11/with-atspi.sh";
        ASSERT_TRUE(Sway().Ok());
        override_ = std::make_unique<CompositorOverride>(Sway());
    }
    void TearDown() override {
        if (handle != nullptr) kovtest::ReturnsWithin("Delete", [this] { KOVSysProgressHandlerDelete(&handle); });
    }
    bool Active() {
        const std::vector<Seen> tree = Tree(self);
        return tree.size() >= 2 && tree[1].Has(kStateActive);
    }
    KOVSysProgressHandle handle = nullptr;
    kovtest::Frames frames;
    const std::string self = program_invocation_short_name;

private:
    std::unique_ptr<CompositorOverride> override_;
};

TEST_F(WaylandAccessibility, AScreenReaderReadsTheSameTreeAndFollowsTheCount) {
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Copying files").c_str(), 100), 0);
    ASSERT_TRUE(frames.WaitForCommits(1)) << "a Wayland window, not an X one";
    std::vector<Seen> tree;
    ASSERT_TRUE(BarReads(self, "1.0", tree)) << "registered through the session bus's org.a11y.Bus";
    KOVSysProgressHandlerUpdate(handle, 33);
    EXPECT_TRUE(BarReads(self, "34.0", tree)) << "the bar's value follows the count";
    ASSERT_EQ(tree.size(), 5u);
    EXPECT_EQ(tree[0].role, kRoleApplication);
    EXPECT_EQ(tree[0].name, self);
    EXPECT_EQ(tree[1].role, kRoleDialog);
    EXPECT_EQ(tree[1].name, "Copying files");
    EXPECT_TRUE(tree[1].Has(kStateShowing));
    EXPECT_EQ(tree[1].children, 3);
    ExpectTheControlsAt33Of100(tree);
    kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return !Registered(self); })) << "gone from the desktop";
}

// The frame's "active" is the toplevel's activated state: it goes when
// another window takes the keyboard, and comes back after it.
TEST_F(WaylandAccessibility, TheFrameIsActiveWhileTheCompositorActivatesTheWindow) {
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"In front").c_str(), 10), 0);
    ASSERT_TRUE(frames.WaitForCommits(1));
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return Active(); })) << "sway activates a new window";

    // Another process's window (the demo's), which sway activates in turn.
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        execl(KOVSYS_DEMO, KOVSYS_DEMO, "--dialog", "--total", "1000", "--delay", "100", "--title", "Another",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return !Active(); })) << "another window has the keyboard";
    kill(other, SIGTERM);
    waitpid(other, nullptr, 0);
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return Active(); })) << "the focus is back";
    EXPECT_TRUE(kovtest::Eventually([&] { return frames.Last().commit.active; })) << "the commit after it knows it too";
    kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
}

// Wayland tells no client where its window is: the extents are the
// surface's own, in logical pixels from its top-left corner, whatever the
// output's scale and whether the compositor decorates the window (sway) or
// the window draws its own frame (weston).
TEST_F(WaylandAccessibility, TheExtentsAreTheSurfacesOwnInLogicalPixels) {
    for (PrivateCompositor* compositor : {&Sway(), &WestonAt2()}) {
        SCOPED_TRACE(compositor->Kind() == CompositorKind::Sway ? "sway" : "weston at scale 2");
        ASSERT_TRUE(compositor->Ok());
        const CompositorOverride here(*compositor);
        kovtest::Frames seen;
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Placed").c_str(), 100), 0);
        ASSERT_TRUE(seen.WaitForCommits(1));
        std::vector<Place> places;
        ASSERT_TRUE(Within(kReaderPatienceMs, [&] {
            places = Places(self);
            return places.size() == 5 && places[1].placed;
        }));
        const kov::wayland::Commit last = seen.Last().commit;
        const int scale = last.scale120 / 120;
        const Place& dialog = places[1];
        EXPECT_EQ(dialog.role, kRoleDialog);
        EXPECT_EQ(dialog.window.left, 0);
        EXPECT_EQ(dialog.window.top, 0);
        EXPECT_EQ(dialog.window.width, last.logicalWidth);
        EXPECT_EQ(dialog.window.height, last.logicalHeight);
        EXPECT_EQ(dialog.screen.left, 0) << "no screen position to tell";
        EXPECT_EQ(dialog.screen.width, dialog.window.width);
        for (std::size_t i = 2; i < places.size(); ++i) {
            const Place& c = places[i];
            SCOPED_TRACE(c.role);
            EXPECT_EQ(c.screen.left, c.window.left);
            EXPECT_EQ(c.screen.top, c.window.top);
            EXPECT_GE(c.window.left, last.contentLeft / scale) << "inside the frame the window draws";
            EXPECT_GE(c.window.top, last.contentTop / scale);
            EXPECT_LE(c.window.left + c.window.width, last.logicalWidth);
            EXPECT_LE(c.window.top + c.window.height, last.logicalHeight);
            EXPECT_TRUE(c.containsCentre);
        }
        kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    }
}

}  // namespace
