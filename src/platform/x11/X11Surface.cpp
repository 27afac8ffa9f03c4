/*
 * Shows the progress dialog as an X11 window and turns what the user does there into dialog
 * messages. Opening connects to the server, picks a font, converts dialog units to pixels and
 * creates the window with a pixmap of the same size. Drawing goes to that pixmap; exposures and
 * repaints copy parts of it to the window once it has been shown. A changed control is marked
 * dirty and drawn at the next Paint, so several changes in between cost one drawing. After the
 * connection is lost or the window destroyed, showing, activating and painting do nothing, and
 * NextInput reports a single WM_CLOSE.
 */
#include "platform/x11/X11Surface.h"

#include "platform/Utf8.h"
#include "platform/x11/Accessibility.h"
#include "platform/x11/DesktopDpi.h"
#include "platform/x11/X11Font.h"
#include "platform/x11/XlibApi.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace kov::x11 {

using headless::ControlKind;
using headless::Surface;
using headless::SurfaceControl;
using headless::SurfaceInput;
using headless::SurfaceWindow;

// Rounds to the nearest pixel where plain division would cut off: 8 points at 96 dots per inch are
// 768 / 72 = 10.67, and (768 + 36) / 72 gives 11. A zero denominator yields -1.
int MulDiv(int number, int numerator, int denominator) noexcept {
    if (denominator == 0) return -1;
    long long product = static_cast<long long>(number) * numerator;
    long long divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Half away from zero.
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

namespace {

constexpr DWORD kWsBorder = 0x00800000;
constexpr DWORD kEsAutoHScroll = 0x0080;
// Masks out a number, not a set of flags: DrawControl compares the result with kSsLeftNoWordWrap
// instead of testing bits.
constexpr DWORD kSsTypeMask = 0x1F;
constexpr DWORD kSsLeftNoWordWrap = 0x0C;

// Windows' dialog colours.
struct Rgb {
    unsigned char r, g, b;
};
// kColourCount comes last and sizes both kColours and pixels_. A new colour goes before it, with
// its row at the same place in kColours.
enum Colour { kFace, kText, kShadow, kDarkShadow, kLight, kHighlight, kBarBack, kBarFill, kColourCount };
constexpr Rgb kColours[kColourCount] = {
    {0xF0, 0xF0, 0xF0},  // face
    {0x00, 0x00, 0x00},  // text
    {0xA0, 0xA0, 0xA0},  // shadow
    {0x69, 0x69, 0x69},  // dark shadow
    {0xE3, 0xE3, 0xE3},  // light
    {0xFF, 0xFF, 0xFF},  // highlight
    {0xE6, 0xE6, 0xE6},  // bar background
    {0x06, 0xB0, 0x25},  // bar fill
};

// Indexes into kAtomNames and, once Allocate has interned the names, into atoms_.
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
// XInternAtoms fills atoms_ in this order, so a name out of step with AtomName would set or match
// the wrong property.
const char* const kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",        "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING",       "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_MOTIF_WM_HINTS", "_NET_WM_PID", "_NET_ACTIVE_WINDOW"};

// A control as drawn: its rectangle in pixels and its own copy of the text.
struct Picture {
    ControlKind kind = ControlKind::Other;
    DWORD style = 0;
    DWORD extendedStyle = 0;
    int left = 0, top = 0, width = 0, height = 0;
    std::unique_ptr<char32_t[]> text;
    std::size_t length = 0;
    int position = 0;
    // Set by ControlChanged and cleared when Show or Paint draws the control.
    bool dirty = true;

    // Allocates before it changes anything, so a failure keeps the old text with its old length. A
    // surrogate pair becomes one code point, so length can be less than n.
    bool SetText(const WCHAR* units, std::size_t n) noexcept {
        std::unique_ptr<char32_t[]> copy(new (std::nothrow) char32_t[n + 1]);
        if (!copy) return false;
        length = CodePoints(units, n, copy.get());
        text = std::move(copy);
        return true;
    }
};

// Owns the connection, the font and the server's resources for one window. Open must have returned
// true before the other methods are used. After false the object can still be destroyed, since the
// destructor tests what was made.
class X11Surface final : public Surface {
public:
    explicit X11Surface(const Xlib& xlib) noexcept : x_(xlib) {}
    ~X11Surface() override;

    bool Open(const SurfaceWindow& window, const Xft* xft) noexcept;

    void Show() noexcept override;
    void Activate() noexcept override;
    void ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept override;
    void Paint() noexcept override;
    int Descriptor() const noexcept override;
    bool NextInput(bool readable, SurfaceInput& input) noexcept override;

private:
    // Asked before requests go out. gone_ is not set back, so a destroyed window stays dead for
    // this object.
    bool Live() const noexcept { return !connection_.Lost() && !gone_; }
    bool Layout(const SurfaceWindow& window, int dpi, int points, const char32_t* texts, std::size_t n) noexcept;
    bool Allocate() noexcept;
    void SetProperties(const SurfaceWindow& window, int left, int top) noexcept;
    void SetTitle(const SurfaceWindow& window) noexcept;
    void Property(AtomName name, Atom type, const long* values, int count) noexcept;
    void Fill(Colour colour, int left, int top, int width, int height) noexcept;
    void Edge(Colour topLeft, Colour bottomRight, int left, int top, int width, int height) noexcept;
    void DrawText(const Picture& picture, int left, int top, int width, int height, bool wrap) noexcept;
    void DrawControl(const Picture& picture) noexcept;
    void CopyToWindow(int left, int top, int width, int height) noexcept;
    bool Handle(XEvent& event, SurfaceInput& input) noexcept;

    const Xlib& x_;
    Connection connection_;  // first in, last out: everything below lives on it
    Accessibility accessibility_;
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
    // Null unless font_ really uses Xft, even if Open was given it. Whether textColour_ and draw_
    // are made depends on this.
    const Xft* xft_ = nullptr;

    XWindow window_ = 0;
    Pixmap back_ = 0;  // the whole window as drawn; exposures copy from it
    GC gc_ = nullptr;
    // Draws on back_, so it must be destroyed before that pixmap.
    XftDraw* draw_ = nullptr;
    int width_ = 0, height_ = 0;
    std::unique_ptr<Picture[]> controls_;
    std::size_t controlCount_ = 0;

    bool shown_ = false;
    // Remembers an Activate that came before Show, which then carries it out.
    bool activateWhenShown_ = false;
    bool gone_ = false;       // destroyed by someone else
    bool closeSent_ = false;  // the WM_CLOSE for a window that is gone
};

// The order matters: the font needs the connection, the layout needs the font, and the window and
// pixmap need the layout's size and the allocated colours. A false return may leave some of these
// made; the destructor releases them.
bool X11Surface::Open(const SurfaceWindow& window, const Xft* xft) noexcept {
    if (!connection_.Open(x_)) return false;
    display_ = connection_.display();
    screen_ = x_.XDefaultScreen(display_);
    visual_ = x_.XDefaultVisual(display_, screen_);
    colormap_ = x_.XDefaultColormap(display_, screen_);
    depth_ = x_.XDefaultDepth(display_, screen_);
    descriptor_ = x_.XConnectionNumber(display_);

    // The template's points at the desktop's dots per inch, in a face that
    // can draw the controls' texts.
    const int dpi = DesktopDpi(x_, display_, x_.XRootWindow(display_, screen_));
    // A template without a point size gets 8 points, which is 11 pixels at 96 dots per inch and 16
    // at 144.
    const int points = window.pointSize != 0 ? window.pointSize : 8;
    // The controls' texts are joined without separators, since they serve here to check a face for
    // glyphs and not to be drawn. The extra entry keeps the buffer from being empty when no
    // control has text.
    std::size_t units = 0;
    for (std::size_t i = 0; i < window.controlCount; ++i) units += window.controls[i].length;
    std::unique_ptr<char32_t[]> texts(new (std::nothrow) char32_t[units + 1]);
    if (!texts) return false;
    std::size_t n = 0;
    for (std::size_t i = 0; i < window.controlCount; ++i) {
        n += CodePoints(window.controls[i].text, window.controls[i].length, texts.get() + n);
    }
    if (!font_.Open(x_, xft, display_, screen_, MulDiv(points, dpi, 72), texts.get(), n)) return false;
    // Set before Layout and Allocate, which read it. If the font fell back to a core one it stays
    // null, and no Xft colour or drawing object is made.
    if (font_.UsesXft()) xft_ = xft;
    if (!Layout(window, dpi, points, texts.get(), n)) return false;
    accessibility_.Describe(window);

    const XWindow root = x_.XRootWindow(display_, screen_);
    // Centres the window on the screen: 400 pixels on a width of 1920 start at 760. A window
    // larger than the screen gives a negative number, and is created at 0 instead.
    const int left = (x_.XDisplayWidth(display_, screen_) - width_) / 2;
    const int top = (x_.XDisplayHeight(display_, screen_) - height_) / 2;
    if (!Allocate()) return false;
    // The face colour as background lets the server fill an exposed area with it before the copy
    // from back_ arrives. The border is zero pixels wide, so its colour doesn't show.
    window_ = x_.XCreateSimpleWindow(display_, root, left > 0 ? left : 0, top > 0 ? top : 0,
                                     static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                                     pixels_[kText], pixels_[kFace]);
    // Handle depends on these masks: exposures to copy, keys for Enter and Escape, structure
    // events to learn that the window was destroyed, and focus changes for accessibility_. Client
    // messages come without a mask.
    x_.XSelectInput(display_, window_, kExposureMask | kKeyPressMask | kStructureNotifyMask | kFocusChangeMask);
    SetProperties(window, left, top);
    // XCopyArea needs source and target of the same depth. The window takes the root's, which is
    // the default depth used here, and so gc_, made for the pixmap, serves the window too.
    back_ = x_.XCreatePixmap(display_, window_, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                             static_cast<unsigned>(depth_));
    gc_ = x_.XCreateGC(display_, back_, 0, nullptr);
    if (xft_ != nullptr) draw_ = xft_->XftDrawCreate(display_, back_, visual_, colormap_);
    // Any refusal of the requests above shows here, before the window is used.
    x_.XSync(display_, 0);
    return connection_.Errors() == 0 && !connection_.Lost() && gc_ != nullptr && (xft_ == nullptr || draw_ != nullptr);
}

// Dialog units to pixels from the font, as Windows does: the average width
// of the 52 letters and the font's height are the base units. At another
// resolution the 96 dots-per-inch layout is scaled, since the face's rounded
// metrics don't grow in proportion (DejaVu Sans: 14 pixels high at 11, 19 at 16).
bool X11Surface::Layout(const SurfaceWindow& window, int dpi, int points, const char32_t* texts,
                        std::size_t n) noexcept {
    // Declared here so that it closes its font on return; it is used to measure and not to draw.
    TextFont at96;
    const TextFont* measured = &font_;
    if (dpi != kDefaultDpi) {
        // Takes xft_ rather than what Open was given, so that a core font_ is measured against a
        // core face as well.
        if (!at96.Open(x_, xft_, display_, screen_, MulDiv(points, kDefaultDpi, 72), texts, n)) return false;
        measured = &at96;
    }
    char32_t letters[52];
    for (char32_t i = 0; i < 26; ++i) {
        letters[i] = static_cast<char32_t>(U'a' + i);
        letters[26 + i] = static_cast<char32_t>(U'A' + i);
    }
    // The sum over 26 is twice the average width, halved with rounding: 312 pixels give 12, then
    // (12 + 1) / 2 = 6.
    const int baseX = (measured->Width(letters, 52) / 26 + 1) / 2;
    const int baseY = measured->Ascent() + measured->Descent();
    if (baseX <= 0 || baseY <= 0) return false;
    // A base unit is 4 dialog units across and 8 down. The resolution is applied in the same step,
    // so base units rounded for 96 dots per inch are not rounded a second time.
    const auto across = [&](int units) { return ScaledUnits(units, baseX, 4, dpi); };
    const auto down = [&](int units) { return ScaledUnits(units, baseY, 8, dpi); };
    width_ = across(window.cx);
    height_ = down(window.cy);
    // X carries positions as signed 16-bit numbers, and DrawText narrows to short for its clip, so
    // neither side may pass 0x7FFF.
    if (width_ <= 0 || height_ <= 0 || width_ > 0x7FFF || height_ > 0x7FFF) return false;

    if (window.controlCount > 0) {
        controls_.reset(new (std::nothrow) Picture[window.controlCount]);
        if (!controls_) return false;
    }
    controlCount_ = window.controlCount;
    for (std::size_t i = 0; i < controlCount_; ++i) {
        const SurfaceControl& from = window.controls[i];
        Picture& to = controls_[i];
        to.kind = from.kind;
        to.style = from.style;
        to.extendedStyle = from.extendedStyle;
        to.left = across(from.x);
        to.top = down(from.y);
        to.width = across(from.cx);
        to.height = down(from.cy);
        to.position = from.position;
        // The control keeps its own copy, so drawing later doesn't need the caller's
        // SurfaceWindow.
        if (!to.SetText(from.text, from.length)) return false;
    }
    return true;
}

// Must run before the window is created: it provides the colours for its background and the atoms
// for its properties.
bool X11Surface::Allocate() noexcept {
    // The 0 asks the server to create names it doesn't know yet, so a zero result means a real
    // failure and not a missing atom.
    if (x_.XInternAtoms(display_, const_cast<char**>(kAtomNames), kAtomCount, 0, atoms_) == 0) return false;
    for (int i = 0; i < kColourCount; ++i) {
        // X takes 16 bits per channel. Times 257 repeats the byte, so 0xA0 becomes 0xA0A0 and 0xFF
        // becomes the full 0xFFFF.
        XColor colour{0, static_cast<unsigned short>(kColours[i].r * 257), static_cast<unsigned short>(kColours[i].g * 257),
                      static_cast<unsigned short>(kColours[i].b * 257), 0, 0};
        if (x_.XAllocColor(display_, colormap_, &colour) == 0) return false;
        // The pixel value depends on the server's visual, so drawing uses this number and not the
        // RGB.
        pixels_[i] = colour.pixel;
    }
    if (xft_ != nullptr) {
        // Opaque black, the same as kText, in the form Xft draws with.
        const XRenderColor text{0, 0, 0, 0xFFFF};
        textColourAllocated_ = xft_->XftColorAllocValue(display_, visual_, colormap_, &text, &textColour_) != 0;
        if (!textColourAllocated_) return false;
    }
    return true;
}

// For format 32 Xlib reads an array of long, even where long has 64 bits. Passing 32-bit integers
// would make it read past them, so the values are longs.
void X11Surface::Property(AtomName name, Atom type, const long* values, int count) noexcept {
    x_.XChangeProperty(display_, window_, atoms_[name], type, 32, kPropModeReplace,
                       reinterpret_cast<const unsigned char*>(values), count);
}

// Called before the window is mapped, since window managers read these properties when it first
// appears.
void X11Surface::SetProperties(const SurfaceWindow& window, int left, int top) noexcept {
    SetTitle(window);

    // With this protocol announced, the close button sends a message that Handle turns into
    // WM_CLOSE. Without it the window manager may cut the connection instead.
    const long protocols[] = {static_cast<long>(atoms_[kWmDeleteWindow])};
    Property(kWmProtocols, kXaAtom, protocols, 1);
    const long type[] = {static_cast<long>(atoms_[kNetWmWindowTypeDialog])};
    Property(kNetWmWindowType, kXaAtom, type, 1);
    // A process id means something on one machine alone, so it goes with WM_CLIENT_MACHINE below.
    const long pid[] = {static_cast<long>(getpid())};
    Property(kNetWmPid, kXaCardinal, pid, 1);

    // A fixed size at a given place: PPosition, PSize, PMinSize, PMaxSize.
    const long hints[18] = {(1L << 2) | (1L << 3) | (1L << 4) | (1L << 5), left, top, width_, height_, width_,
                            height_, width_, height_};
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

    // gethostname need not end a name it had to cut short. One byte less is offered, so the last
    // zero stays.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        x_.XChangeProperty(display_, window_, kXaWmClientMachine, kXaString, 8, kPropModeReplace,
                           reinterpret_cast<const unsigned char*>(host), static_cast<int>(std::strlen(host)));
    }
    // The program's name and the library's, each with its zero.
    char windowClass[256];
    const char* program = program_invocation_short_name != nullptr ? program_invocation_short_name : "";
    // At most 200 bytes of the name, its zero and the 22 bytes of kClass make 223, which fits in
    // the 256.
    const std::size_t programLength = std::strlen(program) < 200 ? std::strlen(program) : 200;
    std::memcpy(windowClass, program, programLength);
    windowClass[programLength] = 0;
    static constexpr char kClass[] = "KOVSysProgressHandler";
    // sizeof counts the closing zero, so it is copied too.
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
    // One unit above 0xFF is enough to rule out Latin-1, which has nothing beyond it.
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
    // Without a display nothing was made on the server, so there is nothing to release.
    if (display_ == nullptr) return;
    // The drawing object goes before the pixmap it draws on.
    if (draw_ != nullptr) xft_->XftDrawDestroy(draw_);
    if (textColourAllocated_) xft_->XftColorFree(display_, visual_, colormap_, &textColour_);
    if (gc_ != nullptr) x_.XFreeGC(display_, gc_);
    if (back_ != 0) x_.XFreePixmap(display_, back_);
    // A window that is already gone must not be named again, as the server would answer with an
    // error.
    if (window_ != 0 && !gone_) x_.XDestroyWindow(display_, window_);
    // The font, then the connection, whose close waits for the server.
}

