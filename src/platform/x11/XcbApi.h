// SPDX-License-Identifier: MIT
// The part of libxcb that the window uses, loaded at run time so that the
// library has no link dependency on it. The structures are the protocol's
// wire layouts as libxcb hands them out, declared here because no X headers
// are needed to build (the tests check them against libxcb's own headers).
// Every call that could wait for the server is left out: replies are polled
// for (xcb_poll_for_reply), never waited on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kov::x11 {

// Gives the window code its own view of libxcb: wire structures, protocol constants and a table of
// function pointers filled at run time. One macro, KOV_XCB_FUNCTIONS, lists the functions; it
// expands here into the members of Xcb and in LoadXcbFrom into the lookups that fill them, so the
// two can't drift apart. A request made through the table returns a Cookie, whose sequence number
// is later given to xcb_poll_for_reply. The block that comes back goes into an XcbReply, which
// frees it. Events arrive as AnyEvent and are cast to a specific structure by their response_type.
struct XcbConnection;  // xcb_connection_t

using XId = std::uint32_t;
using Atom = std::uint32_t;
using KeySym = std::uint32_t;

// Any request's cookie: its sequence number.
struct Cookie {
    unsigned int sequence;
};

// The shape shared by events: 1 + 1 + 2 + 28 = 32 wire bytes, then a field of libxcb's own. The
// top bit of response_type is set on events sent by another client, so mask with 0x7F before
// comparing: a sent ConfigureNotify arrives as 150, which is 22 + 128.
struct AnyEvent {
    std::uint8_t response_type;
    std::uint8_t pad0;
    std::uint16_t sequence;
    std::uint32_t pad[7];
    // Added by libxcb after the 32 wire bytes: the 16-bit sequence widened, so that it compares
    // directly with a Cookie's.
    std::uint32_t full_sequence;
};

// An error has the size of an event and a response_type of 0. It comes through the last argument
// of xcb_poll_for_reply, or, for an unchecked request without a reply, through the event queue,
// where it must be told apart before any cast to an event.
struct GenericError {
    std::uint8_t response_type;
    std::uint8_t error_code;
    std::uint16_t sequence;
    // The offending id, atom or value, depending on error_code; for some errors it carries
    // nothing.
    std::uint32_t resource_id;
    std::uint16_t minor_code;
    std::uint8_t major_code;
    std::uint8_t pad0;
    std::uint32_t pad[5];
    std::uint32_t full_sequence;
};

// The start common to replies. XcbReply::TailBytes reads length through this type, so a reply
// structure must keep length at offset 4.
struct GenericReply {
    std::uint8_t response_type;
    std::uint8_t pad0;
    std::uint16_t sequence;
    std::uint32_t length;  // 4-byte units after the first 32 bytes
};

// Serves key releases too, whose layout is the same.
struct KeyPressEvent {
    std::uint8_t response_type;
    std::uint8_t detail;  // the keycode
    std::uint16_t sequence;
    std::uint32_t time;
    XId root;
    XId event;
    XId child;
    std::int16_t root_x, root_y, event_x, event_y;
    // Modifiers and buttons as they were just before this event: the press of Shift itself comes
    // without kShiftMask.
    std::uint16_t state;
    std::uint8_t same_screen;
    std::uint8_t pad0;
};

// Used for both kFocusIn and kFocusOut. mode takes the grab values and detail the inferior and
// pointer ones. Only the 12 meaningful bytes of the 32 are declared.
struct FocusEvent {
    std::uint8_t response_type;
    std::uint8_t detail;
    std::uint16_t sequence;
    XId event;
    std::uint8_t mode;
    std::uint8_t pad0[3];
};

struct ExposeEvent {
    std::uint8_t response_type;
    std::uint8_t pad0;
    std::uint16_t sequence;
    XId window;
    std::uint16_t x, y, width, height;
    // At least how many more Expose events follow for this window; 0 marks the last, so a full
    // repaint can wait for it.
    std::uint16_t count;
    std::uint8_t pad1[2];
};

// event is the window the notice was selected on, window the one destroyed. They differ when a
// parent reports on a child through kSubstructureNotifyMask.
struct DestroyNotifyEvent {
    std::uint8_t response_type;
    std::uint8_t pad0;
    std::uint16_t sequence;
    XId event;
    XId window;
};

