// SPDX-License-Identifier: MIT
// The part of libX11 and libXft that the window uses, loaded at run time so
// that the library has no link dependency on them. The types are Xlib's own
// layouts for LP64, declared here because no X headers are needed to build.
#pragma once

#include "platform/ConnectionCut.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kov::x11 {

using XID = unsigned long;
using XWindow = XID;
using Drawable = XID;
using Pixmap = XID;
using Colormap = XID;
using Font = XID;
using Atom = unsigned long;
using KeySym = unsigned long;
using Time = unsigned long;
using Bool = int;
using Status = int;

// Handled by pointer alone: Xlib and Xft allocate these and keep their layout to themselves, so a
// declaration is enough and nothing here may take their size or copy one.
struct Display;
struct Visual;
struct XGC;
using GC = XGC*;
struct XftDraw;

// The fields that the window events below share at the same offsets: type at 0, serial at 8,
// send_event at 16, display at 24, window at 32. The int members leave 4 bytes of padding before
// the next 8-byte one, so changing a member's type or order shifts all that follow it.
struct XAnyEvent {
    int type;
    unsigned long serial;
    // Nonzero when the event came from some client's XSendEvent rather than from the server
    // itself.
    Bool send_event;
    Display* display;
    XWindow window;
};

// XLookupKeysym takes this struct whole and turns its keycode into a KeySym such as kXkReturn. The
// keycode alone names a physical key, whose meaning depends on the keyboard mapping.
struct XKeyEvent {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    XWindow window;
    XWindow root;
    XWindow subwindow;
    Time time;
    int x, y;
    int x_root, y_root;
    unsigned int state;
    unsigned int keycode;
    Bool same_screen;
};

struct XExposeEvent {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    XWindow window;
    int x, y;
    int width, height;
    // How many more Expose events follow in the same run. A window that repaints as a whole can
    // wait for 0; one that repaints by area has to take in the rectangle of each event.
    int count;
};

struct XFocusChangeEvent {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    XWindow window;
    // Compared with kNotifyGrab and kNotifyUngrab: focus that moves because a keyboard grab starts
    // or ends, not because the user went to another window.
    int mode;
    // Compared with kNotifyInferior and kNotifyPointer. kNotifyInferior and kNotifyUngrab are both
    // 2, so a test against the wrong field compiles and matches by accident.
    int detail;
};

struct XDestroyWindowEvent {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    // The window on which the event was selected, at the offset where XAnyEvent has its window.
    // With kSubstructureNotifyMask on a parent, this is the parent and the member after it is the
    // window that is gone, so xany.window doesn't tell which one was destroyed.
    XWindow event;
    XWindow window;
};

struct XClientMessageEvent {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    XWindow window;
    Atom message_type;
    // 8, 16 or 32: says which member of the union holds the data, b, s or l.
    int format;
    union {
        char b[20];
        short s[10];
        // Format 32 uses long although only 32 bits of each item cross the wire. Under LP64 this
        // array takes 40 bytes against 20 for the other two, so it sets the size of the union.
        long l[5];
    } data;
};

// The type member overlays the first int of each struct, so it is read first and decides which of
// the others is valid.
union XEvent {
    int type;
    XAnyEvent xany;
    XKeyEvent xkey;
    XExposeEvent xexpose;
    XDestroyWindowEvent xdestroywindow;
    XFocusChangeEvent xfocus;
    XClientMessageEvent xclient;
    // Keeps the union at 24 * 8 = 192 bytes, the size Xlib assumes. The largest struct here,
    // XKeyEvent, takes only 96, and XNextEvent stores a whole XEvent: without the padding it would
    // write past the end of the caller's variable.
    long pad[24];
};

// Laid out unlike the events: display comes straight after type, at offset 8, and serial is at 24.
// It can't be read through XAnyEvent.
struct XErrorEvent {
    int type;
    Display* display;
    XID resourceid;
    // The number of the request that failed. Errors arrive some time after the call that caused
    // them, so this, not the moment of arrival, ties an error to its request.
    unsigned long serial;
    unsigned char error_code;
    unsigned char request_code;
    unsigned char minor_code;
};

// Goes both ways through XAllocColor: the caller sets red, green and blue, and the call fills in
// pixel and overwrites the three with the color it really got. Channels have 16 bits, so an 8-bit
// value is scaled by 257: 0x80 becomes 0x8080.
struct XColor {
    unsigned long pixel;
    unsigned short red, green, blue;
    char flags;
    char pad;
};

