// SPDX-License-Identifier: MIT
#include "platform/x11/X11Surface.h"

#include "platform/Utf8.h"
#include "platform/WindowContext.h"
#include "platform/atspi/Accessibility.h"
#include "platform/linux/ProgramName.h"
#include "platform/linux/StreamSocket.h"
#include "platform/paint/Painter.h"
#include "platform/paint/PixelCanvas.h"
#include "platform/paint/TextFace.h"
#include "platform/x11/CoreFont.h"
#include "platform/x11/DesktopDpi.h"
#include "platform/x11/PixelFormat.h"
#include "platform/x11/XConnection.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace kov::x11 {

using dialoghost::Surface;
using dialoghost::SurfaceInput;
using dialoghost::SurfaceWindow;
using paint::Canvas;
using paint::Colour;
using paint::DrawControl;
using paint::kColours;
using paint::kDefaultDpi;
using paint::kFace;
using paint::kText;
using paint::Layout;
using paint::LayOut;
using paint::MulDiv;
using paint::Offset;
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
    kNetWmPing,
    kNetWmIconName,
    kWmClientLeader,
    kAtSpiBus,  // only if it exists: no launcher has ever set it otherwise
    kAtomCount
};
constexpr const char* kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",        "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_MOTIF_WM_HINTS", "_NET_WM_PID", "_NET_ACTIVE_WINDOW", "_NET_WM_PING",
    "_NET_WM_ICON_NAME", "WM_CLIENT_LEADER", "AT_SPI_BUS"};

// How long the server may take to answer the connection and its setup, and
// each round trip while the window opens.
constexpr int kAnswerBoundMs = 2000;
constexpr std::uint32_t kMostAddressWords = 1024;

bool SetCopy(std::unique_ptr<char[]>& to, const char* s, std::size_t n) noexcept {
    to.reset(new (std::nothrow) char[n + 1]);
    if (!to) return false;
    std::memcpy(to.get(), s, n);
    to[n] = 0;
    return true;
}

// ---- how the pixels reach the window ---------------------------------------------

// The whole window as drawn, on the server: a pixmap that exposures and
// changes are copied to the window from. The client keeps no copy of it.
class Drawing {
public:
    Drawing(Connection& connection, const PixelFormat& format) noexcept
        : c_(connection), x_(connection.x()), format_(format) {}
    virtual ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // What the layout is measured with: the face at 96 dots per inch.
    virtual const Canvas& Measure() const noexcept = 0;
    // Once the window exists: the pixmap of its size and what draws on it.
    virtual void Create(XId window, int width, int height) noexcept;
    // The whole window in the dialog's colour.
    void Clear() noexcept { FillPixmap(format_.Pixel(kColours[kFace]), 0, 0, width_, height_); }
    // Room for controls of this size to come, so that drawing them asks for
    // no more memory.
    virtual void Reserve(int /*width*/, int /*height*/) noexcept {}
    // One control where it belongs, on the pixmap.
    virtual void Draw(const Picture& picture) noexcept = 0;
    // A rectangle of the pixmap to the window.
    void Present(int left, int top, int width, int height) noexcept;

protected:
    void Foreground(std::uint32_t pixel) noexcept;
    void FillPixmap(std::uint32_t pixel, int left, int top, int width, int height) noexcept;

    Connection& c_;
    const Xcb& x_;
    PixelFormat format_;
    XId window_ = 0;
    XId back_ = 0;
    XId gc_ = 0;
    int width_ = 0, height_ = 0;

private:
    std::uint32_t foreground_ = 0;
    bool foregroundSet_ = false;
};

void Drawing::Create(XId window, int width, int height) noexcept {
    XcbConnection* c = c_.get();
    window_ = window;
    width_ = width;
    height_ = height;
    back_ = x_.xcb_generate_id(c);
    x_.xcb_create_pixmap(c, c_.server().rootDepth, back_, window, static_cast<std::uint16_t>(width),
                         static_cast<std::uint16_t>(height));
    gc_ = x_.xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    x_.xcb_create_gc(c, gc_, back_, kGcGraphicsExposures, &noExposures);
}

Drawing::~Drawing() {
    if (c_.Lost()) return;
    if (gc_ != 0) x_.xcb_free_gc(c_.get(), gc_);
    if (back_ != 0) x_.xcb_free_pixmap(c_.get(), back_);
}

void Drawing::Foreground(std::uint32_t pixel) noexcept {
    if (foregroundSet_ && foreground_ == pixel) return;
    x_.xcb_change_gc(c_.get(), gc_, kGcForeground, &pixel);
    foreground_ = pixel;
    foregroundSet_ = true;
}

