// SPDX-License-Identifier: MIT
// The progress window on X11, through the exports, read back from the X server
// as a user would see it. Runs under a private Xvfb (scripts/with-xvfb), which
// has no window manager: the library's windows are the root's children.
// Before the X headers, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include "KOVSysProgressHandler.h"
#include "dialog/ProgressWindow.h"
#include "handler/ProgressHandler.h"
#include "platform/Services.h"

#include "support/Eventually.h"
#include "support/FaultServices.h"
#include "support/TestSupport.h"
#include "support/WindowScenarios.h"
#include "support/XClient.h"

#include <X11/Xutil.h>
#include <dirent.h>


#include <atomic>
#include <cstdlib>
#include <string>

using kovtest::Eventually;
using kovtest::Rect;
using kovtest::RoundedMulDiv;
using kovtest::W;
using kovtest::WString;

namespace {

// The template's items in dialog units: status line, bar, message box.
constexpr Rect kStatusUnits{7, 5, 234, 13};
constexpr Rect kBarUnits{7, 19, 234, 9};

// The template's 8 points at 96 dots per inch.
constexpr int kFontPixels = 11;

// The tests drive the library through its exports and check what the X server reports back through
// x. A body keeps one handler at a time in handle, which must be null again before the next Open.
class X11Window : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.Ok()) << "no X display: run this under scripts/with-xvfb";
        // Expected sizes are worked out from the font's measured base units, so they follow the
        // font that is installed. The 11 pixels are 8 * 96 / 72 = 10.67, rounded.
        units = kovtest::XftBaseUnits(x.display(), kFontPixels);
        ASSERT_GT(units.x, 0);
        ASSERT_GT(units.y, 0);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp failed fatally, and without a display there is
        // nothing to ask about windows.
        if (!x.Ok()) return;
        // The handle is still set here when an ASSERT ended the body before its own Delete. It has
        // to go first, or the check for leftover windows would blame the library for it.
        if (handle != nullptr) kovtest::ReturnsWithin("Delete", [this] { KOVSysProgressHandlerDelete(&handle); });
        EXPECT_TRUE(x.WaitUntilNoWindows()) << "a window outlived its handler";
    }

    // The title and utf8 must spell the same text, since the window is found by the second. A
    // failed create is noted with EXPECT because ASSERT can't be used in a function that returns a
    // value; callers stop on a window of 0.
    Window Open(const WString& title, std::int32_t total, const std::string& utf8) {
        EXPECT_EQ(KOVSysProgressHandlerCreateUIW(&handle, title.c_str(), total), 0);
        return x.WaitForWindow(utf8);
    }
    void Delete() {
        kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
        EXPECT_EQ(handle, nullptr);
    }
    // Horizontal units are quarters of the base width, vertical ones eighths of the base height.
    // With base units of 6 by 13 the bar's width is 234 * 6 / 4 = 351 pixels and its top 19 * 13 /
    // 8 = 30.875, so 31.
    Rect Pixels(const Rect& dialogUnits) const {
        return {RoundedMulDiv(dialogUnits.left, units.x, 4), RoundedMulDiv(dialogUnits.top, units.y, 8),
                RoundedMulDiv(dialogUnits.width, units.x, 4), RoundedMulDiv(dialogUnits.height, units.y, 8)};
    }

    // The bar's filled share, read along its middle row inside its frame: the
    // run of the first inner pixel's colour, and whether the rest of the row is
    // all of one other colour.
    struct Fill {
        // Stays -1 when the row couldn't be read, which sets a failed read apart from an empty
        // bar.
        int filled = -1;
        int inner = 0;
        bool twoColours = false;
    };
    // The last pixel of the row is taken as the empty colour, and the filled run ends at the first
    // pixel that has it. A row of one single colour therefore counts as 0 filled, so the method
    // suits percentages that leave some of the bar empty.
    Fill BarFill(Window window) const {
        const Rect bar = Pixels(kBarUnits);
        // One pixel is left off at either end for the frame: a bar 351 pixels wide gives a row of
        // 349.
        const Rect row{bar.left + 1, bar.top + bar.height / 2, bar.width - 2, 1};
        const std::vector<std::uint32_t> pixels = x.Pixels(window, row);
        Fill fill;
        fill.inner = row.width;
        // A short or failed read leaves twoColours false, so a caller that polls tries again.
        if (pixels.size() != static_cast<std::size_t>(row.width)) return fill;
        const std::uint32_t empty = pixels.back();
        int n = 0;
        while (n < row.width && pixels[static_cast<std::size_t>(n)] != empty) ++n;
        fill.filled = n;
        fill.twoColours = true;
        // Both runs are checked pixel by pixel, so a gradient, or text drawn over the bar, clears
        // twoColours.
        for (int i = n; i < row.width; ++i) fill.twoColours = fill.twoColours && pixels[static_cast<std::size_t>(i)] == empty;
        for (int i = 0; i < n; ++i) fill.twoColours = fill.twoColours && pixels[static_cast<std::size_t>(i)] == pixels[0];
        return fill;
    }

    kovtest::XClient x;
    kovtest::BaseUnits units;
    KOVSysProgressHandle handle = nullptr;
};

