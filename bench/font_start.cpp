// SPDX-License-Identifier: MIT
// What a process's first face costs, once per process: fontconfig and
// FreeType loaded and started (PrepareFonts), then the first face opened.
// Built a second time as today's window starts its font: Xft's first font
// on a display, which starts both libraries the same way. Each prints
// microseconds; scripts/bench.sh runs fresh processes of both, interleaved.
// The first is linked with neither library, as the product isn't.
#include "platform/paint/TextFace.h"

#ifdef KOVSYS_FONT_START_XFT
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#endif

#include <time.h>

#include <cstdio>

namespace {
double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}
}  // namespace

int main() {
#ifdef KOVSYS_FONT_START_XFT
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    int eventBase = 0, errorBase = 0;
    XRenderQueryExtension(display, &eventBase, &errorBase);
    const double start = Now();
    XftFont* font = XftFontOpenName(display, DefaultScreen(display), "sans-serif:pixelsize=11");
    const double opened = Now();
    if (font == nullptr) return 1;
    std::printf("xft: first font %.0f us\n", opened - start);
    XftFontClose(display, font);
    XCloseDisplay(display);
#else
    const double start = Now();
    if (!kov::paint::PrepareFonts()) return 1;
    const double prepared = Now();
    const auto face = kov::paint::OpenSystemFace(11, U"QUELBRAN TOSKAVIN", 17);
    const double opened = Now();
    if (!face) return 1;
    std::printf("ours: PrepareFonts %.0f us, then the first face %.0f us, %.0f us in all\n", prepared - start,
                opened - prepared, opened - start);
#endif
    return 0;
}