// Sent to clients without being selected. first_keycode and count say which keycodes changed, and
// mean something only when request is kMappingKeyboard; a table read earlier is then out of date
// for them.
struct MappingNotifyEvent {
    std::uint8_t response_type;
    std::uint8_t pad0;
    std::uint16_t sequence;
    std::uint8_t request;
    std::uint8_t first_keycode;
    std::uint8_t count;
    std::uint8_t pad1;
};

struct ConfigureNotifyEvent {
    std::uint8_t response_type;
    std::uint8_t pad0;
    std::uint16_t sequence;
    XId event;
    XId window;
    XId above_sibling;
    // Relative to the parent in an event from the server, but to the root in one a window manager
    // sends, by the ICCCM convention. The top bit of response_type tells which.
    std::int16_t x, y;
    std::uint16_t width, height, border_width;
    std::uint8_t override_redirect;
    std::uint8_t pad1;
};

struct ReparentNotifyEvent {
    std::uint8_t response_type;
    std::uint8_t pad0;
    std::uint16_t sequence;
    XId event;
    XId window;
    XId parent;
    // The window's position inside its new parent, not on the screen.
    std::int16_t x, y;
    std::uint8_t override_redirect;
    std::uint8_t pad1[3];
};

// Exactly 32 bytes (12 of header, 20 of data), which is what xcb_send_event reads from its
// pointer. format must be 8, 16 or 32 and match the union member filled, because the server swaps
// bytes by it for a client of the other byte order.
struct ClientMessageEvent {
    std::uint8_t response_type;
    std::uint8_t format;
    std::uint16_t sequence;
    XId window;
    Atom type;
    union {
        std::uint8_t data8[20];
        std::uint16_t data16[10];
        std::uint32_t data32[5];
    } data;
};

struct InternAtomReply {
    std::uint8_t response_type;
    std::uint8_t pad0;
    std::uint16_t sequence;
    std::uint32_t length;
    // 0 when the request asked only for an existing atom and there is none.
    Atom atom;
};

// The value starts at Tail(). Its size is value_len * format / 8, not TailBytes(), which includes
// padding: five characters of format 8 give a value_len of 5 but a length of 2, so 8 tail bytes. A
// property that doesn't exist has type 0 and format 0.
struct GetPropertyReply {
    std::uint8_t response_type;
    std::uint8_t format;
    std::uint16_t sequence;
    std::uint32_t length;
    Atom type;
    // What remains unread past the requested range; not 0 means the value is incomplete.
    std::uint32_t bytes_after;
    std::uint32_t value_len;  // in units of the format
    std::uint8_t pad0[12];
};

// The tail is a table with one row of keysyms_per_keycode entries for each keycode asked for. With
// 7 per keycode and a first keycode of 8, the row of keycode 36 starts at entry (36 - 8) * 7 =
// 196. An entry of 0 means no symbol.
struct GetKeyboardMappingReply {
    std::uint8_t response_type;
    std::uint8_t keysyms_per_keycode;
    std::uint16_t sequence;
    std::uint32_t length;  // keysyms
    std::uint8_t pad0[24];
};

struct TranslateCoordinatesReply {
    std::uint8_t response_type;
    // When 0, the two windows are on different screens and the coordinates are not a translation.
    std::uint8_t same_screen;
    std::uint16_t sequence;
    std::uint32_t length;
    XId child;
    std::int16_t dst_x, dst_y;
};

// The tail holds names_len strings, each one length byte followed by its characters, with no
// terminator: after "fixed" the next entry starts 6 bytes on.
struct ListFontsReply {
    std::uint8_t response_type;
    std::uint8_t pad0;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint16_t names_len;
    std::uint8_t pad1[22];
};

// 12 bytes on the wire, so the tail of a font reply can be read as an array of these. All fields
// zero means the font lacks the character.
struct CharInfo {
    std::int16_t left_side_bearing;
    std::int16_t right_side_bearing;
    std::int16_t character_width;
    std::int16_t ascent;
    std::int16_t descent;
    std::uint16_t attributes;
};

