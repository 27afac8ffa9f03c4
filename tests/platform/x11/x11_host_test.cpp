// SPDX-License-Identifier: MIT
// The X11 window host under the dialog calls: what the window system sends
// arrives as the messages a dialog procedure knows, a window taken away ends
// in WM_CLOSE rather than in the end of the process, and the core font draws
// when FreeType is not used. Runs under a private Xvfb (scripts/with-xvfb).
// Before the X headers, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include "dialog/ProgressDialog.h"
#include "platform/Services.h"
#include "platform/dialoghost/DialogHost.h"
#include "support/DialogHostProbe.h"
#include "platform/x11/X11Surface.h"

#include "support/Eventually.h"
#include "support/PrivateXvfb.h"
#include "support/RecordedModal.h"
#include "support/TestSupport.h"
#include "support/XClient.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>


#include <cstddef>
#include <memory>
#include <string>

namespace x11 = kov::x11;
using kovtest::Eventually;

namespace {

class X11Host : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.Ok()) << "no X display: run this under scripts/with-xvfb"; }
    void TearDown() override {
        if (!x.Ok()) return;
        modal.Join();
        EXPECT_TRUE(kov::dialoghost::LiveWindows().empty());
        EXPECT_TRUE(x.WaitUntilNoWindows());
    }

    // Opens the progress window's template on a thread of its own, as the worker does.
    Window Open(const char16_t* caption, const char* utf8) { return Open(x, caption, utf8); }
    // The same, found on another server's connection.
    Window Open(const kovtest::XClient& on, const char16_t* caption, const char* utf8) {
        EXPECT_TRUE(modal.Start(caption));
        return on.WaitForWindow(utf8);
    }
    void Join() { modal.Join(); }
    bool Finished() { return modal.Finished(); }
    INT_PTR Result() const { return modal.Result(); }

    kovtest::XClient x;
    kovtest::RecordedModal modal;
    kovtest::RecordedModal::Record& record = modal.record;
};

TEST_F(X11Host, KeysArriveAsCommandsOneAndTwoAndTheWindowManagersCloseAsWmClose) {
    const Window window = Open(u"Host keys", "Host keys");
    ASSERT_NE(window, 0u);
    x.SendKey(window, XK_Return);
    x.SendKey(window, XK_KP_Enter);
    x.SendKey(window, XK_Escape);
    x.SendKey(window, XK_a);  // no command
    ASSERT_TRUE(Eventually([&] { return record.commands[1] == 2 && record.commands[2] == 1; }));
    EXPECT_EQ(record.commands[0].load(), 0);
    EXPECT_EQ(record.closes.load(), 0);

    x.SendDeleteWindow(window);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Result(), 7);
    EXPECT_EQ(record.closes.load(), 1);
    EXPECT_FALSE(record.offThread.load()) << "every message on the window's own thread";
}

TEST_F(X11Host, AWindowTakenAwayEndsInWmCloseAndTheProcessGoesOn) {
    const struct {
        const char* what;
        void (*takeAway)(Display*, Window);
    } cases[] = {
        {"another client destroys it", [](Display* d, Window w) { XDestroyWindow(d, w); }},
        {"its connection is killed", [](Display* d, Window w) { XKillClient(d, w); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        record.closes = 0;
        const Window window = Open(u"Taken away", "Taken away");
        ASSERT_NE(window, 0u);
        c.takeAway(x.display(), window);
        XSync(x.display(), False);
        ASSERT_TRUE(Finished()) << "the procedure had WM_CLOSE and ended the dialog";
        EXPECT_EQ(Result(), 7);
        EXPECT_EQ(record.closes.load(), 1);
        Join();
        EXPECT_TRUE(x.WaitUntilNoWindows());
    }
    // A new window after a lost connection opens on a connection of its own.
    const Window again = Open(u"After the loss", "After the loss");
    ASSERT_NE(again, 0u);
    x.SendDeleteWindow(again);
    ASSERT_TRUE(Finished());
}

// The system's face and the core font, on the test display, on a server with only the
// fonts that come with Xvfb, and on one whose first faces of the size have
// no Latin letters at all (the fixture's: one with only Arabic glyphs, one
// with only accented capitals).
TEST_F(X11Host, TheTextIsDrawnWhateverFontsTheServerHas) {
    const std::string misc = "/usr/share/fonts/X11/misc/";
    const struct {
        const char* what;
        std::string fontPath;  // empty: the test display
    } cases[] = {
        {"the test display", ""},
        {"only the fonts that come with Xvfb", misc},
        {"faces without Latin first", std::string(KOVSYS_FIXTURES) + "/fonts/nolatin/," + misc},
    };
    const struct {
        const char* what;
        decltype(&x11::OpenSurface) open;
    } fonts[] = {{"system face", &x11::OpenSurface}, {"core font", &x11::OpenSurfaceWithCoreFont}};
    for (const auto& c : cases) {
        for (const auto& font : fonts) {
            SCOPED_TRACE(std::string(c.what) + ", " + font.what);
            std::unique_ptr<kovtest::PrivateXvfb> server;
            std::unique_ptr<kovtest::XClient> there;
            std::unique_ptr<kovtest::DisplayOverride> display;
            if (!c.fontPath.empty()) {
                server = std::make_unique<kovtest::PrivateXvfb>(c.fontPath);
                ASSERT_TRUE(server->Ok()) << "Xvfb with -fp " << c.fontPath;
                there = std::make_unique<kovtest::XClient>(server->Name().c_str());
                ASSERT_TRUE(there->Ok());
                display = std::make_unique<kovtest::DisplayOverride>(server->Name());
            }
            const kovtest::XClient& on = there ? *there : x;
            kov::dialoghost::UseSurfaces(font.open);
            const Window window = Open(on, u"Fonts", "Fonts");
            kov::dialoghost::UseSurfaces(&x11::OpenSurface);
            display.reset();
            ASSERT_NE(window, 0u) << "no window: no core font could lay it out";
            const kovtest::Rect geometry = on.Geometry(window);
            // Dialog units from the status line's rectangle are the window's 7/249
            // and 5/79: take a band across its top left, where the text starts.
            const kovtest::Rect band{geometry.width * 7 / 249, geometry.height * 5 / 79, geometry.width / 3,
                                     geometry.height * 13 / 79};
            const std::vector<std::uint32_t> before = on.SettledPixels(window, band);
            bool drawn = false;
            for (std::uint32_t p : before) drawn = drawn || p != before.front();
            EXPECT_TRUE(drawn) << "the status text is drawn";

            const HWND hwnd = record.window.load();
            ASSERT_NE(hwnd, nullptr);
            EXPECT_EQ(kov::SystemDisplay().dialog.windows.SendDlgItemMessageW(hwnd, kov::ID_STATUS_TEXT, WM_SETTEXT, 0,
                                                                reinterpret_cast<LPARAM>(u"   50 % (100/49)")),
                      TRUE);
            EXPECT_TRUE(Eventually([&] { return on.Pixels(window, band) != before; }));
            on.SendDeleteWindow(window);
            ASSERT_TRUE(Finished());
            Join();
            EXPECT_TRUE(on.WaitUntilNoWindows());
        }
    }
}

}  // namespace
