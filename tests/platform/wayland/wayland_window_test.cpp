// SPDX-License-Identifier: MIT
// The progress window on real compositors, each of this binary's own and
// started once for it: weston (which draws no decorations: the window's own
// frame) and sway (which draws them), headless, at scales 1 and 2. What the
// window hands the compositor is read back from the buffer it attached;
// what the compositor made of it, from the compositor (weston's scene graph,
// swaymsg's tree). Keys come from wtype, through sway's virtual keyboard.
#include <gtest/gtest.h>

#include "KOVSysProgressHandler.h"
#include "dialog/ProgressDialog.h"
#include "platform/Services.h"
#include "platform/dialoghost/DialogHost.h"
#include "platform/paint/Painter.h"
#include "platform/wayland/WaylandSurface.h"

#include "support/Eventually.h"
#include "support/PrivateCompositor.h"
#include "support/RecordedModal.h"
#include "support/TestSupport.h"
#include "support/WaylandFrames.h"
#include "support/WindowScenarios.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

using kovtest::CompositorKind;
using kovtest::CompositorOverride;
using kovtest::Eventually;
using kovtest::Frames;
using kovtest::PrivateCompositor;
using kovtest::W;
using kov::wayland::Decoration;

namespace {

// One of each for the whole binary: a compositor's start is the cost here.
PrivateCompositor& Shared(CompositorKind kind, int scale) {
    static std::unique_ptr<PrivateCompositor> compositors[2][3];
    std::unique_ptr<PrivateCompositor>& c = compositors[kind == CompositorKind::Sway][scale];
    if (!c) c = std::make_unique<PrivateCompositor>(kind, kovtest::CompositorOptions{scale, false});
    return *c;
}

std::uint32_t Rgb(kov::paint::Colour c) {
    const kov::paint::Rgb& v = kov::paint::kColours[c];
    return (static_cast<std::uint32_t>(v.r) << 16) | (static_cast<std::uint32_t>(v.g) << 8) | v.b;
}

const std::string kSelf = program_invocation_short_name;

class WaylandWindow : public ::testing::Test {
protected:
    void TearDown() override {
        if (handle != nullptr) kovtest::ReturnsWithin("Delete", [this] { KOVSysProgressHandlerDelete(&handle); });
    }
    // Opens the window on `on` and waits for a committed frame that shows `count`.
    bool Open(const PrivateCompositor& on, const char16_t* title, std::int32_t total) {
        override_ = std::make_unique<CompositorOverride>(on);
        frames.Clear();
        if (KOVSysProgressHandlerCreateUIW(&handle, W(title).c_str(), total) != 0) return false;
        return frames.WaitForCommits(1);
    }
    void Delete() {
        kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    }

    KOVSysProgressHandle handle = nullptr;
    Frames frames;

private:
    std::unique_ptr<CompositorOverride> override_;
};

// The template's window at 96 dots per inch, without any frame: what the
// scaled windows are measured against.
struct Size {
    int width = 0, height = 0;
};
Size g_at96;

TEST_F(WaylandWindow, OnWestonItDrawsItsOwnFrameAroundThePaintedTemplate) {
    PrivateCompositor& weston = Shared(CompositorKind::Weston, 1);
    ASSERT_TRUE(weston.Ok());
    ASSERT_TRUE(Open(weston, u"Copying files", 100));
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 49), 0);
    // The bar shows half, once the updater has sent it.
    const std::uint32_t fill = Rgb(kov::paint::kBarFill);
    kovtest::Frame f;
    ASSERT_TRUE(Eventually([&] {
        f = frames.Last();
        const kovtest::Box bar = f.BoxOf(fill);
        return !bar.Empty() && f.Count(fill) > 0 && bar.width > 0;
    }));
    EXPECT_EQ(f.commit.decoration, Decoration::Own) << "weston offers no xdg-decoration";
    EXPECT_EQ(f.commit.bufferScale, 1);
    EXPECT_EQ(f.commit.scale120, 120);
    EXPECT_EQ(f.commit.logicalWidth, f.width);
    EXPECT_EQ(f.commit.logicalHeight, f.height);

    // The frame: a dark line all round, a caption bar with the title's text.
    const std::uint32_t dark = Rgb(kov::paint::kDarkShadow);
    EXPECT_EQ(f.At(0, 0), dark);
    EXPECT_EQ(f.At(f.width - 1, f.height - 1), dark);
    const int top = f.commit.contentTop, left = f.commit.contentLeft;
    ASSERT_GT(top, 10) << "a caption bar as high as a line of text";
    ASSERT_GE(left, 1);
    const kovtest::Box caption{left, 1, f.width - 2 * left, top - 1};
    EXPECT_GT(f.CountDark(caption), 20) << "the title is written in it";

    // The template inside: the face colour, the bar half filled.
    const kovtest::Box content{left, top, f.width - 2 * left, f.height - top - left};
    EXPECT_GT(f.Count(Rgb(kov::paint::kFace), content), content.width * content.height / 2);
    const kovtest::Box bar = f.BoxOf(fill);
    EXPECT_GE(bar.left, content.left);
    EXPECT_GE(bar.top, content.top);
    EXPECT_GT(f.CountDark(kovtest::Box{content.left, content.top, content.width, bar.top - content.top}), 20)
        << "the status line above the bar";
    g_at96 = {content.width, content.height};

    // Weston's own view of it: its title and app id.
    const std::string scene = weston.Run("weston-debug scene-graph");
    EXPECT_NE(scene.find("top-level window 'Copying files' of " + kSelf), std::string::npos) << scene;

    // The bar grows with the count.
    const int half = frames.Last().Count(fill);
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 89), 0);
    EXPECT_TRUE(Eventually([&] { return frames.Last().Count(fill) > half * 16 / 10; }));
    Delete();
}