void Drawing::FillPixmap(std::uint32_t pixel, int left, int top, int width, int height) noexcept {
    if (width <= 0 || height <= 0 || gc_ == 0) return;
    Foreground(pixel);
    const Rectangle r{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    x_.xcb_poly_fill_rectangle(c_.get(), back_, gc_, 1, &r);
}

void Drawing::Present(int left, int top, int width, int height) noexcept {
    if (width <= 0 || height <= 0 || gc_ == 0) return;
    x_.xcb_copy_area(c_.get(), back_, window_, gc_, static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                     static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                     static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
}

// Text in one of the server's core fonts, drawn by the server.
class CoreDrawing final : public Drawing, private Canvas {
public:
    using Drawing::Drawing;

    bool Open(int pixelSize, int pixelsAt96, const char32_t* text, std::size_t n, const WaitBound& bound) noexcept {
        if (!font_.Open(c_, pixelSize, text, n, bound)) return false;
        return pixelSize == pixelsAt96 || at96_.Open(c_, pixelsAt96, text, n, bound);
    }
    const Canvas& Measure() const noexcept override { return measure_; }
    void Create(XId window, int width, int height) noexcept override {
        Drawing::Create(window, width, height);
        const std::uint32_t font = font_.Id();
        x_.xcb_change_gc(c_.get(), gc_, kGcFont, &font);
    }
    void Draw(const Picture& picture) noexcept override { DrawControl(*this, picture); }

private:
    // The measures of the face at 96, for the layout.
    class Measures final : public Canvas {
    public:
        explicit Measures(const CoreDrawing& d) noexcept : d_(d) {}
        void Fill(Colour, int, int, int, int) noexcept override {}
        int Ascent() const noexcept override { return d_.At96().Ascent(); }
        int Descent() const noexcept override { return d_.At96().Descent(); }
        int Width(const char32_t* text, std::size_t n) const noexcept override { return d_.At96().Width(text, n); }
        void Text(int, int, const char32_t*, std::size_t, int, int, int, int) noexcept override {}

    private:
        const CoreDrawing& d_;
    };
    const CoreFont& At96() const noexcept { return at96_.Id() != 0 ? at96_ : font_; }

    void Fill(Colour colour, int left, int top, int width, int height) noexcept override {
        FillPixmap(format_.Pixel(kColours[colour]), left, top, width, height);
    }
    int Ascent() const noexcept override { return font_.Ascent(); }
    int Descent() const noexcept override { return font_.Descent(); }
    int Width(const char32_t* text, std::size_t n) const noexcept override { return font_.Width(text, n); }
    void Text(int x, int y, const char32_t* text, std::size_t n, int clipLeft, int clipTop, int clipWidth,
              int clipHeight) noexcept override;

    CoreFont font_;
    CoreFont at96_;
    Measures measure_{*this};
};

void CoreDrawing::Text(int x, int y, const char32_t* text, std::size_t n, int clipLeft, int clipTop, int clipWidth,
                       int clipHeight) noexcept {
    if (n == 0 || gc_ == 0) return;
    Foreground(format_.Pixel(kColours[kText]));
    const Rectangle clip{static_cast<std::int16_t>(clipLeft), static_cast<std::int16_t>(clipTop),
                         static_cast<std::uint16_t>(clipWidth), static_cast<std::uint16_t>(clipHeight)};
    x_.xcb_set_clip_rectangles(c_.get(), kClipOrderingYXBanded, gc_, 0, 0, 1, &clip);
    font_.Draw(back_, gc_, x, y, text, n);
    const std::uint32_t none = 0;
    x_.xcb_change_gc(c_.get(), gc_, kGcClipMask, &none);
}

// The library's own pixels (FreeType's glyphs in fontconfig's face): each
// control is drawn on a canvas of its size and put on the pixmap as an
// image in the server's format.
class PixelDrawing final : public Drawing {
public:
    PixelDrawing(Connection& connection, const PixelFormat& format, std::unique_ptr<paint::TextFace> face,
                 std::unique_ptr<paint::TextFace> at96) noexcept
        : Drawing(connection, format),
          face_(std::move(face)),
          at96_(std::move(at96)),
          canvas_(*face_),
          measure_(at96_ ? *at96_ : *face_) {}

    const Canvas& Measure() const noexcept override { return measure_; }
    void Reserve(int width, int height) noexcept override { Fit(width, height); }
    void Draw(const Picture& picture) noexcept override;

private:
    bool Fit(int width, int height) noexcept;

    std::unique_ptr<paint::TextFace> face_;
    std::unique_ptr<paint::TextFace> at96_;
    paint::PixelCanvas canvas_;
    paint::PixelCanvas measure_;  // never allocated: only measures
    std::unique_ptr<std::uint8_t[]> converted_;  // the canvas in the server's format, when that isn't ours
    std::size_t convertedBytes_ = 0;
};

constexpr std::size_t kPutImageHeader = 24;

// The canvas's rows are the image's when it is exactly the control's width;
// it keeps the tallest control's height.
bool PixelDrawing::Fit(int width, int height) noexcept {
    if (canvas_.Columns() == width && canvas_.Rows() >= height) return true;
    return canvas_.Allocate(width, std::max(canvas_.Rows(), height));
}

void PixelDrawing::Draw(const Picture& p) noexcept {
    if ((p.style & WS_VISIBLE) == 0 || p.width <= 0 || p.height <= 0 || gc_ == 0 || !Fit(p.width, p.height)) return;
    Offset shifted(canvas_, -p.left, -p.top);
    DrawControl(shifted, p);
    const std::size_t row = format_.RowBytes(p.width);
    const std::size_t most = static_cast<std::size_t>(c_.server().maxRequestWords) * 4 - kPutImageHeader;
    if (row == 0 || row > most) return;
    const std::uint8_t* image = reinterpret_cast<const std::uint8_t*>(canvas_.Pixels());
    if (!format_.AsIs()) {
        const std::size_t bytes = row * static_cast<std::size_t>(p.height);
        if (convertedBytes_ < bytes) {
            converted_.reset(new (std::nothrow) std::uint8_t[bytes]);
            convertedBytes_ = converted_ ? bytes : 0;
            if (!converted_) return;
        }
        for (int y = 0; y < p.height; ++y) {
            format_.Convert(canvas_.Pixels() + static_cast<std::size_t>(y) * canvas_.Columns(), p.width,
                            converted_.get() + static_cast<std::size_t>(y) * row);
        }
        image = converted_.get();
    }
    // In bands that fit the server's longest request.
    const int band = static_cast<int>(most / row);
    for (int y = 0; y < p.height; y += band) {
        const int rows = y + band <= p.height ? band : p.height - y;
        x_.xcb_put_image(c_.get(), kImageFormatZPixmap, back_, gc_, static_cast<std::uint16_t>(p.width),
                         static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(p.left),
                         static_cast<std::int16_t>(p.top + y), 0, c_.server().rootDepth,
                         static_cast<std::uint32_t>(row * static_cast<std::size_t>(rows)),
                         image + row * static_cast<std::size_t>(y));
    }
}

// ---- the window ------------------------------------------------------------------------

// The window, its properties and its events; what it shows is drawn by the
// painter onto the drawing's canvas, and presented from there.
class X11Surface final : public Surface {
public:
    X11Surface() noexcept = default;
    ~X11Surface() override;

    bool Open(const SurfaceWindow& window, const Environment& environment, bool systemFace) noexcept;

    void Show() noexcept override;
    void Activate() noexcept override;
    void ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept override;
    void Paint() noexcept override;
    int Descriptor() const noexcept override;
    bool NextInput(bool readable, SurfaceInput& input) noexcept override;

private:
    bool Live() const noexcept { return !connection_.Lost() && !gone_; }
    bool Draw(const SurfaceWindow& window, const char32_t* texts, std::size_t n, int dpi, bool systemFace,
              const WaitBound& bound) noexcept;
    void SetProperties(const SurfaceWindow& window, int left, int top) noexcept;
    void SetTitle(const SurfaceWindow& window) noexcept;
    void Property(Atom property, Atom type, std::uint8_t format, const void* data, std::size_t count) noexcept;
    void ReadKeys(PendingReply& keys) noexcept;
    bool Handle(const AnyEvent& event, SurfaceInput& input) noexcept;
    bool Key(const KeyPressEvent& event, SurfaceInput& input) noexcept;
    bool HeldKey(SurfaceInput& input) noexcept;
    void Configured(const ConfigureNotifyEvent& event) noexcept;
    void AskPlace() noexcept;
    bool TakePlace() noexcept;

    const QuietBrokenPipes quiet_;  // first in, last out
    Connection connection_;         // everything below lives on it
    atspi::Accessibility accessibility_;
    std::unique_ptr<char[]> sessionBus_;  // the host's DBUS_SESSION_BUS_ADDRESS at Create
    std::unique_ptr<char[]> desktopBus_;  // the root window's AT_SPI_BUS
    std::unique_ptr<Drawing> drawing_;
    PixelFormat format_;
    Atom atoms_[kAtomCount] = {};
    std::unique_ptr<KeySym[]> keys_;  // each keycode's first two keysyms, from the server's minimum keycode
    std::size_t keyCount_ = 0;
    PendingReply keyRequest_;  // the keyboard's mapping anew, after it changed
    bool keysWanted_ = false;

    XId window_ = 0;
    XId parent_ = 0;  // the root, or the window manager's frame
    PendingReply placeRequest_;  // where the window is on the screen, asked after a move
    bool placeWanted_ = false;
    Layout layout_;  // the window's size and its controls, in pixels

    bool shown_ = false;
    bool activateWhenShown_ = false;
    bool gone_ = false;       // destroyed by someone else
    bool closeSent_ = false;  // the WM_CLOSE for a window that is gone
};

bool X11Surface::Open(const SurfaceWindow& window, const Environment& environment, bool systemFace) noexcept {
    const Xcb* xcb = LoadXcb();
    if (xcb == nullptr) return false;
    const WakeEvent* deleting = WindowDeleting();
    const WaitBound bound{kAnswerBoundMs, deleting != nullptr ? deleting->Descriptor() : -1, WindowCut()};
    if (connection_.Open(*xcb, environment.Get(Variable::Display), environment, bound.Start()) !=
        ConnectResult::Connected) {
        return false;
    }
    if (const char* session = environment.Get(Variable::SessionBus)) {
        if (!SetCopy(sessionBus_, session, std::strlen(session))) return false;
    }
    const ServerInfo& server = connection_.server();
    // The painter's colours are exact only where pixels are made of them.
    if (server.visualClass != kVisualClassTrueColor || !format_.Set(server)) return false;
    const Xcb& x = *xcb;
    XcbConnection* c = connection_.get();

    // One round trip for what the window needs to know first.
    PendingReply first[kAtomCount + 2];
    for (int i = 0; i < kAtomCount; ++i) {
        first[i].cookie = x.xcb_intern_atom(c, i == kAtSpiBus ? 1 : 0,
                                            static_cast<std::uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    }
    PendingReply& resources = first[kAtomCount];
    PendingReply& keys = first[kAtomCount + 1];
    resources.cookie = x.xcb_get_property(c, 0, server.root, kAtomResourceManager, kAtomString, 0, kMostResourceWords);
    keys.cookie = x.xcb_get_keyboard_mapping(c, server.minKeycode,
                                             static_cast<std::uint8_t>(server.maxKeycode - server.minKeycode + 1));
    if (!connection_.Await(first, std::size(first), bound)) return false;
    for (int i = 0; i < kAtomCount; ++i) {
        const XcbReply<InternAtomReply> atom = first[i].Take<InternAtomReply>();
        if (!atom || (atom->atom == 0 && i != kAtSpiBus)) return false;
        atoms_[i] = atom->atom;
    }
    ReadKeys(keys);

    // The template's points at the desktop's dots per inch, in a face that
    // can draw the controls' texts.
    const int dpi = DesktopDpi(resources.Take<GetPropertyReply>());
    std::size_t units = 0;
    for (std::size_t i = 0; i < window.controlCount; ++i) units += window.controls[i].length;
    std::unique_ptr<char32_t[]> texts(new (std::nothrow) char32_t[units + 1]);
    if (!texts) return false;
    std::size_t n = 0;
    for (std::size_t i = 0; i < window.controlCount; ++i) {
        n += CodePoints(window.controls[i].text, window.controls[i].length, texts.get() + n);
    }
    if (!Draw(window, texts.get(), n, dpi, systemFace, bound)) return false;
    accessibility_.Describe(window);
    accessibility_.Sized(layout_.width, layout_.height);
    for (std::size_t i = 0; i < layout_.controlCount; ++i) {
        const Picture& p = layout_.controls[i];
        accessibility_.ControlPlaced(i, p.left, p.top, p.width, p.height);
    }

    const int left = (server.width - layout_.width) / 2;
    const int top = (server.height - layout_.height) / 2;
    window_ = x.xcb_generate_id(c);
    const std::uint32_t values[] = {format_.Pixel(kColours[kFace]), format_.Pixel(kColours[kText]),
                                    kExposureMask | kKeyPressMask | kKeyReleaseMask | kStructureNotifyMask |
                                        kFocusChangeMask};
    x.xcb_create_window(c, 0, window_, server.root, static_cast<std::int16_t>(left > 0 ? left : 0),
                        static_cast<std::int16_t>(top > 0 ? top : 0), static_cast<std::uint16_t>(layout_.width),
                        static_cast<std::uint16_t>(layout_.height), 0, kWindowClassInputOutput, 0,
                        kCwBackPixel | kCwBorderPixel | kCwEventMask, values);
    SetProperties(window, left, top);
    parent_ = server.root;
    accessibility_.Placed(left > 0 ? left : 0, top > 0 ? top : 0, true);
    drawing_->Create(window_, layout_.width, layout_.height);

    // The accessibility bus is read now so that showing the window waits for
    // nothing; a round trip at the end shows any refusal of the requests.
    PendingReply last[2];
    PendingReply& bus = last[0];
    if (atoms_[kAtSpiBus] != 0) {
        bus.cookie = x.xcb_get_property(c, 0, server.root, atoms_[kAtSpiBus], kAtomString, 0, kMostAddressWords);
    } else {
        bus.done = true;
    }
    last[1].cookie = x.xcb_get_input_focus(c);
    if (!connection_.Await(last, std::size(last), bound)) return false;
    const XcbReply<GetPropertyReply> address = bus.Take<GetPropertyReply>();
    if (address && address->type == kAtomString && address->format == 8 && address->value_len > 0 &&
        address->value_len <= address.TailBytes()) {
        if (!SetCopy(desktopBus_, reinterpret_cast<const char*>(address.Tail()), address->value_len)) return false;
    }
    bool refused = false;
    while (AnyEvent* event = x.xcb_poll_for_queued_event(c)) {
        SurfaceInput ignored{};
        if ((event->response_type & 0x7F) == kError) refused = true;
        Handle(*event, ignored);
        FreeXcbMemory(event);
    }
    return !refused && Live();
}

// The painter's faces, its canvas and the layout.
bool X11Surface::Draw(const SurfaceWindow& window, const char32_t* texts, std::size_t n, int dpi, bool systemFace,
                      const WaitBound& bound) noexcept {
    const int points = window.pointSize != 0 ? window.pointSize : 8;
    const int pixels = MulDiv(points, dpi, 72);
    const int pixelsAt96 = MulDiv(points, kDefaultDpi, 72);
    std::unique_ptr<paint::TextFace> face = systemFace ? paint::OpenSystemFace(pixels, texts, n) : nullptr;
    if (face) {
        // Measured at 96 dots per inch, and scaled to the desktop's: a face's
        // rounded metrics don't grow in proportion.
        std::unique_ptr<paint::TextFace> at96;
        if (pixels != pixelsAt96) {
            at96 = paint::OpenSystemFace(pixelsAt96, texts, n);
            if (!at96) return false;
        }
        drawing_.reset(new (std::nothrow) PixelDrawing(connection_, format_, std::move(face), std::move(at96)));
        return drawing_ && LayOut(window, drawing_->Measure(), layout_, dpi);
    }
    auto* core = new (std::nothrow) CoreDrawing(connection_, format_);
    drawing_.reset(core);
    return core != nullptr && core->Open(pixels, pixelsAt96, texts, n, bound) &&
           LayOut(window, core->Measure(), layout_, dpi);
}

void X11Surface::ReadKeys(PendingReply& reply) noexcept {
    const XcbReply<GetKeyboardMappingReply> keys = reply.Take<GetKeyboardMappingReply>();
    if (!keys || keys->keysyms_per_keycode == 0) return;
    const std::size_t syms = keys->length < keys.TailBytes() / 4 ? keys->length : keys.TailBytes() / 4;
    const std::size_t count = syms / keys->keysyms_per_keycode;
    std::unique_ptr<KeySym[]> two(new (std::nothrow) KeySym[count > 0 ? 2 * count : 2]);
    if (!two) return;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* at = keys.Tail() + 4 * i * keys->keysyms_per_keycode;
        std::memcpy(&two[2 * i], at, sizeof(KeySym));
        two[2 * i + 1] = 0;
        if (keys->keysyms_per_keycode > 1) std::memcpy(&two[2 * i + 1], at + 4, sizeof(KeySym));
    }
    keys_ = std::move(two);
    keyCount_ = count;
}

void X11Surface::Property(Atom property, Atom type, std::uint8_t format, const void* data, std::size_t count) noexcept {
    connection_.x().xcb_change_property(connection_.get(), kPropModeReplace, window_, property, type, format,
                                        static_cast<std::uint32_t>(count), data);
}

void X11Surface::SetProperties(const SurfaceWindow& window, int left, int top) noexcept {
    SetTitle(window);

    // Closed by the window manager (as WM_CLOSE), and pinged by it to tell a hung window.
    const std::uint32_t protocols[] = {atoms_[kWmDeleteWindow], atoms_[kNetWmPing]};
    Property(atoms_[kWmProtocols], kAtomAtom, 32, protocols, 2);
    const std::uint32_t type[] = {atoms_[kNetWmWindowTypeDialog]};
    Property(atoms_[kNetWmWindowType], kAtomAtom, 32, type, 1);
    const std::uint32_t pid[] = {static_cast<std::uint32_t>(getpid())};
    Property(atoms_[kNetWmPid], kAtomCardinal, 32, pid, 1);

    // A fixed size at a given place: PPosition, PSize, PMinSize, PMaxSize.
    const auto w = static_cast<std::uint32_t>(layout_.width), h = static_cast<std::uint32_t>(layout_.height);
    const std::uint32_t hints[18] = {(1u << 2) | (1u << 3) | (1u << 4) | (1u << 5),
                                     static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), w, h, w, h, w, h};
    Property(kAtomWmNormalHints, kAtomWmSizeHints, 32, hints, 18);
    // Takes the keyboard (InputHint), opens as a normal window (StateHint),
    // and is its own window group (WindowGroupHint) and client leader.
    const std::uint32_t wmHints[9] = {(1u << 0) | (1u << 1) | (1u << 6), 1, 1, 0, 0, 0, 0, 0, window_};
    Property(kAtomWmHints, kAtomWmHints, 32, wmHints, 9);
    const std::uint32_t leader[] = {window_};
    Property(atoms_[kWmClientLeader], kAtomWindow, 32, leader, 1);
    // As the template asks: a caption and a frame (decorations), and moved,
    // nothing else (functions): no system menu, so no close box, and no sizing.
    const std::uint32_t motif[5] = {1 | 2, 4, 2 | 8, 0, 0};
    Property(atoms_[kMotifWmHints], atoms_[kMotifWmHints], 32, motif, 5);

    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) Property(kAtomWmClientMachine, kAtomString, 8, host, std::strlen(host));
    // The program's name and the library's, each with its zero.
    char windowClass[256];
    const char* program = ProgramName();
    const std::size_t programLength = std::strlen(program) < 200 ? std::strlen(program) : 200;
    std::memcpy(windowClass, program, programLength);
    windowClass[programLength] = 0;
    static constexpr char kClass[] = "KOVSysProgressHandler";
    std::memcpy(windowClass + programLength + 1, kClass, sizeof kClass);
    Property(kAtomWmClass, kAtomString, 8, windowClass, programLength + 1 + sizeof kClass);
}