// High byte first whatever the machine's byte order: U+20AC is byte1 0x20, byte2 0xAC. On a
// little-endian machine an array of 16-bit units therefore can't simply be cast to this. One
// XChar2b holds no character above U+FFFF.
struct XChar2b {
    unsigned char byte1;
    unsigned char byte2;
};

struct XCharStruct {
    short lbearing, rbearing, width, ascent, descent;
    unsigned short attributes;
};

// Allocated by XLoadQueryFont and given back with XFreeFont, which also unloads the font. XSetFont
// wants the fid, XTextWidth16 the struct.
struct XFontStruct {
    void* ext_data;
    Font fid;
    unsigned direction;
    unsigned min_char_or_byte2;
    unsigned max_char_or_byte2;
    unsigned min_byte1;
    unsigned max_byte1;
    Bool all_chars_exist;
    unsigned default_char;
    int n_properties;
    void* properties;
    XCharStruct min_bounds;
    XCharStruct max_bounds;
    // Null when all glyphs share the metrics in min_bounds. Otherwise indexed by row and column:
    // (byte1 - min_byte1) * (max_char_or_byte2 - min_char_or_byte2 + 1) + byte2 -
    // min_char_or_byte2. With rows from 0 and columns 0 to 255, 0x20 0xAC gives 32 * 256 + 172 =
    // 8364.
    XCharStruct* per_char;
    int ascent;
    int descent;
};

// The protocol's 16-bit sizes: a position outside -32768 to 32767 or a side above 65535 wraps when
// stored, so larger int values need clamping first.
struct XRectangle {
    short x, y;
    unsigned short width, height;
};

struct XRenderColor {
    unsigned short red, green, blue, alpha;
};

// Filled by XftColorAllocValue and released by XftColorFree with the same visual and colormap. The
// pixel serves core drawing, the color serves XRender.
struct XftColor {
    unsigned long pixel;
    XRenderColor color;
};

// Only the public head of a larger object that libXft allocates. Use it through the pointer from
// XftFontOpenName; a copy by value would lack the rest.
struct XftFont {
    int ascent;
    int descent;
    int height;
    int max_advance_width;
    void* charset;
    void* pattern;
};

// width and height are the box of the ink, while xOff is how far the pen advances. Text that
// follows is placed by xOff: a space has an advance but no ink. The ink's left edge lies at the
// pen's position minus x.
struct XGlyphInfo {
    unsigned short width, height;
    short x, y;
    short xOff, yOff;
};

using XErrorHandler = int (*)(Display*, XErrorEvent*);
using XIOErrorHandler = int (*)(Display*);
using XIOErrorExitHandler = void (*)(Display*, void*);
// False: the error has been dealt with, and no error handler sees it.
using XWireToError = Bool (*)(Display*, XErrorEvent*, void* wireError);

// Xlib's values.
inline constexpr int kKeyPress = 2;
inline constexpr int kFocusIn = 9;
inline constexpr int kFocusOut = 10;
inline constexpr int kExpose = 12;
inline constexpr int kDestroyNotify = 17;
inline constexpr int kClientMessage = 33;
// Masks go to XSelectInput and XSendEvent and are not the event types above: Expose has type 12
// but mask bit 15. XSelectInput replaces this client's earlier mask for the window, so all wanted
// bits go into one call.
inline constexpr long kKeyPressMask = 1L << 0;
inline constexpr long kExposureMask = 1L << 15;
inline constexpr long kStructureNotifyMask = 1L << 17;
inline constexpr long kSubstructureNotifyMask = 1L << 19;
inline constexpr long kFocusChangeMask = 1L << 21;
inline constexpr int kNotifyGrab = 1;
inline constexpr int kNotifyUngrab = 2;
inline constexpr int kNotifyInferior = 2;
inline constexpr int kNotifyPointer = 5;
inline constexpr long kSubstructureRedirectMask = 1L << 20;
inline constexpr int kPropModeReplace = 0;
// Modes for XEventsQueued. This one only counts what is already in Xlib's queue;
// kQueuedAfterReading also reads what the socket has ready. Neither sends buffered requests, so
// those need an XFlush.
inline constexpr int kQueuedAlready = 0;
inline constexpr int kQueuedAfterReading = 1;
// Predefined atoms have the same number on every server and need no XInternAtoms call.
inline constexpr Atom kXaAtom = 4;
inline constexpr Atom kXaCardinal = 6;
inline constexpr Atom kXaString = 31;
inline constexpr Atom kXaWmClientMachine = 36;
inline constexpr Atom kXaWmHints = 35;
inline constexpr Atom kXaWmName = 39;
inline constexpr Atom kXaWmNormalHints = 40;
inline constexpr Atom kXaWmSizeHints = 41;
inline constexpr Atom kXaWmClass = 67;
inline constexpr KeySym kXkReturn = 0xFF0D;
inline constexpr KeySym kXkKpEnter = 0xFF8D;
inline constexpr KeySym kXkEscape = 0xFF1B;
// A promise to XSetClipRectangles about the order of its rectangles: sorted by y, then x, with
// those that share a band having equal y and height. A list that breaks it may be refused or clip
// wrongly; a single rectangle always fits.
inline constexpr int kYXBanded = 3;