// ---- drawing ------------------------------------------------------------------------

void X11Surface::Fill(Colour colour, int left, int top, int width, int height) noexcept {
    // X takes sizes as unsigned numbers, so a negative width would turn into a huge one. Callers
    // may therefore pass what is left after insets without checking it.
    if (width <= 0 || height <= 0) return;
    x_.XSetForeground(display_, gc_, pixels_[colour]);
    // The target is back_, so nothing shows until CopyToWindow runs.
    x_.XFillRectangle(display_, back_, gc_, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

// A one-pixel edge: top and left in one colour, bottom and right in another.
void X11Surface::Edge(Colour topLeft, Colour bottomRight, int left, int top, int width, int height) noexcept {
    if (width <= 0 || height <= 0) return;
    Fill(topLeft, left, top, width, 1);
    Fill(topLeft, left, top, 1, height);
    // The second colour comes last and takes the two corners that both colours touch.
    Fill(bottomRight, left, top + height - 1, width, 1);
    Fill(bottomRight, left + width - 1, top, 1, height);
}

// Left-aligned lines from the top; a wrapped line breaks after the last word
// that fits, or inside a word longer than the width.
void X11Surface::DrawText(const Picture& picture, int left, int top, int width, int height, bool wrap) noexcept {
    const char32_t* text = picture.text.get();
    const std::size_t n = picture.length;
    const int lineHeight = font_.Ascent() + font_.Descent();
    // The clip is the whole box and not one line, so a last line that starts inside it is cut at
    // the bottom edge.
    const XRectangle clip{static_cast<short>(left), static_cast<short>(top),
                          static_cast<unsigned short>(width > 0 ? width : 0),
                          static_cast<unsigned short>(height > 0 ? height : 0)};
    int y = top;
    std::size_t at = 0;
    while (at < n && y < top + height) {
        std::size_t end = at;
        while (end < n && text[end] != U'\n') ++end;
        std::size_t lineEnd = end > at && text[end - 1] == U'\r' ? end - 1 : end;
        std::size_t cut = lineEnd;
        // The whole line is measured first; one that fits skips the search for a break.
        if (wrap && font_.Width(text + at, lineEnd - at) > width) {
            std::size_t space = at;
            for (std::size_t i = at + 1; i < lineEnd; ++i) {
                // Keeps the last space whose text before it fits. With "ab cd" and room for four
                // characters of equal width, the space at 2 is kept: "ab" is drawn, and the next
                // line starts at "cd".
                if (text[i] == U' ' && font_.Width(text + at, i - at) <= width) space = i;
            }
            // A break inside a word takes at least one character, so the loop gets on even in a
            // box narrower than that.
            cut = at + 1;
            if (space > at) {
                cut = space;
            } else {
                while (cut < lineEnd && font_.Width(text + at, cut + 1 - at) <= width) ++cut;
            }
        }
        font_.Draw(back_, gc_, draw_, textColour_, pixels_[kText], left, y + font_.Ascent(), text + at, cut - at,
                   clip);
        y += lineHeight;
        at = cut;
        if (at >= lineEnd) {
            at = end + 1;
        } else {
            while (at < lineEnd && text[at] == U' ') ++at;
        }
    }
}

void X11Surface::DrawControl(const Picture& c) noexcept {
    // The style is the one copied in Layout; ControlChanged alters text and position but not this.
    if ((c.style & WS_VISIBLE) == 0) return;
    const int l = c.left, t = c.top, w = c.width, h = c.height;
    switch (c.kind) {
    case ControlKind::Static: {
        // Clears the old text first, since drawing text leaves the pixels between the letters as
        // they were.
        Fill(kFace, l, t, w, h);
        const DWORD type = c.style & kSsTypeMask;
        DrawText(c, l, t, w, h, type != kSsLeftNoWordWrap);
        break;
    }
    case ControlKind::ProgressBar: {
        // A sunken frame, then the share of the inside that the position fills.
        Edge(kShadow, kHighlight, l, t, w, h);
        const int innerWidth = w - 2, innerHeight = h - 2;
        if (innerWidth <= 0 || innerHeight <= 0) break;
        // A position of 25 with 200 pixels inside fills 50 and leaves 150. Both parts are drawn
        // anew, so a bar that goes back is shown right as well.
        const int filled = MulDiv(c.position, innerWidth, 100);
        Fill(kBarFill, l + 1, t + 1, filled, innerHeight);
        Fill(kBarBack, l + 1 + filled, t + 1, innerWidth - filled, innerHeight);
        break;
    }
    case ControlKind::Edit: {
        int inset = 0;
        if ((c.extendedStyle & WS_EX_CLIENTEDGE) != 0) {
            Edge(kShadow, kHighlight, l, t, w, h);
            Edge(kDarkShadow, kLight, l + 1, t + 1, w - 2, h - 2);
            inset = 2;
        } else if ((c.style & kWsBorder) != 0) {
            Edge(kDarkShadow, kDarkShadow, l, t, w, h);
            inset = 1;
        }
        // Read-only boxes take the dialog's colour, as Windows paints them.
        Fill((c.style & ES_READONLY) != 0 ? kFace : kHighlight, l + inset, t + inset, w - 2 * inset, h - 2 * inset);
        const int margin = inset + 2;
        // A single-line box, or one that scrolls sideways, lets the clip cut a long line instead
        // of wrapping it.
        const bool wrap = (c.style & ES_MULTILINE) != 0 && (c.style & kEsAutoHScroll) == 0;
        DrawText(c, l + margin, t + inset + 1, w - 2 * margin, h - inset - 1 - inset, wrap);
        break;
    }
    default:
        break;  // nothing of it is drawn
    }
}

// Positions are the same in back_ and in the window, so one pair serves both. Before Show it does
// nothing, as an unmapped window keeps no pixels.
void X11Surface::CopyToWindow(int left, int top, int width, int height) noexcept {
    if (!shown_ || width <= 0 || height <= 0) return;
    x_.XCopyArea(display_, back_, window_, gc_, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                 left, top);
}

void X11Surface::Show() noexcept {
    if (!Live()) return;
    // Gives the parts between controls their colour; DrawControl paints nothing outside a
    // control's own rectangle here but this.
    Fill(kFace, 0, 0, width_, height_);
    for (std::size_t i = 0; i < controlCount_; ++i) {
        DrawControl(controls_[i]);
        controls_[i].dirty = false;
    }
    x_.XMapRaised(display_, window_);
    shown_ = true;  // the first exposure copies it all
    // Comes after shown_ is set; before that, Activate would just put itself off again.
    if (activateWhenShown_) Activate();
    x_.XFlush(display_);
    // Only once the window is on the screen: the bus never delays it.
    accessibility_.Start(x_, display_, x_.XRootWindow(display_, screen_), descriptor_);
}

void X11Surface::Activate() noexcept {
    if (!Live()) return;
    if (!shown_) {
        // The request is kept, since a window that isn't mapped can't be given the focus.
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
    // Goes to the root window with the masks a window manager listens for, so that it receives the
    // request and not this window.
    x_.XSendEvent(display_, x_.XRootWindow(display_, screen_), 0, kSubstructureNotifyMask | kSubstructureRedirectMask,
                  &event);
    x_.XFlush(display_);
}

// Records the change without drawing it; Paint does that. It doesn't ask Live, so the texts stay
// current even after the window is gone.
void X11Surface::ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept {
    if (index >= controlCount_) return;
    Picture& picture = controls_[index];
    picture.SetText(text, length);  // keeps the old text when the copy can't be had
    picture.position = position;
    picture.dirty = true;
    // Gets the caller's text directly, so it has the new one even if the copy above couldn't be
    // made.
    accessibility_.ControlChanged(index, text, length, position);
}

void X11Surface::Paint() noexcept {
    if (!Live()) return;
    for (std::size_t i = 0; i < controlCount_; ++i) {
        Picture& c = controls_[i];
        if (!c.dirty) continue;
        c.dirty = false;
        // Redraws the whole control in back_ before its rectangle is copied, so a half-drawn state
        // isn't seen in the window.
        DrawControl(c);
        CopyToWindow(c.left, c.top, c.width, c.height);
    }
    // Xlib gathers requests in a buffer; without this they could wait there until the next flush.
    x_.XFlush(display_);
}

// ---- events -------------------------------------------------------------------------

int X11Surface::Descriptor() const noexcept { return Live() ? accessibility_.Descriptor(descriptor_) : -1; }

// Returns true when the event became an input for the dialog, and false when it was dealt with
// here or ignored.
bool X11Surface::Handle(XEvent& event, SurfaceInput& input) noexcept {
    switch (event.type) {
    case kExpose:
        CopyToWindow(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
        // count tells how many exposures of the same series still follow, so the copies go out
        // together after the last.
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
        // data.l holds the message for format 32 alone, so the format is tested before it is read.
        if (event.xclient.message_type == atoms_[kWmProtocols] && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == atoms_[kWmDeleteWindow]) {
            input = {WM_CLOSE, 0, 0};
            return true;
        }
        return false;
    case kDestroyNotify:
        // From here on Live is false: no more requests name the window, and NextInput reports the
        // close.
        if (event.xdestroywindow.window == window_) gone_ = true;
        return false;
    case kFocusIn:
    case kFocusOut:
        accessibility_.FocusChanged(event.xfocus, event.type == kFocusIn);
        return false;
    default:
        return false;
    }
}

// Gives at most one input per call. Events behind it stay in Xlib's own queue, which the
// descriptor doesn't show, so a caller should go on until this returns false.
bool X11Surface::NextInput(bool readable, SurfaceInput& input) noexcept {
    accessibility_.Serve(readable);
    // The socket is read when the caller found it readable; otherwise just the events already
    // queued are looked at. Live is asked again each time round, as an event can end the window.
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

// Null stands for any failure, from a missing display to a refused request; a surface that was
// partly opened is destroyed on the way out.
std::unique_ptr<Surface> Open(const SurfaceWindow& window, bool useXft) noexcept {
    // No display named: libX11 isn't even loaded.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == 0) return nullptr;
    const Xlib* xlib = LoadXlib();
    if (xlib == nullptr) return nullptr;
    std::unique_ptr<X11Surface> surface(new (std::nothrow) X11Surface(*xlib));
    // If Xft can't be loaded, the null it gives leads to a core font, the same as useXft being
    // false.
    if (!surface || !surface->Open(window, useXft ? LoadXft() : nullptr)) return nullptr;
    return surface;
}

}  // namespace

std::unique_ptr<Surface> OpenSurface(const SurfaceWindow& window) noexcept { return Open(window, true); }

// Takes the core font path even where Xft could be loaded.
std::unique_ptr<Surface> OpenSurfaceWithCoreFont(const SurfaceWindow& window) noexcept { return Open(window, false); }

}  // namespace kov::x11