TEST_F(WaylandWindow, OnSwayTheCompositorDecoratesAndTheBufferIsTwiceThe96DpiWindow) {
    if (g_at96.width == 0) GTEST_SKIP() << "needs the window at 96 dots per inch from the weston test";
    PrivateCompositor& sway = Shared(CompositorKind::Sway, 2);
    ASSERT_TRUE(sway.Ok()) << "sway did not start";
    ASSERT_TRUE(Open(sway, u"Copying files", 100));
    kovtest::Frame f;
    ASSERT_TRUE(Eventually([&] {
        f = frames.Last();
        return f.commit.bufferScale == 2;
    })) << "the output's scale reached the window";
    EXPECT_EQ(f.commit.decoration, Decoration::Server);
    EXPECT_EQ(f.commit.contentTop, 0);
    EXPECT_EQ(f.commit.scale120, 240);
    EXPECT_NEAR(f.width, 2.0 * g_at96.width, 0.02 * 2 * g_at96.width);
    EXPECT_NEAR(f.height, 2.0 * g_at96.height, 0.02 * 2 * g_at96.height);
    EXPECT_EQ(f.commit.logicalWidth * 2, f.width);

    // Sway's tree: the window, its app id, its shell, and sway's own border.
    // The border settles once sway has the decoration's answer.
    std::string tree;
    const auto decorated = [&] { return tree.find("\"border\": \"normal\"") != std::string::npos; };
    ASSERT_TRUE(Eventually([&] {
        tree = sway.Run("swaymsg -t get_tree");
        return tree.find("\"Copying files\"") != std::string::npos && decorated();
    })) << tree;
    EXPECT_NE(tree.find("\"app_id\": \"" + kSelf + "\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"shell\": \"xdg_shell\""), std::string::npos);
    EXPECT_EQ(tree.find("\"border\": \"csd\""), std::string::npos);
    Delete();
}

TEST_F(WaylandWindow, OnWestonAtScale2ItsOwnFrameAndTheTemplateAreDrawnAtTwice) {
    if (g_at96.width == 0) GTEST_SKIP() << "needs the window at 96 dots per inch from the first weston test";
    PrivateCompositor& weston = Shared(CompositorKind::Weston, 2);
    ASSERT_TRUE(weston.Ok());
    ASSERT_TRUE(Open(weston, u"Copying files", 100));
    kovtest::Frame f;
    ASSERT_TRUE(Eventually([&] {
        f = frames.Last();
        return f.commit.bufferScale == 2;
    }));
    EXPECT_EQ(f.commit.decoration, Decoration::Own);
    const int contentWidth = f.width - 2 * f.commit.contentLeft;
    const int contentHeight = f.height - f.commit.contentTop - f.commit.contentLeft;
    EXPECT_NEAR(contentWidth, 2.0 * g_at96.width, 0.02 * 2 * g_at96.width + 2);
    EXPECT_NEAR(contentHeight, 2.0 * g_at96.height, 0.02 * 2 * g_at96.height + 2);
    EXPECT_EQ(f.width % 2, 0) << "a buffer's size is a multiple of its scale";
    EXPECT_EQ(f.height % 2, 0);
    Delete();
}

// ---- the dialog host's messages on sway -----------------------------------------