// The caption as _NET_WM_NAME in UTF-8, and as WM_NAME: Latin-1 when it can
// be, else UTF-8 as well; the icon's names are the same.
void X11Surface::SetTitle(const SurfaceWindow& window) noexcept {
    const std::size_t n = window.captionLength;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[Utf8Capacity(n)]);
    if (!bytes) return;
    const std::size_t length = Utf16ToUtf8(window.caption, n, bytes.get());
    Property(atoms_[kNetWmName], atoms_[kUtf8String], 8, bytes.get(), length);
    Property(atoms_[kNetWmIconName], atoms_[kUtf8String], 8, bytes.get(), length);
    bool latin1 = true;
    for (std::size_t i = 0; i < n; ++i) latin1 = latin1 && window.caption[i] <= 0xFF;
    if (!latin1) {
        Property(kAtomWmName, atoms_[kUtf8String], 8, bytes.get(), length);
        Property(kAtomWmIconName, atoms_[kUtf8String], 8, bytes.get(), length);
        return;
    }
    // Latin-1 is the units themselves, and fits in the buffer the UTF-8 took.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(window.caption[i]);
    Property(kAtomWmName, kAtomString, 8, bytes.get(), n);
    Property(kAtomWmIconName, kAtomString, 8, bytes.get(), n);
}

