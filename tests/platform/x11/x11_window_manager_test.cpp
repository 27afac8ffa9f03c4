// SPDX-License-Identifier: MIT
// The progress window as a window manager sees it: its properties read with
// xprop, its answer to _NET_WM_PING, and what openbox (a real window
// manager, on a display of the test's own) lets a user do with it.
#include <gtest/gtest.h>

#include "KOVSysProgressHandler.h"

#include "platform/x11/Openbox.h"
#include "support/AtspiReader.h"
#include "support/Eventually.h"
#include "support/PrivateXvfb.h"
#include "support/TestSupport.h"
#include "support/XClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Hex(Window window) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    return id;
}

std::string Xprop(Window window, const std::string& properties) {
    return kovtest::atspi::Run("xprop -notype -id " + Hex(window) + " " + properties + " 2>&1");
}

class WindowManager : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.Ok()) << "no X display: run this under scripts/with-xvfb"; }
    void TearDown() override {
        if (handle != nullptr) kovtest::ReturnsWithin("Delete", [this] { KOVSysProgressHandlerDelete(&handle); });
    }
    kovtest::XClient x;
    KOVSysProgressHandle handle = nullptr;
};

// What xprop shows: the protocols (the window manager's close, and its ping),
// the title as the icon's name too, a frame that can only be moved, a client
// leader and a window group (the window itself), and the dialog's type and
// fixed size as before.
TEST_F(WindowManager, XpropShowsAWellBehavedDialog) {
    const struct {
        const char16_t* title;
        const char* utf8;
    } titles[] = {{u"Copying files", "Copying files"},
                  {u"\u041a\u043e\u043f\u0438\u0440\u043e\u0432\u0430\u043d\u0438\u0435 \u2014 1/2",
                   "\xd0\x9a\xd0\xbe\xd0\xbf\xd0\xb8\xd1\x80\xd0\xbe\xd0\xb2\xd0\xb0\xd0\xbd\xd0\xb8\xd0\xb5 "
                   "\xe2\x80\x94 1/2"}};
    for (const auto& t : titles) {
        SCOPED_TRACE(t.utf8);
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(t.title).c_str(), 100), 0);
        const Window window = x.WaitForWindow(t.utf8);
        ASSERT_NE(window, 0u);
        const std::string title = std::string("\"") + t.utf8 + "\"";
        const std::string shown = Xprop(window,
                                        "WM_PROTOCOLS WM_ICON_NAME _NET_WM_ICON_NAME _MOTIF_WM_HINTS WM_CLIENT_LEADER "
                                        "WM_HINTS _NET_WM_WINDOW_TYPE WM_NORMAL_HINTS WM_NAME");
        SCOPED_TRACE(shown);
        EXPECT_NE(shown.find("WM_PROTOCOLS: protocols  WM_DELETE_WINDOW, _NET_WM_PING\n"), std::string::npos);
        EXPECT_NE(shown.find("WM_ICON_NAME = " + title + "\n"), std::string::npos);
        EXPECT_NE(shown.find("_NET_WM_ICON_NAME = " + title + "\n"), std::string::npos);
        EXPECT_NE(shown.find("WM_NAME = " + title + "\n"), std::string::npos);
        // Functions: move alone; decorations: a border and a title, no menu, no buttons.
        EXPECT_NE(shown.find("_MOTIF_WM_HINTS = 0x3, 0x4, 0xa, 0x0, 0x0\n"), std::string::npos);
        EXPECT_NE(shown.find("WM_CLIENT_LEADER: window id # " + Hex(window) + "\n"), std::string::npos);
        EXPECT_NE(shown.find("window id # of group leader: " + Hex(window) + "\n"), std::string::npos);
        EXPECT_NE(shown.find("_NET_WM_WINDOW_TYPE = _NET_WM_WINDOW_TYPE_DIALOG\n"), std::string::npos);
        const kovtest::Rect g = x.Geometry(window);
        const std::string size = std::to_string(g.width) + " by " + std::to_string(g.height);
        EXPECT_NE(shown.find("program specified minimum size: " + size + "\n"), std::string::npos);
        EXPECT_NE(shown.find("program specified maximum size: " + size + "\n"), std::string::npos);
        kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
        EXPECT_TRUE(x.WaitUntilNoWindows());
    }
}

// A window manager's ping comes back to the root window at once, as the
// protocol asks; it is no request to close.
TEST_F(WindowManager, ThePingIsAnsweredAndNothingElseHappens) {
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Pinged").c_str(), 100), 0);
    const Window window = x.WaitForWindow("Pinged");
    ASSERT_NE(window, 0u);
    Display* d = x.display();
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    const Atom protocols = x.Intern("WM_PROTOCOLS"), ping = x.Intern("_NET_WM_PING");
    for (long stamp : {1000L, 2000L, 0x7FFFFFFFL}) {
        SCOPED_TRACE(stamp);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = stamp;
        event.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(d, window, False, NoEventMask, &event);
        XFlush(d);
        bool answered = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!answered && std::chrono::steady_clock::now() < until) {
            while (!answered && XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                answered = e.type == ClientMessage && e.xclient.window == root && e.xclient.message_type == protocols &&
                           static_cast<Atom>(e.xclient.data.l[0]) == ping && e.xclient.data.l[1] == stamp &&
                           static_cast<Window>(e.xclient.data.l[2]) == window;
            }
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            if (!answered) poll(&p, 1, 20);
        }
        EXPECT_TRUE(answered) << "the ping came back to the root";
    }
    XSelectInput(d, root, NoEventMask);
    kovtest::SleepMs(100);
    EXPECT_TRUE(x.Exists(window)) << "a ping doesn't close it";
    EXPECT_EQ(KOVSysProgressHandlerUpdate(handle, 50), 0);
    kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
}

// What openbox makes of the hints: a window that can be moved, not resized
// or maximised. (Openbox keeps its close and minimise buttons whatever the
// hints say, by its own design; window managers that honour them, such as
// mutter, xfwm4 and KWin, show neither.) It is managed as one group.
TEST_F(WindowManager, OpenboxLetsItBeMovedButNotResized) {
    kovtest::PrivateXvfb server("/usr/share/fonts/X11/misc/");
    ASSERT_TRUE(server.Ok());
    kovtest::XClient there(server.Name().c_str());
    ASSERT_TRUE(there.Ok());
    kovtest::Openbox openbox(there, server.Name());
    ASSERT_TRUE(openbox.Running());
    const kovtest::DisplayOverride display(server.Name());
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Managed").c_str(), 100), 0);
    const Window window = kovtest::Openbox::Framed(there, "Managed");
    ASSERT_NE(window, 0u);
    std::string actions;
    EXPECT_TRUE(kovtest::Eventually([&] {
        actions = Xprop(window, "_NET_WM_ALLOWED_ACTIONS");
        return actions.find("_NET_WM_ACTION_MOVE") != std::string::npos;
    })) << actions;
    for (const char* refused : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
        EXPECT_EQ(actions.find(refused), std::string::npos) << refused << " in " << actions;
    }
    EXPECT_TRUE(kovtest::Eventually([&] {
        const std::vector<long> active = there.Property32(DefaultRootWindow(there.display()), "_NET_ACTIVE_WINDOW");
        return !active.empty() && static_cast<Window>(active[0]) == window;
    })) << "openbox made it the active window";
    kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    EXPECT_TRUE(there.WaitUntilNoWindows());
}

}  // namespace
