// SPDX-License-Identifier: MIT
#include "XClient.h"

#include "Eventually.h"

#include <X11/Xft/Xft.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>

namespace kovtest {

namespace {

// One count for the whole process, as Xlib keeps a single error handler for all its connections.
// It is never reset, so it includes errors from earlier XClient objects.
std::atomic<int> g_errors{0};

// Xlib's default handler ends the process on an error. This one returns, so the failed request
// reports failure to its caller, which turns it into an empty or zero result.
int CountError(Display*, XErrorEvent*) {
    ++g_errors;
    return 0;
}

}  // namespace

XClient::XClient() : XClient(nullptr) {}

XClient::XClient(const char* displayName) {
    // Once, before the library's first window, which then passes this
    // connection's errors on to it.
    static const bool installed = (XSetErrorHandler(&CountError), true);
    (void)installed;
    // Xvfb drops a connection now and then that comes right after another
    // one closed (the library retries too).
    for (int attempt = 0; display_ == nullptr && attempt < 10; ++attempt) {
        // The first try is immediate; ten failed tries cost nine pauses, about 90 ms.
        if (attempt > 0) SleepMs(10);
        display_ = XOpenDisplay(displayName);
    }
}

XClient::~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

int XClient::Errors() const { return g_errors.load(); }

// False has the server create an atom it doesn't know yet, so a name nobody has used still gives a
// valid atom.
Atom XClient::Intern(const char* name) const { return XInternAtom(display_, name, False); }

std::vector<long> XClient::Property32(Window window, const char* name, Atom* type) const {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    // The length is in 32-bit units, so up to 4096 bytes are read. Xlib hands format 32 items over
    // as longs, even where a long has 64 bits, hence the cast below.
    if (XGetWindowProperty(display_, window, Intern(name), 0, 1024, False, AnyPropertyType, &actualType, &format,
                           &count, &after, &data) == Success &&
        format == 32 && data != nullptr) {
        const long* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + count);
    }
    // Outside the branch above because a property of another format also comes back with a buffer
    // to free.
    if (data != nullptr) XFree(data);
    // Set even when the format didn't match; None means the property is absent or couldn't be
    // read.
    if (type != nullptr) *type = actualType;
    return values;
}

std::string XClient::Property8(Window window, const char* name, Atom* type) const {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(display_, window, Intern(name), 0, 65536, False, AnyPropertyType, &actualType, &format,
                           &count, &after, &data) == Success &&
        format == 8 && data != nullptr) {
        // The explicit count keeps zero bytes inside the value.
        bytes.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    if (type != nullptr) *type = actualType;
    return bytes;
}

std::vector<Window> XClient::OwnWindows() const {
    std::vector<Window> own;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return own;
    for (unsigned i = 0; i < count; ++i) {
        // A window may vanish after the tree was read. Its property then comes back empty, and the
        // size check skips it.
        const std::vector<long> pid = Property32(children[i], "_NET_WM_PID");
        if (pid.size() == 1 && pid[0] == static_cast<long>(getpid())) own.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return own;
}

// Looks the id up in a fresh list instead of asking the server about it, since a request on a
// destroyed window would raise an X error.
bool XClient::Exists(Window window) const {
    for (Window w : OwnWindows()) {
        if (w == window) return true;
    }
    return false;
}

Window XClient::WaitForWindow(const std::string& name) const {
    Window found = 0;
    Eventually([&] {
        for (Window w : OwnWindows()) {
            XWindowAttributes attributes{};
            // A window can carry its name before it is mapped; polling goes on until it is
            // viewable.
            if (Property8(w, "_NET_WM_NAME") == name && XGetWindowAttributes(display_, w, &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found = w;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool XClient::WaitUntilNoWindows() const {
    return Eventually([&] { return OwnWindows().empty(); });
}

Rect XClient::Geometry(Window window) const {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return {0, 0, 0, 0};
    Window child = 0;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent, so the window's own origin is
    // translated to the root instead.
    XTranslateCoordinates(display_, window, attributes.root, 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

std::vector<std::uint32_t> XClient::Pixels(Window window, const Rect& rect) const {
    std::vector<std::uint32_t> pixels;
    if (rect.width <= 0 || rect.height <= 0) return pixels;
    // The rectangle is in window coordinates. One that reaches outside the window makes the
    // request fail, which gives an empty result.
    XImage* image = XGetImage(display_, window, rect.left, rect.top, static_cast<unsigned>(rect.width),
                              static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < rect.height; ++y) {
        // Pixel (x, y) lands at y * width + x: with width 4, (1, 2) is element 9.
        for (int x = 0; x < rect.width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
    }
    XDestroyImage(image);
    return pixels;
}

std::vector<std::uint32_t> XClient::SettledPixels(Window window, const Rect& rect) const {
    std::vector<std::uint32_t> last = Pixels(window, rect);
    Eventually([&] {
        SleepMs(50);
        std::vector<std::uint32_t> now = Pixels(window, rect);
        const bool same = now == last;
        // Kept after a mismatch too, so each read is compared with the one just before it, and
        // running out of patience still returns the newest.
        last = std::move(now);
        return same;
    });
    return last;
}

void XClient::SendDeleteWindow(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Intern("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(Intern("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events it selected.
    XSendEvent(display_, window, False, NoEventMask, &event);
    // XSendEvent only queues the request; without the flush it could sit in this connection's
    // buffer while the test waits.
    XFlush(display_);
}

// Sends a press without a release, and with no modifiers, as the state stays zero.
void XClient::SendKey(Window window, KeySym key) const {
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display_);
    // Key events carry keycodes, so the keysym is mapped back through the server's keyboard
    // layout.
    event.xkey.keycode = XKeysymToKeycode(display_, key);
    event.xkey.same_screen = True;
    XSendEvent(display_, window, True, KeyPressMask, &event);
    XFlush(display_);
}

BaseUnits XftBaseUnits(Display* display, int pixelSize) {
    BaseUnits units;
    // Before Xft, as the library does, so that closing this display leaves
    // no stale record of it behind (see X11Font.cpp).
    int eventBase = 0, errorBase = 0;
    XRenderQueryExtension(display, &eventBase, &errorBase);
    const std::string name = "sans-serif:pixelsize=" + std::to_string(pixelSize);
    XftFont* font = XftFontOpenName(display, DefaultScreen(display), name.c_str());
    // Without a font both units stay 0.
    if (font == nullptr) return units;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    XGlyphInfo extents{};
    XftTextExtents8(display, font, reinterpret_cast<const FcChar8*>(kLetters), 52, &extents);
    // Average advance of the 52 letters, rounded to nearest: dividing by 26 gives twice the
    // average, and (n + 1) / 2 halves it with rounding. An advance of 390 gives 15, then 8; 364
    // gives 14, then 7.
    units.x = (extents.xOff / 26 + 1) / 2;
    units.y = font->ascent + font->descent;
    XftFontClose(display, font);
    return units;
}

}  // namespace kovtest