// name, type: every function the window needs from libX11.
#define KOV_XLIB_FUNCTIONS(X)                                                                                  \
    X(XOpenDisplay, Display* (*)(const char*))                                                                 \
    X(XCloseDisplay, int (*)(Display*))                                                                        \
    X(XConnectionNumber, int (*)(Display*))                                                                    \
    X(XDefaultScreen, int (*)(Display*))                                                                       \
    X(XRootWindow, XWindow (*)(Display*, int))                                                                 \
    X(XDisplayWidth, int (*)(Display*, int))                                                                   \
    X(XDisplayHeight, int (*)(Display*, int))                                                                  \
    X(XDefaultVisual, Visual* (*)(Display*, int))                                                              \
    X(XDefaultColormap, Colormap (*)(Display*, int))                                                           \
    X(XDefaultDepth, int (*)(Display*, int))                                                                   \
    X(XCreateSimpleWindow,                                                                                     \
      XWindow (*)(Display*, XWindow, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long))    \
    X(XDestroyWindow, int (*)(Display*, XWindow))                                                              \
    X(XSelectInput, int (*)(Display*, XWindow, long))                                                          \
    X(XMapRaised, int (*)(Display*, XWindow))                                                                  \
    X(XRaiseWindow, int (*)(Display*, XWindow))                                                                \
    X(XInternAtoms, Status (*)(Display*, char**, int, Bool, Atom*))                                            \
    X(XChangeProperty, int (*)(Display*, XWindow, Atom, Atom, int, int, const unsigned char*, int))            \
    X(XGetWindowProperty, int (*)(Display*, XWindow, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,  \
                                  unsigned long*, unsigned char**))                                            \
    X(XFree, int (*)(void*))                                                                                   \
    X(XEventsQueued, int (*)(Display*, int))                                                                   \
    X(XNextEvent, int (*)(Display*, XEvent*))                                                                  \
    X(XSendEvent, Status (*)(Display*, XWindow, Bool, long, XEvent*))                                          \
    X(XFlush, int (*)(Display*))                                                                               \
    X(XSync, int (*)(Display*, Bool))                                                                          \
    X(XLookupKeysym, KeySym (*)(XKeyEvent*, int))                                                              \
    X(XCreateGC, GC (*)(Display*, Drawable, unsigned long, void*))                                             \
    X(XFreeGC, int (*)(Display*, GC))                                                                          \
    X(XSetForeground, int (*)(Display*, GC, unsigned long))                                                    \
    X(XFillRectangle, int (*)(Display*, Drawable, GC, int, int, unsigned, unsigned))                           \
    X(XSetClipRectangles, int (*)(Display*, GC, int, int, XRectangle*, int, int))                              \
    X(XSetClipMask, int (*)(Display*, GC, Pixmap))                                                             \
    X(XCreatePixmap, Pixmap (*)(Display*, Drawable, unsigned, unsigned, unsigned))                             \
    X(XFreePixmap, int (*)(Display*, Pixmap))                                                                  \
    X(XCopyArea, int (*)(Display*, Drawable, Drawable, GC, int, int, unsigned, unsigned, int, int))            \
    X(XAllocColor, Status (*)(Display*, Colormap, XColor*))                                                    \
    X(XLoadQueryFont, XFontStruct* (*)(Display*, const char*))                                                 \
    X(XListFonts, char** (*)(Display*, const char*, int, int*))                                                \
    X(XFreeFontNames, int (*)(char**))                                                                         \
    X(XFreeFont, int (*)(Display*, XFontStruct*))                                                              \
    X(XSetFont, int (*)(Display*, GC, Font))                                                                   \
    X(XDrawString16, int (*)(Display*, Drawable, GC, int, int, const XChar2b*, int))                           \
    X(XTextWidth16, int (*)(XFontStruct*, const XChar2b*, int))                                                \
    X(XSetErrorHandler, XErrorHandler (*)(XErrorHandler))                                                      \
    X(XSetIOErrorHandler, XIOErrorHandler (*)(XIOErrorHandler))

