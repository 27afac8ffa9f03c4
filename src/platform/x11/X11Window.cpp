// SPDX-License-Identifier: MIT
#include "platform/x11/X11Surface.h"

#include "platform/Utf8.h"
#include "platform/WindowContext.h"
#include "platform/atspi/Accessibility.h"
#include "platform/paint/Painter.h"
#include "platform/x11/DesktopDpi.h"
#include "platform/x11/X11Font.h"
#include "platform/x11/XlibApi.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace kov::x11 {

using dialoghost::ControlKind;
using dialoghost::Surface;
using dialoghost::SurfaceControl;
using dialoghost::SurfaceInput;
using dialoghost::SurfaceWindow;
using paint::Canvas;
using paint::Colour;
using paint::DrawControl;
using paint::kColourCount;
using paint::kColours;
using paint::kDefaultDpi;
using paint::kFace;
using paint::kText;
using paint::Layout;
using paint::LayOut;
using paint::MulDiv;
using paint::Picture;

namespace {

enum AtomName {
    kWmProtocols,
    kWmDeleteWindow,
    kNetWmName,
    kUtf8String,
    kNetWmWindowType,
    kNetWmWindowTypeDialog,
    kMotifWmHints,
    kNetWmPid,
    kNetActiveWindow,
    kAtomCount
};
const char* const kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",        "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING",       "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_MOTIF_WM_HINTS", "_NET_WM_PID", "_NET_ACTIVE_WINDOW"};

constexpr long kMostAddressBytes = 4096;

bool SetCopy(std::unique_ptr<char[]>& to, const char* s) noexcept {
    const std::size_t n = std::strlen(s);
    to.reset(new (std::nothrow) char[n + 1]);
    if (!to) return false;
    std::memcpy(to.get(), s, n + 1);
    return true;
}

// The root window's AT_SPI_BUS, zero-terminated in `out`; false without one.
bool RootBusAddress(const Xlib& x, Display* display, XWindow root, std::unique_ptr<char[]>& out) noexcept {
    char name[] = "AT_SPI_BUS";
    char* names[] = {name};
    Atom atom = 0;
    // Only if it exists: no launcher has ever set it otherwise.
    if (x.XInternAtoms(display, names, 1, 1, &atom) == 0 || atom == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (x.XGetWindowProperty(display, root, atom, 0, kMostAddressBytes / 4, 0, kXaString, &type, &format, &items,
                             &after, &data) != 0) {
        return false;
    }
    bool ok = data != nullptr && type == kXaString && format == 8 && items > 0;
    if (ok) {
        out.reset(new (std::nothrow) char[items + 1]);
        ok = out != nullptr;
        if (ok) {
            std::memcpy(out.get(), data, items);
            out[items] = 0;
        }
    }
    if (data != nullptr) x.XFree(data);
    return ok;
}

// A face's measures for the layout, without anything to draw on.
class Measure final : public Canvas {
public:
    explicit Measure(const TextFont& font) noexcept : font_(font) {}
    void Fill(Colour, int, int, int, int) noexcept override {}
    int Ascent() const noexcept override { return font_.Ascent(); }
    int Descent() const noexcept override { return font_.Descent(); }
    int Width(const char32_t* text, std::size_t n) const noexcept override { return font_.Width(text, n); }
    void Text(int, int, const char32_t*, std::size_t, int, int, int, int) noexcept override {}

private:
    const TextFont& font_;
};

// The window, its properties and its events; what it shows is drawn by the
// painter onto a pixmap, which exposures copy from.
class X11Surface final : public Surface, private Canvas {
public:
    explicit X11Surface(const Xlib& xlib) noexcept : x_(xlib) {}
    ~X11Surface() override;

    bool Open(const SurfaceWindow& window, const Environment& environment, const Xft* xft) noexcept;

    void Show() noexcept override;
    void Activate() noexcept override;
    void ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept override;
    void Paint() noexcept override;
    int Descriptor() const noexcept override;
    bool NextInput(bool readable, SurfaceInput& input) noexcept override;

private:
    // The canvas: the back pixmap, in the window's font.
    void Fill(Colour colour, int left, int top, int width, int height) noexcept override;
    int Ascent() const noexcept override { return font_.Ascent(); }
    int Descent() const noexcept override { return font_.Descent(); }
    int Width(const char32_t* text, std::size_t n) const noexcept override { return font_.Width(text, n); }
    void Text(int x, int y, const char32_t* text, std::size_t n, int clipLeft, int clipTop, int clipWidth,
              int clipHeight) noexcept override;

    bool Live() const noexcept { return !connection_.Lost() && !gone_; }
    bool Allocate() noexcept;
    void SetProperties(const SurfaceWindow& window, int left, int top) noexcept;
    void SetTitle(const SurfaceWindow& window) noexcept;
    void Property(AtomName name, Atom type, const long* values, int count) noexcept;
    void CopyToWindow(int left, int top, int width, int height) noexcept;
    bool Handle(XEvent& event, SurfaceInput& input) noexcept;

    const Xlib& x_;
    Connection connection_;  // first in, last out: everything below lives on it
    atspi::Accessibility accessibility_;
    std::unique_ptr<char[]> sessionBus_;  // the host's DBUS_SESSION_BUS_ADDRESS at Create
    TextFont font_;
    Display* display_ = nullptr;
    int screen_ = 0;
    Visual* visual_ = nullptr;
    Colormap colormap_ = 0;
    int depth_ = 0;
    int descriptor_ = -1;
    Atom atoms_[kAtomCount] = {};
    unsigned long pixels_[kColourCount] = {};
    XftColor textColour_{};
    bool textColourAllocated_ = false;
    const Xft* xft_ = nullptr;

    XWindow window_ = 0;
    Pixmap back_ = 0;  // the whole window as drawn; exposures copy from it
    GC gc_ = nullptr;
    XftDraw* draw_ = nullptr;
    Layout layout_;  // the window's size and its controls, in pixels

    bool shown_ = false;
    bool activateWhenShown_ = false;
    bool gone_ = false;       // destroyed by someone else
    bool closeSent_ = false;  // the WM_CLOSE for a window that is gone
};

bool X11Surface::Open(const SurfaceWindow& window, const Environment& environment, const Xft* xft) noexcept {
    if (!connection_.Open(x_, environment.Get(Variable::Display), WindowCut())) return false;
    const char* session = environment.Get(Variable::SessionBus);
    if (session != nullptr && !SetCopy(sessionBus_, session)) return false;
    display_ = connection_.display();
    screen_ = x_.XDefaultScreen(display_);
    visual_ = x_.XDefaultVisual(display_, screen_);
    colormap_ = x_.XDefaultColormap(display_, screen_);
    depth_ = x_.XDefaultDepth(display_, screen_);
    descriptor_ = x_.XConnectionNumber(display_);

    // The template's points at the desktop's dots per inch, in a face that
    // can draw the controls' texts.
    const int dpi = DesktopDpi(x_, display_, x_.XRootWindow(display_, screen_));
    const int points = window.pointSize != 0 ? window.pointSize : 8;
    std::size_t units = 0;
    for (std::size_t i = 0; i < window.controlCount; ++i) units += window.controls[i].length;
    std::unique_ptr<char32_t[]> texts(new (std::nothrow) char32_t[units + 1]);
    if (!texts) return false;
    std::size_t n = 0;
    for (std::size_t i = 0; i < window.controlCount; ++i) {
        n += CodePoints(window.controls[i].text, window.controls[i].length, texts.get() + n);
    }
    if (!font_.Open(x_, xft, display_, screen_, MulDiv(points, dpi, 72), texts.get(), n)) return false;
    if (font_.UsesXft()) xft_ = xft;
    // Measured at 96 dots per inch, and scaled to the desktop's.
    TextFont at96;
    if (dpi != kDefaultDpi &&
        !at96.Open(x_, xft_, display_, screen_, MulDiv(points, kDefaultDpi, 72), texts.get(), n)) {
        return false;
    }
    const Measure measure(dpi != kDefaultDpi ? at96 : font_);
    if (!LayOut(window, measure, layout_, dpi)) return false;
    accessibility_.Describe(window);

    const XWindow root = x_.XRootWindow(display_, screen_);
    const int left = (x_.XDisplayWidth(display_, screen_) - layout_.width) / 2;
    const int top = (x_.XDisplayHeight(display_, screen_) - layout_.height) / 2;
    if (!Allocate()) return false;
    window_ = x_.XCreateSimpleWindow(display_, root, left > 0 ? left : 0, top > 0 ? top : 0,
                                     static_cast<unsigned>(layout_.width), static_cast<unsigned>(layout_.height), 0,
                                     pixels_[kText], pixels_[kFace]);
    x_.XSelectInput(display_, window_, kExposureMask | kKeyPressMask | kStructureNotifyMask | kFocusChangeMask);
    SetProperties(window, left, top);
    back_ = x_.XCreatePixmap(display_, window_, static_cast<unsigned>(layout_.width), static_cast<unsigned>(layout_.height),
                             static_cast<unsigned>(depth_));
    gc_ = x_.XCreateGC(display_, back_, 0, nullptr);
    if (xft_ != nullptr) draw_ = xft_->XftDrawCreate(display_, back_, visual_, colormap_);
    // Any refusal of the requests above shows here, before the window is used.
    x_.XSync(display_, 0);
    return connection_.Errors() == 0 && !connection_.Lost() && gc_ != nullptr && (xft_ == nullptr || draw_ != nullptr);
}

bool X11Surface::Allocate() noexcept {
    if (x_.XInternAtoms(display_, const_cast<char**>(kAtomNames), kAtomCount, 0, atoms_) == 0) return false;
    for (int i = 0; i < kColourCount; ++i) {
        XColor colour{0, static_cast<unsigned short>(kColours[i].r * 257), static_cast<unsigned short>(kColours[i].g * 257),
                      static_cast<unsigned short>(kColours[i].b * 257), 0, 0};
        if (x_.XAllocColor(display_, colormap_, &colour) == 0) return false;
        pixels_[i] = colour.pixel;
    }
    if (xft_ != nullptr) {
        const XRenderColor text{0, 0, 0, 0xFFFF};
        textColourAllocated_ = xft_->XftColorAllocValue(display_, visual_, colormap_, &text, &textColour_) != 0;
        if (!textColourAllocated_) return false;
    }
    return true;
}

void X11Surface::Property(AtomName name, Atom type, const long* values, int count) noexcept {
    x_.XChangeProperty(display_, window_, atoms_[name], type, 32, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(values), count);
}

void X11Surface::SetProperties(const SurfaceWindow& window, int left, int top) noexcept {
    SetTitle(window);

    const long protocols[] = {static_cast<long>(atoms_[kWmDeleteWindow])};
    Property(kWmProtocols, kXaAtom, protocols, 1);
    const long type[] = {static_cast<long>(atoms_[kNetWmWindowTypeDialog])};
    Property(kNetWmWindowType, kXaAtom, type, 1);
    const long pid[] = {static_cast<long>(getpid())};
    Property(kNetWmPid, kXaCardinal, pid, 1);

    // A fixed size at a given place: PPosition, PSize, PMinSize, PMaxSize.
    const long hints[18] = {(1L << 2) | (1L << 3) | (1L << 4) | (1L << 5), left, top, layout_.width, layout_.height, layout_.width,
                            layout_.height, layout_.width, layout_.height};
    x_.XChangeProperty(display_, window_, kXaWmNormalHints, kXaWmSizeHints, 32, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(hints), 18);
    // Takes the keyboard (InputHint), opens as a normal window (StateHint).
    const long wmHints[9] = {(1L << 0) | (1L << 1), 1, 1};
    x_.XChangeProperty(display_, window_, kXaWmHints, kXaWmHints, 32, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(wmHints), 9);
    // As the template asks: a caption and a frame, no menu, no sizing; it can
    // be moved, and closed (which comes as WM_CLOSE).
    const long motif[5] = {1 | 2, 4 | 32, 2 | 8, 0, 0};
    Property(kMotifWmHints, atoms_[kMotifWmHints], motif, 5);

    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        x_.XChangeProperty(display_, window_, kXaWmClientMachine, kXaString, 8, kPropModeReplace,
                           reinterpret_cast<const unsigned char*>(host), static_cast<int>(std::strlen(host)));
    }
    // The program's name and the library's, each with its zero.
    char windowClass[256];
    const char* program = program_invocation_short_name != nullptr ? program_invocation_short_name : "";
    const std::size_t programLength = std::strlen(program) < 200 ? std::strlen(program) : 200;
    std::memcpy(windowClass, program, programLength);
    windowClass[programLength] = 0;
    static constexpr char kClass[] = "KOVSysProgressHandler";
    std::memcpy(windowClass + programLength + 1, kClass, sizeof kClass);
    x_.XChangeProperty(display_, window_, kXaWmClass, kXaString, 8, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(windowClass),
                       static_cast<int>(programLength + 1 + sizeof kClass));
}

// The caption as _NET_WM_NAME in UTF-8, and as WM_NAME: Latin-1 when it can
// be, else UTF-8 as well.
void X11Surface::SetTitle(const SurfaceWindow& window) noexcept {
    const std::size_t n = window.captionLength;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[Utf8Capacity(n)]);
    if (!bytes) return;
    const std::size_t length = Utf16ToUtf8(window.caption, n, bytes.get());
    x_.XChangeProperty(display_, window_, atoms_[kNetWmName], atoms_[kUtf8String], 8, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(bytes.get()), static_cast<int>(length));
    bool latin1 = true;
    for (std::size_t i = 0; i < n; ++i) latin1 = latin1 && window.caption[i] <= 0xFF;
    if (!latin1) {
        x_.XChangeProperty(display_, window_, kXaWmName, atoms_[kUtf8String], 8, kPropModeReplace,
                           reinterpret_cast<const unsigned char*>(bytes.get()), static_cast<int>(length));
        return;
    }
    // Latin-1 is the units themselves, and fits in the buffer the UTF-8 took.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(window.caption[i]);
    x_.XChangeProperty(display_, window_, kXaWmName, kXaString, 8, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(bytes.get()), static_cast<int>(n));
}