// The fixed part is 60 bytes, not 32, so the properties start at Tail() + 28 and the char infos 8
// * properties_len later. With 3 properties and 100 char infos the tail is 28 + 24 + 1200 = 1252
// bytes, a length of 313.
struct QueryFontReply {
    std::uint8_t response_type;
    std::uint8_t pad0;
    std::uint16_t sequence;
    std::uint32_t length;
    CharInfo min_bounds;
    std::uint8_t pad1[4];
    CharInfo max_bounds;
    std::uint8_t pad2[4];
    std::uint16_t min_char_or_byte2;
    std::uint16_t max_char_or_byte2;
    std::uint16_t default_char;
    std::uint16_t properties_len;  // 8 bytes each, then the char infos
    std::uint8_t draw_direction;
    // In a two-byte font the char infos go row by row: the index is (byte1 - min_byte1) *
    // (max_char_or_byte2 - min_char_or_byte2 + 1) + byte2 - min_char_or_byte2. With rows of 0 to
    // 255 from row 0, character 0x0141 is at 256 + 65 = 321.
    std::uint8_t min_byte1;
    std::uint8_t max_byte1;
    std::uint8_t all_chars_exist;
    std::int16_t font_ascent;
    std::int16_t font_descent;
    std::uint32_t char_infos_len;
};

// Passed to the server as an array in this very layout, so sizes must fit 16 bits before they are
// narrowed into it.
struct Rectangle {
    std::int16_t x, y;
    std::uint16_t width, height;
};

// The protocol's values the window uses.
inline constexpr std::uint8_t kError = 0;
inline constexpr std::uint8_t kKeyPress = 2;
inline constexpr std::uint8_t kKeyRelease = 3;
inline constexpr std::uint8_t kFocusIn = 9;
inline constexpr std::uint8_t kFocusOut = 10;
inline constexpr std::uint8_t kExpose = 12;
inline constexpr std::uint8_t kDestroyNotify = 17;
inline constexpr std::uint8_t kReparentNotify = 21;
inline constexpr std::uint8_t kConfigureNotify = 22;
inline constexpr std::uint8_t kClientMessage = 33;
inline constexpr std::uint8_t kMappingNotify = 34;
inline constexpr std::uint8_t kMappingKeyboard = 1;
inline constexpr std::uint32_t kKeyPressMask = 1u << 0;
inline constexpr std::uint32_t kKeyReleaseMask = 1u << 1;
inline constexpr std::uint32_t kExposureMask = 1u << 15;
inline constexpr std::uint32_t kStructureNotifyMask = 1u << 17;
inline constexpr std::uint32_t kSubstructureNotifyMask = 1u << 19;
// As a destination mask on the root window, together with kSubstructureNotifyMask, this is how a
// client message reaches the window manager.
inline constexpr std::uint32_t kSubstructureRedirectMask = 1u << 20;
inline constexpr std::uint32_t kFocusChangeMask = 1u << 21;
inline constexpr std::uint8_t kNotifyGrab = 1;
inline constexpr std::uint8_t kNotifyUngrab = 2;
// The same number as kNotifyUngrab, but a value of the event's detail, while the grab values
// belong to mode.
inline constexpr std::uint8_t kNotifyInferior = 2;
inline constexpr std::uint8_t kNotifyPointer = 5;
inline constexpr std::uint8_t kPropModeReplace = 0;
// The protocol fixes the numbers of these atoms, so they need no xcb_intern_atom round trip.
inline constexpr Atom kAtomAtom = 4;
inline constexpr Atom kAtomCardinal = 6;
inline constexpr Atom kAtomResourceManager = 23;
inline constexpr Atom kAtomString = 31;
inline constexpr Atom kAtomWindow = 33;
inline constexpr Atom kAtomWmHints = 35;
inline constexpr Atom kAtomWmClientMachine = 36;
inline constexpr Atom kAtomWmIconName = 37;
inline constexpr Atom kAtomWmName = 39;
inline constexpr Atom kAtomWmNormalHints = 40;
inline constexpr Atom kAtomWmSizeHints = 41;
inline constexpr Atom kAtomWmClass = 67;
inline constexpr std::uint16_t kWindowClassInputOutput = 1;
// Bits of a value mask. The value list holds one 32-bit entry for each set bit, in ascending order
// of the bits: back pixel, then border pixel, then event mask.
inline constexpr std::uint32_t kCwBackPixel = 1u << 1;
// Needed when a window's depth differs from its parent's: the default border is copied from the
// parent and then fails with a Match error.
inline constexpr std::uint32_t kCwBorderPixel = 1u << 3;
inline constexpr std::uint32_t kCwEventMask = 1u << 11;
inline constexpr std::uint16_t kConfigStackMode = 1u << 6;
inline constexpr std::uint32_t kStackModeAbove = 0;
inline constexpr std::uint32_t kGcForeground = 1u << 2;
// Set to 0, it stops xcb_copy_area from answering with exposure events.
inline constexpr std::uint32_t kGcGraphicsExposures = 1u << 16;
// A lower bit than kGcGraphicsExposures although declared after it, so its value comes first in
// the list.
inline constexpr std::uint32_t kGcFont = 1u << 14;
inline constexpr std::uint32_t kGcClipMask = 1u << 19;
// A promise that the rectangles are sorted by y, then x, in bands of equal y and height; the
// server may reject a list that breaks it.
inline constexpr std::uint8_t kClipOrderingYXBanded = 3;
inline constexpr std::uint8_t kImageFormatZPixmap = 2;
inline constexpr std::uint8_t kVisualClassTrueColor = 4;
inline constexpr std::uint16_t kShiftMask = 1u << 0;
inline constexpr std::uint16_t kLockMask = 1u << 1;
inline constexpr std::uint16_t kMod2Mask = 1u << 4;  // Num Lock, where servers put it
inline constexpr KeySym kXkReturn = 0xFF0D;
inline constexpr KeySym kXkKpEnter = 0xFF8D;
inline constexpr KeySym kXkEscape = 0xFF1B;

