// SPDX-License-Identifier: MIT
// The progress window at the desktop's resolution: Xft.dpi in the root
// window's RESOURCE_MANAGER, set by the test on an Xvfb of its own.
#include <gtest/gtest.h>

#include "KOVSysProgressHandler.h"
#include "platform/dialoghost/DialogHost.h"
#include "platform/x11/DesktopDpi.h"
#include "platform/x11/X11Surface.h"

#include "support/Eventually.h"
#include "support/PrivateXvfb.h"
#include "support/TestSupport.h"
#include "support/XClient.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

TEST(XftDpi, ReadFromTheResourcesWithinTheSaneRangeElse96) {
    const struct {
        const char* resources;
        int dpi;
    } cases[] = {
        {"Xft.dpi:\t144\n", 144},
        {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 192},
        {"Xft.dpi: 120.4", 120},
        {"  Xft.dpi :\t96.6\r\n", 97},
        {"Xft.dpi:\t48\n", 48},
        {"Xft.dpi:\t480\n", 480},
        {"Xft.dpi:\t144\nXft.dpi:\t120\n", 120},  // the last one wins
        {"", 96},
        {"Xcursor.size:\t24\n", 96},
        {"Xft.dpix:\t144\n", 96},
        {"Xft.dpi:\tlarge\n", 96},
        {"Xft.dpi:\t144dpi\n", 96},
        {"Xft.dpi:\n", 96},
        {"Xft.dpi:\t47\n", 96},
        {"Xft.dpi:\t481\n", 96},
        {"Xft.dpi:\t-144\n", 96},
        {"Xft.dpi:\tnan\n", 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resources);
        EXPECT_EQ(kov::x11::XftDpiFromResources(c.resources, std::strlen(c.resources)), c.dpi);
    }
    // A value cut off by the end of the property is still read.
    EXPECT_EQ(kov::x11::XftDpiFromResources("Xft.dpi:\t144", 12), 144);
}

// A host whose locale has a decimal comma: a locale made for this run by
// localedef (from the locales package's sources) in a folder of its own.
class CommaLocale {
public:
    CommaLocale() {
        char folder[] = "/tmp/kovsys-locale-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        const std::string make = "localedef -i de_DE -f UTF-8 " + folder_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        setenv("LOCPATH", folder_.c_str(), 1);
        ok_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr && std::strcmp(localeconv()->decimal_point, ",") == 0;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
    }
    bool Ok() const { return ok_; }

private:
    std::string folder_;
    bool ok_ = false;
};

TEST(XftDpi, TheHostsLocaleDoesNotChangeHowTheValueIsRead) {
    const CommaLocale comma;
    ASSERT_TRUE(comma.Ok()) << "no de_DE locale could be made (localedef, the locales package)";
    const struct {
        const char* resources;
        int dpi;
    } cases[] = {
        {"Xft.dpi:\t144.0\n", 144},
        {"Xft.dpi: 120.4", 120},
        {"Xft.dpi:\t+96.6\n", 97},
        {"Xft.dpi:\t144,0\n", 96},  // a comma is no decimal point in a resource
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resources);
        EXPECT_EQ(kov::x11::XftDpiFromResources(c.resources, std::strlen(c.resources)), c.dpi);
    }
}

// The ink width of a string in the sans-serif face of this many pixels.
int InkWidth(Display* display, int pixelSize, const char* text) {
    int eventBase = 0, errorBase = 0;
    XRenderQueryExtension(display, &eventBase, &errorBase);
    const std::string name = "sans-serif:pixelsize=" + std::to_string(pixelSize);
    XftFont* font = XftFontOpenName(display, DefaultScreen(display), name.c_str());
    if (font == nullptr) return -1;
    XGlyphInfo extents{};
    XftTextExtents8(display, font, reinterpret_cast<const FcChar8*>(text), static_cast<int>(std::strlen(text)),
                    &extents);
    XftFontClose(display, font);
    return extents.width;
}

struct Seen {
    kovtest::Rect geometry{};
    int messageInk = -1;  // from the first to the last dark column of the message box
};