// WM_NAME is expected as STRING, a byte per character, where the title fits Latin-1, and as
// UTF8_STRING otherwise. An e acute is the byte E9 in the first and C3 A9 in the second, while
// _NET_WM_NAME is UTF-8 in both cases.
struct TitleCase {
    const char* what;
    std::u16string title;
    std::string utf8;
    const char* wmNameType;
    std::string wmName;  // the bytes of WM_NAME
};

TEST_F(X11Window, ShowsTheTitleAsADialogOfTheTemplatesSizeCentredAndRaised) {
    const TitleCase cases[] = {
        {"ASCII", u"Copying files", "Copying files", "STRING", "Copying files"},
        {"Latin-1", u"Caf\u00e9 cr\u00e8me", "Caf\xc3\xa9 cr\xc3\xa8me", "STRING", "Caf\xe9 cr\xe8me"},
        {"Cyrillic, CJK and a pair", u"\u041a\u043e\u043f\u0438\u044f \u9032\u6357 \U0001F4C1",
         "\xd0\x9a\xd0\xbe\xd0\xbf\xd0\xb8\xd1\x8f \xe9\x80\xb2\xe6\x8d\x97 \xf0\x9f\x93\x81", "UTF8_STRING",
         "\xd0\x9a\xd0\xbe\xd0\xbf\xd0\xb8\xd1\x8f \xe9\x80\xb2\xe6\x8d\x97 \xf0\x9f\x93\x81"},
    };
    Display* d = x.display();
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Window window = Open(W(c.title), 100, c.utf8);
        ASSERT_NE(window, 0u) << "no window with that _NET_WM_NAME";

        // Property8 overwrites this on both calls, so the type has to be checked before the next
        // property is read.
        Atom type = None;
        EXPECT_EQ(x.Property8(window, "_NET_WM_NAME", &type), c.utf8);
        EXPECT_EQ(type, x.Intern("UTF8_STRING"));
        EXPECT_EQ(x.Property8(window, "WM_NAME", &type), c.wmName);
        EXPECT_EQ(type, x.Intern(c.wmNameType));

        // 249 x 79 dialog units from the font's base units, as Windows maps them.
        const Rect geometry = x.Geometry(window);
        // With a base height of 13 the height is 79 * 13 / 8 = 128.375, so 128.
        const int width = RoundedMulDiv(249, units.x, 4), height = RoundedMulDiv(79, units.y, 8);
        EXPECT_EQ(geometry.width, width);
        EXPECT_EQ(geometry.height, height);
        EXPECT_EQ(geometry.left, (DisplayWidth(d, DefaultScreen(d)) - width) / 2);
        EXPECT_EQ(geometry.top, (DisplayHeight(d, DefaultScreen(d)) - height) / 2);

        EXPECT_EQ(x.Property32(window, "_NET_WM_WINDOW_TYPE"),
                  std::vector<long>{static_cast<long>(x.Intern("_NET_WM_WINDOW_TYPE_DIALOG"))});
        const std::vector<long> protocols = x.Property32(window, "WM_PROTOCOLS");
        // The vectors are compared whole, so the order of the two atoms counts as well as their
        // presence.
        EXPECT_EQ(protocols, (std::vector<long>{static_cast<long>(x.Intern("WM_DELETE_WINDOW")),
                                                static_cast<long>(x.Intern("_NET_WM_PING"))}));
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_NE(XGetWMNormalHints(d, window, &hints, &supplied), 0);
        // The size fields mean something only when their flags are set. A minimum equal to the
        // maximum is how a client asks for a fixed size.
        EXPECT_TRUE((hints.flags & PMinSize) != 0 && (hints.flags & PMaxSize) != 0);
        EXPECT_EQ(hints.min_width, width);
        EXPECT_EQ(hints.max_width, width);
        EXPECT_EQ(hints.min_height, height);
        EXPECT_EQ(hints.max_height, height);

        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // XQueryTree lists children from the bottom of the stack to the top, so the last one is
        // the topmost. The list belongs to the caller, hence the XFree.
        ASSERT_NE(XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count), 0);
        ASSERT_GT(count, 0u);
        EXPECT_EQ(children[count - 1], window) << "on top of the root's children";
        XFree(children);

        // The window must be gone before the next title opens its own, and Exists is asked once,
        // without waiting, because Delete may not return earlier.
        Delete();
        EXPECT_FALSE(x.Exists(window)) << "gone when Delete returns";
    }
}