// name, type: every function the window needs from libxcb.
#define KOV_XCB_FUNCTIONS(X)                                                                                  \
    X(xcb_connect_to_fd, XcbConnection* (*)(int, void*))                                                      \
    X(xcb_disconnect, void (*)(XcbConnection*))                                                               \
    X(xcb_connection_has_error, int (*)(XcbConnection*))                                                      \
    X(xcb_generate_id, std::uint32_t (*)(XcbConnection*))                                                     \
    X(xcb_flush, int (*)(XcbConnection*))                                                                     \
    X(xcb_poll_for_event, AnyEvent* (*)(XcbConnection*))                                                  \
    X(xcb_poll_for_queued_event, AnyEvent* (*)(XcbConnection*))                                           \
    X(xcb_poll_for_reply, int (*)(XcbConnection*, unsigned int, void**, GenericError**))                      \
    X(xcb_intern_atom, Cookie (*)(XcbConnection*, std::uint8_t, std::uint16_t, const char*))                  \
    X(xcb_get_property,                                                                                       \
      Cookie (*)(XcbConnection*, std::uint8_t, XId, Atom, Atom, std::uint32_t, std::uint32_t))                \
    X(xcb_change_property,                                                                                    \
      Cookie (*)(XcbConnection*, std::uint8_t, XId, Atom, Atom, std::uint8_t, std::uint32_t, const void*))    \
    X(xcb_create_window,                                                                                      \
      Cookie (*)(XcbConnection*, std::uint8_t, XId, XId, std::int16_t, std::int16_t, std::uint16_t,           \
                 std::uint16_t, std::uint16_t, std::uint16_t, std::uint32_t, std::uint32_t, const void*))     \
    X(xcb_destroy_window, Cookie (*)(XcbConnection*, XId))                                                    \
    X(xcb_map_window, Cookie (*)(XcbConnection*, XId))                                                        \
    X(xcb_configure_window, Cookie (*)(XcbConnection*, XId, std::uint16_t, const void*))                      \
    X(xcb_send_event, Cookie (*)(XcbConnection*, std::uint8_t, XId, std::uint32_t, const char*))              \
    X(xcb_create_pixmap, Cookie (*)(XcbConnection*, std::uint8_t, XId, XId, std::uint16_t, std::uint16_t))    \
    X(xcb_free_pixmap, Cookie (*)(XcbConnection*, XId))                                                       \
    X(xcb_create_gc, Cookie (*)(XcbConnection*, XId, XId, std::uint32_t, const void*))                        \
    X(xcb_change_gc, Cookie (*)(XcbConnection*, XId, std::uint32_t, const void*))                             \
    X(xcb_free_gc, Cookie (*)(XcbConnection*, XId))                                                           \
    X(xcb_copy_area, Cookie (*)(XcbConnection*, XId, XId, XId, std::int16_t, std::int16_t, std::int16_t,      \
                                std::int16_t, std::uint16_t, std::uint16_t))                                  \
    X(xcb_poly_fill_rectangle, Cookie (*)(XcbConnection*, XId, XId, std::uint32_t, const Rectangle*))         \
    X(xcb_put_image,                                                                                          \
      Cookie (*)(XcbConnection*, std::uint8_t, XId, XId, std::uint16_t, std::uint16_t, std::int16_t,          \
                 std::int16_t, std::uint8_t, std::uint8_t, std::uint32_t, const std::uint8_t*))               \
    X(xcb_get_keyboard_mapping, Cookie (*)(XcbConnection*, std::uint8_t, std::uint8_t))                       \
    X(xcb_list_fonts, Cookie (*)(XcbConnection*, std::uint16_t, std::uint16_t, const char*))                  \
    X(xcb_open_font_checked, Cookie (*)(XcbConnection*, XId, std::uint16_t, const char*))                     \
    X(xcb_close_font, Cookie (*)(XcbConnection*, XId))                                                        \
    X(xcb_query_font, Cookie (*)(XcbConnection*, XId))                                                        \
    X(xcb_poly_text_16,                                                                                       \
      Cookie (*)(XcbConnection*, XId, XId, std::int16_t, std::int16_t, std::uint32_t, const std::uint8_t*))   \
    X(xcb_set_clip_rectangles, Cookie (*)(XcbConnection*, std::uint8_t, XId, std::int16_t, std::int16_t,      \
                                          std::uint32_t, const Rectangle*))                                   \
    X(xcb_get_input_focus, Cookie (*)(XcbConnection*))                                                        \
    X(xcb_translate_coordinates, Cookie (*)(XcbConnection*, XId, XId, std::int16_t, std::int16_t))