// Opens the window on a server of its own whose root has these resources
// (none for null), and measures it.
Seen OpenAt(const char* resources) {
    Seen seen;
    kovtest::PrivateXvfb server("/usr/share/fonts/X11/misc/");
    EXPECT_TRUE(server.Ok());
    if (!server.Ok()) return seen;
    kovtest::XClient x(server.Name().c_str());
    EXPECT_TRUE(x.Ok());
    if (!x.Ok()) return seen;
    if (resources != nullptr) {
        XChangeProperty(x.display(), DefaultRootWindow(x.display()), XA_RESOURCE_MANAGER, XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(resources),
                        static_cast<int>(std::strlen(resources)));
        XSync(x.display(), False);
    }
    kovtest::DisplayOverride display(server.Name());
    KOVSysProgressHandle handle = nullptr;
    EXPECT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Resolution").c_str(), 1000), 0);
    const Window window = x.WaitForWindow("Resolution");
    EXPECT_NE(window, 0u);
    if (window != 0) {
        seen.geometry = x.Geometry(window);
        // The message box: 7, 35, 234, 37 of the window's 249 by 79 units.
        const kovtest::Rect box{seen.geometry.width * 9 / 249, seen.geometry.height * 37 / 79,
                                seen.geometry.width * 230 / 249, seen.geometry.height * 33 / 79};
        const std::vector<std::uint32_t> pixels = x.SettledPixels(window, box);
        int first = -1, last = -1;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const std::uint32_t p = pixels[i];
            const bool dark = ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
            if (!dark) continue;
            const int column = static_cast<int>(i % static_cast<std::size_t>(box.width));
            if (first < 0 || column < first) first = column;
            if (column > last) last = column;
        }
        if (first >= 0) seen.messageInk = last - first + 1;
    }
    kovtest::ReturnsWithin("Delete", [&] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    EXPECT_TRUE(x.WaitUntilNoWindows());
    return seen;
}

TEST(X11Dpi, At144TheWindowIsHalfAsLargeAgainWithTheFontToMatch) {
    const Seen at96 = OpenAt(nullptr);
    const Seen at144 = OpenAt("Xft.antialias:\t1\nXft.dpi:\t144\n");
    ASSERT_GT(at96.geometry.width, 0);
    ASSERT_GT(at144.geometry.width, 0);
    EXPECT_NEAR(static_cast<double>(at144.geometry.width) / at96.geometry.width, 1.5, 0.03);
    EXPECT_NEAR(static_cast<double>(at144.geometry.height) / at96.geometry.height, 1.5, 0.03);

    // The template's 8 points: 11 pixels at 96, 16 at 144.
    kovtest::XClient x;
    ASSERT_TRUE(x.Ok()) << "no X display: run this under scripts/with-xvfb";
    EXPECT_NEAR(at96.messageInk, InkWidth(x.display(), 11, "QUELBRAN TOSKAVIN"), 2);
    EXPECT_NEAR(at144.messageInk, InkWidth(x.display(), 16, "QUELBRAN TOSKAVIN"), 2);
}

// The core fonts come in a few sizes only; the layout scales all the same,
// and the text grows with it.
TEST(X11Dpi, TheCoreFontWindowScalesToo) {
    kov::dialoghost::UseSurfaces(&kov::x11::OpenSurfaceWithCoreFont);
    const Seen at96 = OpenAt(nullptr);
    const Seen at144 = OpenAt("Xft.dpi:\t144\n");
    kov::dialoghost::UseSurfaces(&kov::x11::OpenSurface);
    ASSERT_GT(at96.geometry.width, 0);
    ASSERT_GT(at144.geometry.width, 0);
    EXPECT_NEAR(static_cast<double>(at144.geometry.width) / at96.geometry.width, 1.5, 0.03);
    EXPECT_NEAR(static_cast<double>(at144.geometry.height) / at96.geometry.height, 1.5, 0.03);
    ASSERT_GT(at96.messageInk, 0);
    EXPECT_GT(at144.messageInk, at96.messageInk * 5 / 4) << "a larger face";
}

TEST(X11Dpi, MissingGarbageAndOutOfRangeValuesGiveThe96Window) {
    const Seen reference = OpenAt(nullptr);
    ASSERT_GT(reference.geometry.width, 0);
    const char* const cases[] = {"Xcursor.size:\t24\n", "Xft.dpi:\tlarge\n", "Xft.dpi:\t20\n", "Xft.dpi:\t1000\n",
                                 "\xff\xfe garbage"};
    for (const char* resources : cases) {
        SCOPED_TRACE(resources);
        const Seen seen = OpenAt(resources);
        EXPECT_EQ(seen.geometry.width, reference.geometry.width);
        EXPECT_EQ(seen.geometry.height, reference.geometry.height);
        EXPECT_EQ(seen.messageInk, reference.messageInk);
    }
}

// A database far larger than any desktop's is not read for one value; one
// large but still sane is read to its last line.
TEST(X11Dpi, AMultiMegabyteDatabaseIsRefusedAndALargeOneReadToItsEnd) {
    const Seen reference = OpenAt(nullptr);
    ASSERT_GT(reference.geometry.width, 0);
    std::string filler;
    for (int i = 0; filler.size() < 900 * 1024; ++i) filler += "App.resource" + std::to_string(i) + ":\tvalue\n";
    const std::string large = filler + "Xft.dpi:\t144\n";
    std::string huge = "Xft.dpi:\t144\n";
    while (huge.size() < 3 * 1024 * 1024) huge += filler;
    const Seen readToItsEnd = OpenAt(large.c_str());
    EXPECT_NEAR(static_cast<double>(readToItsEnd.geometry.width) / reference.geometry.width, 1.5, 0.03);
    const Seen refused = OpenAt(huge.c_str());
    EXPECT_EQ(refused.geometry.width, reference.geometry.width);
    EXPECT_EQ(refused.geometry.height, reference.geometry.height);
}

}  // namespace