class WaylandHost : public ::testing::Test {
protected:
    void TearDown() override { Join(); }
    // The progress window's template on a thread of its own, as the worker runs it.
    void Open(const PrivateCompositor& on, const char16_t* caption) {
        Join();
        override_ = std::make_unique<CompositorOverride>(on);
        frames.Clear();
        ASSERT_TRUE(modal.Start(caption));
        ASSERT_TRUE(frames.WaitForCommits(1));
    }
    void Join() {
        modal.Join();
        override_.reset();
    }
    bool Finished(unsigned ms = kovtest::kPatienceMs) { return modal.Finished(ms); }

    kovtest::RecordedModal modal;
    kovtest::RecordedModal::Record& record = modal.record;
    Frames frames;

private:
    std::unique_ptr<CompositorOverride> override_;
};

TEST_F(WaylandHost, KeysArriveAsCommandsOneAndTwoAndTheCompositorsCloseAsWmClose) {
    PrivateCompositor& sway = Shared(CompositorKind::Sway, 2);
    ASSERT_TRUE(sway.Ok());
    Open(sway, u"Host keys");
    // The new window has the keyboard: sway gives it the focus, activated.
    ASSERT_TRUE(Eventually([&] { return frames.Last().commit.active; }));
    // wtype's virtual keyboard comes with a map of its own, in which the keys
    // have codes of its choosing; the window takes it before the keys come.
    sway.Run("wtype -s 300 -k Return -k KP_Enter -k Escape -k a");
    ASSERT_TRUE(Eventually([&] { return record.commands[1] == 2 && record.commands[2] == 1; }))
        << record.commands[1] << " " << record.commands[2];
    EXPECT_EQ(record.commands[0].load(), 0);
    EXPECT_EQ(record.closes.load(), 0);

    sway.Run("swaymsg '[title=\"Host keys\"] kill'");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(modal.Result(), 7);
    EXPECT_EQ(record.closes.load(), 1);
    EXPECT_FALSE(record.offThread.load()) << "every message on the window's own thread";
}

TEST_F(WaylandHost, ACompositorKilledWithTheWindowOpenEndsItInWmCloseAndTheProcessGoesOn) {
    PrivateCompositor weston(CompositorKind::Weston);
    ASSERT_TRUE(weston.Ok());
    Open(weston, u"Killed under it");
    weston.Kill();
    ASSERT_TRUE(Finished()) << "the procedure had WM_CLOSE and ended the dialog";
    EXPECT_EQ(modal.Result(), 7);
    EXPECT_EQ(record.closes.load(), 1);
}

// ---- the window scenarios on sway ------------------------------------------------

// Windows found in sway's tree by their title and this process, keys typed
// through sway's virtual keyboard.
class SwayProbe : public kovtest::WindowProbe {
public:
    SwayProbe() : sway_(Shared(CompositorKind::Sway, 2)), override_(sway_) {}
    Id Find(const std::u16string& caption) override {
        const std::string title(caption.begin(), caption.end());
        Id found = 0;
        Eventually([&] {
            found = IdOf(title);
            return found != 0;
        });
        return found;
    }
    bool Exists(Id window) override { return Tree().find("\"id\": " + std::to_string(window) + ",") != std::string::npos; }
    void PressEnterAndEscape(Id) override { sway_.Run("wtype -s 300 -k Return -k KP_Enter -k Escape"); }
    int Count() override {
        const std::string tree = Tree();
        const std::string pid = "\"pid\": " + std::to_string(getpid()) + ",";
        int n = 0;
        for (std::size_t at = tree.find(pid); at != std::string::npos; at = tree.find(pid, at + 1)) ++n;
        return n;
    }

private:
    std::string Tree() { return sway_.Run("swaymsg -t get_tree"); }
    // The con id of this process's window with the title; the tree lists a
    // con's id first and its name after it.
    Id IdOf(const std::string& title) {
        const std::string tree = Tree();
        const std::size_t name = tree.find("\"name\": \"" + title + "\"");
        if (name == std::string::npos) return 0;
        const std::size_t id = tree.rfind("\"id\": ", name);
        if (id == std::string::npos) return 0;
        return static_cast<Id>(std::strtoull(tree.c_str() + id + 6, nullptr, 10));
    }
    PrivateCompositor& sway_;
    CompositorOverride override_;
};

std::unique_ptr<kovtest::WindowProbe> MakeSwayProbe() { return std::make_unique<SwayProbe>(); }

}  // namespace

namespace kovtest {
INSTANTIATE_TEST_SUITE_P(Sway, WindowScenario, ::testing::Values(Host{"sway", &MakeSwayProbe}));
}  // namespace kovtest

namespace {

}  // namespace