X11Surface::~X11Surface() {
    if (connection_.Lost()) return;
    drawing_.reset();
    if (window_ != 0 && !gone_) connection_.x().xcb_destroy_window(connection_.get(), window_);
    // A server that stopped reading holds this until the cut.
    connection_.x().xcb_flush(connection_.get());
}

void X11Surface::Show() noexcept {
    if (!Live()) return;
    // The canvas for the tallest of the controls as wide as the first.
    int width = 0, height = 0;
    for (std::size_t i = 0; i < layout_.controlCount; ++i) {
        const Picture& p = layout_.controls[i];
        if ((p.style & WS_VISIBLE) == 0 || p.width <= 0) continue;
        if (width == 0) width = p.width;
        if (p.width == width && p.height > height) height = p.height;
    }
    if (width > 0 && height > 0) drawing_->Reserve(width, height);
    drawing_->Clear();
    for (std::size_t i = 0; i < layout_.controlCount; ++i) {
        drawing_->Draw(layout_.controls[i]);
        layout_.controls[i].dirty = false;
    }
    const Xcb& x = connection_.x();
    const std::uint32_t above = kStackModeAbove;
    x.xcb_configure_window(connection_.get(), window_, kConfigStackMode, &above);
    x.xcb_map_window(connection_.get(), window_);
    shown_ = true;  // the first exposure presents it all
    if (activateWhenShown_) Activate();
    x.xcb_flush(connection_.get());
    // Only once the window is on the screen: the bus never delays it.
    accessibility_.Start(desktopBus_.get(), sessionBus_.get(), connection_.Descriptor());
}