// The same for libXft, which brings fontconfig and libXrender.
#define KOV_XFT_FUNCTIONS(X)                                                                                   \
    X(XftFontOpenName, XftFont* (*)(Display*, int, const char*))                                               \
    X(XftFontClose, void (*)(Display*, XftFont*))                                                              \
    X(XftDrawCreate, XftDraw* (*)(Display*, Drawable, Visual*, Colormap))                                      \
    X(XftDrawDestroy, void (*)(XftDraw*))                                                                      \
    X(XftDrawSetClipRectangles, Bool (*)(XftDraw*, int, int, const XRectangle*, int))                          \
    X(XftDrawSetClip, Bool (*)(XftDraw*, void*))                                                               \
    X(XftDrawString32, void (*)(XftDraw*, const XftColor*, XftFont*, int, int, const char32_t*, int))          \
    X(XftTextExtents32, void (*)(Display*, XftFont*, const char32_t*, int, XGlyphInfo*))                       \
    X(XftCharExists, Bool (*)(Display*, XftFont*, char32_t))                                                   \
    X(XftColorAllocValue, Bool (*)(Display*, Visual*, Colormap, const XRenderColor*, XftColor*))               \
    X(XftColorFree, void (*)(Display*, Visual*, Colormap, XftColor*))                                          \
    X(XRenderQueryExtension, Bool (*)(Display*, int*, int*))

// Lets a function pointer type written without a name stand before the member's name. Plain
// substitution would give "int (*)(Display*) XFlush", which is no valid declaration.
template <class F>
using FunctionPointer = F;
// X(XFlush, int (*)(Display*)) becomes FunctionPointer<int (*)(Display*)> XFlush = nullptr. Commas
// in a parameter list don't split the macro's arguments, because they stand inside parentheses.
#define KOV_X11_MEMBER(name, type) FunctionPointer<type> name = nullptr;

struct Xlib {
    // One member per entry of the list, so a new function is added there and its member follows.
    // The members written out below are not in the list, so code that expands it doesn't reach
    // them.
    KOV_XLIB_FUNCTIONS(KOV_X11_MEMBER)
    // libX11 1.7 and later; without it a lost connection ends the process, as
    // it does for every Xlib client.
    void (*XSetIOErrorExitHandler)(Display*, XIOErrorExitHandler, void*) = nullptr;
    // One display's hook for each error code, ahead of the process-wide handler.
    XWireToError (*XESetWireToError)(Display*, int, XWireToError) = nullptr;
};

struct Xft {
    KOV_XFT_FUNCTIONS(KOV_X11_MEMBER)
};

#undef KOV_X11_MEMBER

// Loaded once per process on first use and kept; null when the library or
// one of its functions can't be had.
const Xlib* LoadXlib() noexcept;
// Separate from LoadXlib, so one can be null while the other isn't. Xlib's own table has
// XLoadQueryFont and XDrawString16, which draw text without libXft.
const Xft* LoadXft() noexcept;

// Loads libX11 from the given file name into `out`; false on failure.
bool LoadXlibFrom(const char* file, Xlib& out) noexcept;

// One connection to the X server, used by one thread. Its protocol errors are
// counted rather than ending the process, and a lost connection is noted
// where libX11 allows it.
class Connection {
public:
    Connection() noexcept = default;
    ~Connection();
    // No copies: two objects with the same display and descriptor would both stand for one
    // connection.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the display of that name; false with none or no server
    // there. Its socket goes into the handler's cut, when there is one.
    bool Open(const Xlib& xlib, const char* name, ConnectionCut* cut) noexcept;
    // Null until Open has connected.
    Display* display() const noexcept { return display_; }
    bool Lost() const noexcept { return lost_; }
    // Protocol errors since the connection opened.
    unsigned Errors() const noexcept { return errors_; }

private:
    // Xlib's error handlers are process-wide and get a Display* but no pointer of the caller's, so
    // finding the Connection behind one takes a lookup outside the class, with access to its
    // private state.
    friend struct ConnectionRegistry;
    const Xlib* xlib_ = nullptr;
    Display* display_ = nullptr;
    std::atomic<bool> lost_{false};
    // Errors come in asynchronously. To learn whether some requests failed, read the count, send
    // them, call XSync and read it again: 2 before and 3 after means one error arrived in between.
    std::atomic<unsigned> errors_{0};
    // -1 means none; 0 is a valid descriptor.
    int cut_ = -1;  // the connection's socket, our own descriptor of it
    ConnectionCut* cutBy_ = nullptr;
    // Links connections into a list through the objects themselves, so one must stay at its
    // address while it is linked.
    Connection* next_ = nullptr;
};

}  // namespace kov::x11