// Lets the macro declare a member from a type such as int (*)(XcbConnection*): written directly,
// the name would have to stand inside the parentheses.
template <class F>
using FunctionPointer = F;

// Usable only after LoadXcbFrom has returned true. Its lookups stop at the first missing function,
// which leaves the earlier members set and the rest null.
struct Xcb {
#define KOV_XCB_MEMBER(name, type) FunctionPointer<type> name = nullptr;
    KOV_XCB_FUNCTIONS(KOV_XCB_MEMBER)
#undef KOV_XCB_MEMBER
};

// Loaded once per process on first use and kept; null when the library or
// one of its functions can't be had.
const Xcb* LoadXcb() noexcept;
// Loads libxcb from the given file name into `out`; false on failure.
bool LoadXcbFrom(const char* file, Xcb& out) noexcept;

// A reply as libxcb allocated it, freed with it.
template <class T>
class XcbReply {
public:
    XcbReply() noexcept = default;
    // Takes ownership. The cast is unchecked, so T must be the reply type of the request that was
    // polled.
    explicit XcbReply(void* reply) noexcept : reply_(static_cast<T*>(reply)) {}
    ~XcbReply() { reset(); }
    // Leaves the other one empty, so that a single owner frees the block.
    XcbReply(XcbReply&& other) noexcept : reply_(other.release()) {}
    XcbReply& operator=(XcbReply&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    // A copy would free the same block twice.
    XcbReply(const XcbReply&) = delete;
    XcbReply& operator=(const XcbReply&) = delete;

    T* get() const noexcept { return reply_; }
    // Needs a non-null reply; test with operator bool first.
    T* operator->() const noexcept { return reply_; }
    T& operator*() const noexcept { return *reply_; }
    explicit operator bool() const noexcept { return reply_ != nullptr; }
    // The bytes after the fixed 32, as many as the reply's length says.
    const std::uint8_t* Tail() const noexcept { return reinterpret_cast<const std::uint8_t*>(reply_) + 32; }
    // Widened before multiplying, so a large length doesn't wrap at 32 bits where size_t is 64. An
    // empty holder gives 0.
    std::size_t TailBytes() const noexcept {
        return reply_ != nullptr ? static_cast<std::size_t>(reinterpret_cast<const GenericReply*>(reply_)->length) * 4
                                 : 0;
    }
    // Defined below the class, once FreeXcbMemory is declared.
    void reset(void* reply = nullptr) noexcept;
    // The caller then owns the block and must hand it to FreeXcbMemory.
    T* release() noexcept {
        T* r = reply_;
        reply_ = nullptr;
        return r;
    }

private:
    T* reply_ = nullptr;
};

// libxcb's allocations are the C library's.
void FreeXcbMemory(void* memory) noexcept;

// Frees the held block before taking the new one, so the argument must not be the pointer already
// held. With no argument it just empties the holder.
template <class T>
void XcbReply<T>::reset(void* reply) noexcept {
    if (reply_ != nullptr) FreeXcbMemory(reply_);
    reply_ = static_cast<T*>(reply);
}

}  // namespace kov::x11