void X11Surface::Activate() noexcept {
    if (!Live()) return;
    if (!shown_) {
        activateWhenShown_ = true;
        return;
    }
    activateWhenShown_ = false;
    const Xcb& x = connection_.x();
    const std::uint32_t above = kStackModeAbove;
    x.xcb_configure_window(connection_.get(), window_, kConfigStackMode, &above);
    // A window manager gives the focus on request (source 1: an application).
    ClientMessageEvent event{};
    event.response_type = kClientMessage;
    event.format = 32;
    event.window = window_;
    event.type = atoms_[kNetActiveWindow];
    event.data.data32[0] = 1;
    x.xcb_send_event(connection_.get(), 0, connection_.server().root, kSubstructureNotifyMask | kSubstructureRedirectMask,
                     reinterpret_cast<const char*>(&event));
    x.xcb_flush(connection_.get());
}

// Sends no drawing to X: the control is marked, and the next Paint draws it. Several changes
// before that Paint cost one redraw, with the latest values.
void X11Surface::ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept {
    // An index beyond the layout is ignored.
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
        Picture& p = layout_.controls[i];
        if (!p.dirty) continue;
        p.dirty = false;
        drawing_->Draw(p);
        if (shown_) drawing_->Present(p.left, p.top, p.width, p.height);
    }
    connection_.x().xcb_flush(connection_.get());
}