TEST_F(X11Window, TheBarFillsItsShareOfTheInsideWithinOnePixel) {
    const Window window = Open(W(u"Bar"), 100, "Bar");
    ASSERT_NE(window, 0u);
    // The updater's percent is index * 100 / total + 1: counts 33 and 79 of
    // 100 put the bar at 34 and 80; count 0 at 1.
    const struct {
        std::int32_t count;
        int percent;
    } cases[] = {{0, 1}, {33, 34}, {79, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, c.count), 0);
        Fill fill;
        // Worked out anew on each call because fill changes with each poll. An inner width of 349
        // at 34 percent gives 118.66, so 118 or 119 filled pixels pass.
        auto expected = [&] { return static_cast<double>(fill.inner) * c.percent / 100.0; };
        // The result is dropped on purpose: the checks below judge the last fill read and print
        // its numbers on failure.
        Eventually([&] {
            fill = BarFill(window);
            return fill.twoColours && std::abs(fill.filled - expected()) <= 1.0;
        });
        EXPECT_TRUE(fill.twoColours) << "a filled run, then the empty rest";
        EXPECT_NEAR(fill.filled, expected(), 1.0) << "inner width " << fill.inner;
    }
    Delete();
}

TEST_F(X11Window, TheStatusLinesPixelsChangeWithTheCountAndOnlyThen) {
    const Window window = Open(W(u"Status"), 100, "Status");
    ASSERT_NE(window, 0u);
    const Rect status = Pixels(kStatusUnits);
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 10), 0);
    // Gives the count of 10 time to be drawn, so that the baseline isn't the picture from before
    // the update.
    kovtest::SleepMs(100);
    const std::vector<std::uint32_t> at10 = x.SettledPixels(window, status);
    ASSERT_FALSE(at10.empty());
    // One pixel that differs from the first proves the rectangle isn't a flat colour.
    bool drawn = false;
    for (std::uint32_t p : at10) drawn = drawn || p != at10.front();
    EXPECT_TRUE(drawn) << "text in the status line's rectangle";

    // Long enough for several of the worker's 20 ms passes, which would show up here if they drew
    // something different.
    kovtest::SleepMs(150);
    EXPECT_EQ(x.Pixels(window, status), at10) << "a still count redraws nothing differently";

    // The new count changes the percent as well, from 11 to 58.
    ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 57), 0);
    EXPECT_TRUE(Eventually([&] { return x.Pixels(window, status) != at10; }));
    Delete();
}