X11Surface::~X11Surface() {
    if (display_ == nullptr) return;
    if (draw_ != nullptr) xft_->XftDrawDestroy(draw_);
    if (textColourAllocated_) xft_->XftColorFree(display_, visual_, colormap_, &textColour_);
    if (gc_ != nullptr) x_.XFreeGC(display_, gc_);
    if (back_ != 0) x_.XFreePixmap(display_, back_);
    if (window_ != 0 && !gone_) x_.XDestroyWindow(display_, window_);
    // The font, then the connection, whose close waits for the server.
}

// ---- drawing ------------------------------------------------------------------------

void X11Surface::Fill(Colour colour, int left, int top, int width, int height) noexcept {
    if (width <= 0 || height <= 0) return;
    x_.XSetForeground(display_, gc_, pixels_[colour]);
    x_.XFillRectangle(display_, back_, gc_, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void X11Surface::Text(int x, int y, const char32_t* text, std::size_t n, int clipLeft, int clipTop, int clipWidth,
                      int clipHeight) noexcept {
    const XRectangle clip{static_cast<short>(clipLeft), static_cast<short>(clipTop),
                          static_cast<unsigned short>(clipWidth), static_cast<unsigned short>(clipHeight)};
    font_.Draw(back_, gc_, draw_, textColour_, pixels_[kText], x, y, text, n, clip);
}

void X11Surface::CopyToWindow(int left, int top, int width, int height) noexcept {
    if (!shown_ || width <= 0 || height <= 0) return;
    x_.XCopyArea(display_, back_, window_, gc_, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                 left, top);
}

void X11Surface::Show() noexcept {
    if (!Live()) return;
    Fill(kFace, 0, 0, layout_.width, layout_.height);
    for (std::size_t i = 0; i < layout_.controlCount; ++i) {
        DrawControl(*this, layout_.controls[i]);
        layout_.controls[i].dirty = false;
    }
    x_.XMapRaised(display_, window_);
    shown_ = true;  // the first exposure copies it all
    if (activateWhenShown_) Activate();
    x_.XFlush(display_);
    // Only once the window is on the screen: the bus never delays it.
    std::unique_ptr<char[]> bus;
    RootBusAddress(x_, display_, x_.XRootWindow(display_, screen_), bus);
    accessibility_.Start(bus.get(), sessionBus_.get(), descriptor_);
}

void X11Surface::Activate() noexcept {
    if (!Live()) return;
    if (!shown_) {
        activateWhenShown_ = true;
        return;
    }
    activateWhenShown_ = false;
    x_.XRaiseWindow(display_, window_);
    // A window manager gives the focus on request (source 1: an application).
    XEvent event{};
    event.xclient.type = kClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = atoms_[kNetActiveWindow];
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;
    x_.XSendEvent(display_, x_.XRootWindow(display_, screen_), 0, kSubstructureNotifyMask | kSubstructureRedirectMask,
                  &event);
    x_.XFlush(display_);
}

void X11Surface::ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept {
    if (index >= layout_.controlCount) return;
    Picture& picture = layout_.controls[index];
    picture.SetText(text, length);  // keeps the old text when the copy can't be had
    picture.position = position;
    picture.dirty = true;
    accessibility_.ControlChanged(index, text, length, position);
}

void X11Surface::Paint() noexcept {
    if (!Live()) return;
    for (std::size_t i = 0; i < layout_.controlCount; ++i) {
        Picture& c = layout_.controls[i];
        if (!c.dirty) continue;
        c.dirty = false;
        DrawControl(*this, c);
        CopyToWindow(c.left, c.top, c.width, c.height);
    }
    x_.XFlush(display_);
}

// ---- events -------------------------------------------------------------------------

int X11Surface::Descriptor() const noexcept { return Live() ? accessibility_.Descriptor(descriptor_) : -1; }

bool X11Surface::Handle(XEvent& event, SurfaceInput& input) noexcept {
    switch (event.type) {
    case kExpose:
        CopyToWindow(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
        if (event.xexpose.count == 0) x_.XFlush(display_);
        return false;
    case kKeyPress: {
        // What a dialog's keyboard handling makes of Enter and Escape.
        const KeySym key = x_.XLookupKeysym(&event.xkey, 0);
        if (key == kXkReturn || key == kXkKpEnter) {
            input = {WM_COMMAND, MAKEWPARAM(IDOK, 0), 0};
            return true;
        }
        if (key == kXkEscape) {
            input = {WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0};
            return true;
        }
        return false;
    }
    case kClientMessage:
        if (event.xclient.message_type == atoms_[kWmProtocols] && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == atoms_[kWmDeleteWindow]) {
            input = {WM_CLOSE, 0, 0};
            return true;
        }
        return false;
    case kDestroyNotify:
        if (event.xdestroywindow.window == window_) gone_ = true;
        return false;
    case kFocusIn:
    case kFocusOut:
        // Grabs and the pointer's own focus don't count.
        if (event.xfocus.mode != kNotifyGrab && event.xfocus.mode != kNotifyUngrab &&
            event.xfocus.detail != kNotifyInferior && event.xfocus.detail != kNotifyPointer) {
            accessibility_.FocusChanged(event.type == kFocusIn);
        }
        return false;
    default:
        return false;
    }
}

bool X11Surface::NextInput(bool readable, SurfaceInput& input) noexcept {
    accessibility_.Serve(readable);
    while (Live() && x_.XEventsQueued(display_, readable ? kQueuedAfterReading : kQueuedAlready) > 0) {
        XEvent event{};
        x_.XNextEvent(display_, &event);
        if (Handle(event, input)) return true;
    }
    // A window taken away (a lost connection, or destroyed by another client)
    // asks to be closed once, as the window manager would; the model goes on.
    if (!Live() && !closeSent_) {
        closeSent_ = true;
        input = {WM_CLOSE, 0, 0};
        return true;
    }
    return false;
}

std::unique_ptr<Surface> Open(const SurfaceWindow& window, bool useXft) noexcept {
    Environment own;
    const Environment& environment = WindowEnvironment(own);
    // No display named: libX11 isn't even loaded.
    const char* display = environment.Get(Variable::Display);
    if (display == nullptr || display[0] == 0) return nullptr;
    const Xlib* xlib = LoadXlib();
    if (xlib == nullptr) return nullptr;
    std::unique_ptr<X11Surface> surface(new (std::nothrow) X11Surface(*xlib));
    if (!surface || !surface->Open(window, environment, useXft ? LoadXft() : nullptr)) return nullptr;
    return surface;
}

}  // namespace

std::unique_ptr<Surface> OpenSurface(const SurfaceWindow& window) noexcept { return Open(window, true); }

std::unique_ptr<Surface> OpenSurfaceWithCoreFont(const SurfaceWindow& window) noexcept { return Open(window, false); }

}  // namespace kov::x11