// ---- events -------------------------------------------------------------------------

int X11Surface::Descriptor() const noexcept { return Live() ? accessibility_.Descriptor(connection_.Descriptor()) : -1; }

bool X11Surface::Handle(const AnyEvent& event, SurfaceInput& input) noexcept {
    // The top bit marks an event another client sent.
    switch (event.response_type & 0x7F) {
    case kExpose: {
        const auto& e = reinterpret_cast<const ExposeEvent&>(event);
        if (shown_) drawing_->Present(e.x, e.y, e.width, e.height);
        if (e.count == 0) connection_.x().xcb_flush(connection_.get());
        return false;
    }
    case kKeyPress:
    case kKeyRelease:
        return Key(reinterpret_cast<const KeyPressEvent&>(event), input);
    case kClientMessage: {
        const auto& e = reinterpret_cast<const ClientMessageEvent&>(event);
        if (e.type != atoms_[kWmProtocols] || e.format != 32) return false;
        if (e.data.data32[0] == atoms_[kWmDeleteWindow]) {
            input = {WM_CLOSE, 0, 0};
            return true;
        }
        if (e.data.data32[0] == atoms_[kNetWmPing]) {
            // Back to the root, as the window manager asks: the window is alive.
            ClientMessageEvent pong = e;
            pong.response_type = kClientMessage;
            pong.window = connection_.server().root;
            connection_.x().xcb_send_event(connection_.get(), 0, pong.window,
                                           kSubstructureNotifyMask | kSubstructureRedirectMask,
                                           reinterpret_cast<const char*>(&pong));
            connection_.x().xcb_flush(connection_.get());
        }
        return false;
    }
    case kConfigureNotify:
        Configured(reinterpret_cast<const ConfigureNotifyEvent&>(event));
        return false;
    case kReparentNotify: {
        const auto& e = reinterpret_cast<const ReparentNotifyEvent&>(event);
        if (e.window != window_) return false;
        parent_ = e.parent;
        AskPlace();
        return false;
    }
    case kDestroyNotify:
        if (reinterpret_cast<const DestroyNotifyEvent&>(event).window == window_) gone_ = true;
        return false;
    case kFocusIn:
    case kFocusOut: {
        // Grabs and the pointer's own focus don't count.
        const auto& e = reinterpret_cast<const FocusEvent&>(event);
        if (e.mode != kNotifyGrab && e.mode != kNotifyUngrab && e.detail != kNotifyInferior &&
            e.detail != kNotifyPointer) {
            accessibility_.FocusChanged((event.response_type & 0x7F) == kFocusIn);
        }
        return false;
    }
    case kMappingNotify:
        if (reinterpret_cast<const MappingNotifyEvent&>(event).request == kMappingKeyboard) keysWanted_ = true;
        return false;
    default:
        return false;  // errors too: a window taken away refuses what it is sent
    }
}