TEST_F(X11Window, WmDeleteWindowEndsItEarlyAndDeleteStillReturns) {
    const Window window = Open(W(u"Closed by the window manager"), 100, "Closed by the window manager");
    ASSERT_NE(window, 0u);
    // This ends the window but not the handler: the handle stays valid for the Update and the
    // Delete that follow.
    x.SendDeleteWindow(window);
    EXPECT_TRUE(x.WaitUntilNoWindows());
    // The count goes on without a window.
    EXPECT_EQ(KOVSysProgressHandlerUpdate(handle, 50), 0);
    Delete();
}

// The window scenarios on X11: windows found and keys pressed through the
// X server, as a user's would be.
class X11Probe : public kovtest::WindowProbe {
public:
    Id Find(const std::u16string& caption) override {
        // The scenarios' captions are ASCII, which is their UTF-8 too.
        return x.Ok() ? x.WaitForWindow(std::string(caption.begin(), caption.end())) : 0;
    }
    bool Exists(Id window) override { return x.Exists(static_cast<Window>(window)); }
    void PressEnterAndEscape(Id window) override {
        for (const KeySym key : {XK_Return, XK_KP_Enter, XK_Escape}) x.SendKey(static_cast<Window>(window), key);
    }
    int Count() override { return static_cast<int>(x.OwnWindows().size()); }

private:
    kovtest::XClient x;
};

std::unique_ptr<kovtest::WindowProbe> MakeX11Probe() { return std::make_unique<X11Probe>(); }

// ---- without a display ----------------------------------------------------------

long Threads() {
    // Linux keeps one entry per thread of the process in this folder. A failure gives -1, which
    // the caller's check for more than 0 catches.
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    long n = 0;
    while (dirent* entry = readdir(tasks)) {
        // Leaves out the "." and ".." entries, which would add two to the count.
        if (entry->d_name[0] != '.') ++n;
    }
    closedir(tasks);
    return n;
}

// Sets DISPLAY for the scope (null: unset) and puts it back.
class DisplayVariable {
public:
    explicit DisplayVariable(const char* value) {
        // The value is copied because a later setenv or unsetenv may invalidate the pointer from
        // getenv.
        if (const char* was = std::getenv("DISPLAY")) saved_ = was, hadOne_ = true;
        if (value == nullptr) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", value, 1);
        }
    }
    ~DisplayVariable() {
        if (hadOne_) setenv("DISPLAY", saved_.c_str(), 1);
    }

private:
    std::string saved_;
    bool hadOne_ = false;
};

TEST(X11WithoutDisplay, CreateUpdateDeleteWorkWithNoWindowTimerOrThreadBeyondTheWorker) {
    const struct {
        const char* what;
        const char* display;
    } cases[] = {{"DISPLAY unset", nullptr}, {"DISPLAY empty", ""}, {"no server there", ":4093"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayVariable display(c.display);
        kovtest::FaultServices services;
        // Counted before the handler exists, so the worker is the one thread expected on top of
        // it, and the same number must return after Delete.
        const long before = Threads();
        ASSERT_GT(before, 0);
        KOVSysProgressHandle handle = nullptr;
        ASSERT_EQ(kovtest::CreateWithRenderer(&handle, W(u"No display").c_str(), 100, &kov::DialogRenderer, services), 0);
        // The thread counts below hold once the dialog's attempt is over, so the test waits for
        // that first.
        kovtest::MustHappen("the modal call's end", [&] { return services.modalEnds.load() == 1; });
        EXPECT_EQ(services.lastModalResult.load(), -1);
        // The worker stays for its 20 ms passes; nothing else runs.
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(Threads(), before + 1);
            ASSERT_EQ(KOVSysProgressHandlerUpdate(handle, 10 * i), 0);
            kovtest::SleepMs(20);
        }
        EXPECT_EQ(services.timersSet.load(), 0);
        EXPECT_EQ(services.threadsStarted.load(), 0);
        kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(Threads(), before);
    }
}

}  // namespace

namespace kovtest {
// Runs the shared window scenarios against this file's probe. It stands in kovtest because
// WindowScenario and Host are named there without a qualifier.
INSTANTIATE_TEST_SUITE_P(X11, WindowScenario, ::testing::Values(Host{"xvfb", &MakeX11Probe}));
}  // namespace kovtest