// A key goes to the screen reader first; Enter and Escape are what a
// dialog's keyboard handling makes of them, unless the screen reader took them.
bool X11Surface::Key(const KeyPressEvent& e, SurfaceInput& input) noexcept {
    const std::size_t at = static_cast<std::size_t>(e.detail) - connection_.server().minKeycode;
    KeySym key = 0;
    if (e.detail >= connection_.server().minKeycode && at < keyCount_) {
        // The second keysym with Shift, Caps Lock on a letter, or Num Lock on the keypad.
        const KeySym first = keys_[2 * at], second = keys_[2 * at + 1];
        const bool keypad = second >= 0xFF80 && second <= 0xFFBD;
        const bool letter = first >= 'a' && first <= 'z' && second == first - 32;
        const bool shifted = (e.state & kShiftMask) != 0;
        const bool level2 =
            keypad && (e.state & kMod2Mask) != 0 ? !shifted : shifted || (letter && (e.state & kLockMask) != 0);
        key = level2 && second != 0 ? second : first;
    }
    const bool pressed = (e.response_type & 0x7F) == kKeyPress;
    std::uint32_t command = 0;
    if (pressed && (key == kXkReturn || key == kXkKpEnter)) command = IDOK;
    if (pressed && key == kXkEscape) command = IDCANCEL;
    atspi::KeyEvent k;
    k.pressed = pressed;
    k.keysym = key;
    k.keycode = e.detail;
    k.modifiers = e.state;
    k.timestamp = e.time;
    if (accessibility_.Key(k, command) || command == 0) return false;
    input = {WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0};
    return true;
}

// The next key whose verdict came: acted on unless a screen reader consumed it.
bool X11Surface::HeldKey(SurfaceInput& input) noexcept {
    std::uint32_t command = 0;
    bool consumed = false;
    while (accessibility_.NextKey(command, consumed)) {
        if (consumed || command == 0) continue;
        input = {WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0};
        return true;
    }
    return false;
}

// Where the window is now: a window manager's own notice says it in the
// root's coordinates; the server's, in its parent's, which is the root only
// until a window manager puts it in a frame.
void X11Surface::Configured(const ConfigureNotifyEvent& e) noexcept {
    if (e.window != window_) return;
    const bool synthetic = (e.response_type & 0x80) != 0;
    if (synthetic || parent_ == connection_.server().root) {
        accessibility_.Placed(e.x + e.border_width, e.y + e.border_width, true);
    } else {
        AskPlace();
    }
}

// Asked once at a time; polled for in NextInput.
void X11Surface::AskPlace() noexcept {
    if (placeRequest_.cookie.sequence != 0) {
        placeWanted_ = true;
        return;
    }
    placeRequest_.cookie =
        connection_.x().xcb_translate_coordinates(connection_.get(), window_, connection_.server().root, 0, 0);
    placeWanted_ = false;
    connection_.x().xcb_flush(connection_.get());
}

// The answer to AskPlace, once it has come; true when it had.
bool X11Surface::TakePlace() noexcept {
    if (!Live() || placeRequest_.cookie.sequence == 0) return false;
    void* reply = nullptr;
    GenericError* error = nullptr;
    if (connection_.x().xcb_poll_for_reply(connection_.get(), placeRequest_.cookie.sequence, &reply, &error) == 0) {
        return false;
    }
    placeRequest_.reply.reset(reply);
    placeRequest_.error.reset(error);
    const XcbReply<TranslateCoordinatesReply> at = placeRequest_.Take<TranslateCoordinatesReply>();
    if (at) accessibility_.Placed(at->dst_x, at->dst_y, true);
    placeRequest_ = PendingReply();
    if (placeWanted_) AskPlace();
    return true;
}

bool X11Surface::NextInput(bool readable, SurfaceInput& input) noexcept {
    TakePlace();  // before the bus is answered: where the window is now
    accessibility_.Serve(readable);
    if (HeldKey(input)) return true;
    const Xcb& x = connection_.x();
    XcbConnection* c = connection_.get();
    // The keyboard's mapping anew after it changed: asked once at a time,
    // its reply polled for first, since polling reads what has come, and
    // events read with it are drained below before the loop waits again.
    if (Live() && keysWanted_ && keyRequest_.cookie.sequence == 0) {
        const ServerInfo& server = connection_.server();
        keyRequest_.cookie = x.xcb_get_keyboard_mapping(
            c, server.minKeycode, static_cast<std::uint8_t>(server.maxKeycode - server.minKeycode + 1));
        keysWanted_ = false;
        x.xcb_flush(c);
    }
    if (Live() && keyRequest_.cookie.sequence != 0) {
        void* reply = nullptr;
        GenericError* error = nullptr;
        if (x.xcb_poll_for_reply(c, keyRequest_.cookie.sequence, &reply, &error) != 0) {
            keyRequest_.reply.reset(reply);
            keyRequest_.error.reset(error);
            ReadKeys(keyRequest_);
            keyRequest_ = PendingReply();
        }
    }
    while (Live()) {
        AnyEvent* event = x.xcb_poll_for_event(c);
        // A place read in with the last events is taken now, and what came with it.
        if (event == nullptr && !TakePlace()) break;
        if (event == nullptr) continue;
        const bool got = Handle(*event, input);
        FreeXcbMemory(event);
        if (got || HeldKey(input)) return true;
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

std::unique_ptr<Surface> Open(const SurfaceWindow& window, bool systemFace) noexcept {
    Environment own;
    const Environment& environment = WindowEnvironment(own);
    if (!DisplayNamed(environment)) return nullptr;
    std::unique_ptr<X11Surface> surface(new (std::nothrow) X11Surface);
    if (!surface || !surface->Open(window, environment, systemFace)) return nullptr;
    return surface;
}

}  // namespace

bool DisplayNamed(const Environment& environment) noexcept {
    const char* display = environment.Get(Variable::Display);
    return display != nullptr && display[0] != 0;
}

std::unique_ptr<Surface> OpenSurface(const SurfaceWindow& window) noexcept { return Open(window, true); }

std::unique_ptr<Surface> OpenSurfaceWithCoreFont(const SurfaceWindow& window) noexcept { return Open(window, false); }

}  // namespace kov::x11
