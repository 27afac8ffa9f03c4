// SPDX-License-Identifier: MIT
// The X connection the library makes itself: DISPLAY's forms, the
// Xauthority file, the setup reply and the server's pixels read as libxcb
// and Xlib read them, the declarations of libxcb checked against its own
// headers, and the connection against real and fake servers. Runs under a
// private Xvfb (scripts/with-xvfb).
#include <gtest/gtest.h>

#include "platform/Environment.h"
#include "platform/WakeEvent.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/StreamSocket.h"
#include "platform/x11/CoreFont.h"
#include "platform/x11/DisplayName.h"
#include "platform/x11/PixelFormat.h"
#include "platform/x11/ServerSetup.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/Xauthority.h"
#include "platform/x11/XcbApi.h"

#include "support/Eventually.h"
#include "support/FakeXServer.h"
#include "support/PrivateXvfb.h"
#include "support/TestSupport.h"
#include "support/XClient.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xproto.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace x11 = kov::x11;
using kovtest::FakeXServer;
using x11::ConnectResult;

// ---- the declarations against libxcb's headers ------------------------------------------

#define KOVSYS_SAME(ours, theirs, field) \
    static_assert(offsetof(x11::ours, field) == offsetof(::theirs, field), #ours "." #field)
// Size is checked beside the offsets because a member missing or added at the end would leave
// every listed offset right and still let a read run past libxcb's allocation.
#define KOVSYS_SAME_SIZE(ours, theirs) static_assert(sizeof(x11::ours) == sizeof(::theirs), #ours)
// full_sequence is libxcb's own addition after the 32 bytes that come over the wire, so this event
// is 36 bytes long and a declaration copied from the protocol alone would fail here.
KOVSYS_SAME_SIZE(AnyEvent, xcb_generic_event_t);
KOVSYS_SAME(AnyEvent, xcb_generic_event_t, full_sequence);
KOVSYS_SAME_SIZE(GenericError, xcb_generic_error_t);
KOVSYS_SAME(GenericError, xcb_generic_error_t, error_code);
KOVSYS_SAME(GenericError, xcb_generic_error_t, major_code);
KOVSYS_SAME(GenericError, xcb_generic_error_t, full_sequence);
KOVSYS_SAME_SIZE(GenericReply, xcb_generic_reply_t);
KOVSYS_SAME(GenericReply, xcb_generic_reply_t, length);
KOVSYS_SAME_SIZE(KeyPressEvent, xcb_key_press_event_t);
KOVSYS_SAME(KeyPressEvent, xcb_key_press_event_t, detail);
KOVSYS_SAME(KeyPressEvent, xcb_key_press_event_t, state);
KOVSYS_SAME_SIZE(FocusEvent, xcb_focus_in_event_t);
KOVSYS_SAME(FocusEvent, xcb_focus_in_event_t, detail);
KOVSYS_SAME(FocusEvent, xcb_focus_in_event_t, mode);
KOVSYS_SAME_SIZE(ExposeEvent, xcb_expose_event_t);
KOVSYS_SAME(ExposeEvent, xcb_expose_event_t, x);
KOVSYS_SAME(ExposeEvent, xcb_expose_event_t, height);
KOVSYS_SAME(ExposeEvent, xcb_expose_event_t, count);
KOVSYS_SAME_SIZE(DestroyNotifyEvent, xcb_destroy_notify_event_t);
KOVSYS_SAME(DestroyNotifyEvent, xcb_destroy_notify_event_t, window);
KOVSYS_SAME_SIZE(MappingNotifyEvent, xcb_mapping_notify_event_t);
KOVSYS_SAME(MappingNotifyEvent, xcb_mapping_notify_event_t, request);
KOVSYS_SAME_SIZE(ClientMessageEvent, xcb_client_message_event_t);
KOVSYS_SAME(ClientMessageEvent, xcb_client_message_event_t, format);
KOVSYS_SAME(ClientMessageEvent, xcb_client_message_event_t, type);
KOVSYS_SAME(ClientMessageEvent, xcb_client_message_event_t, data);
KOVSYS_SAME_SIZE(InternAtomReply, xcb_intern_atom_reply_t);
KOVSYS_SAME(InternAtomReply, xcb_intern_atom_reply_t, atom);
KOVSYS_SAME_SIZE(GetPropertyReply, xcb_get_property_reply_t);
KOVSYS_SAME(GetPropertyReply, xcb_get_property_reply_t, format);
KOVSYS_SAME(GetPropertyReply, xcb_get_property_reply_t, bytes_after);
KOVSYS_SAME(GetPropertyReply, xcb_get_property_reply_t, value_len);
KOVSYS_SAME_SIZE(GetKeyboardMappingReply, xcb_get_keyboard_mapping_reply_t);
KOVSYS_SAME(GetKeyboardMappingReply, xcb_get_keyboard_mapping_reply_t, keysyms_per_keycode);
KOVSYS_SAME_SIZE(ListFontsReply, xcb_list_fonts_reply_t);
KOVSYS_SAME(ListFontsReply, xcb_list_fonts_reply_t, names_len);
KOVSYS_SAME_SIZE(CharInfo, xcb_charinfo_t);
KOVSYS_SAME(CharInfo, xcb_charinfo_t, character_width);
KOVSYS_SAME(CharInfo, xcb_charinfo_t, attributes);
KOVSYS_SAME_SIZE(QueryFontReply, xcb_query_font_reply_t);
KOVSYS_SAME(QueryFontReply, xcb_query_font_reply_t, max_bounds);
KOVSYS_SAME(QueryFontReply, xcb_query_font_reply_t, default_char);
KOVSYS_SAME(QueryFontReply, xcb_query_font_reply_t, properties_len);
KOVSYS_SAME(QueryFontReply, xcb_query_font_reply_t, max_byte1);
KOVSYS_SAME(QueryFontReply, xcb_query_font_reply_t, font_descent);
KOVSYS_SAME(QueryFontReply, xcb_query_font_reply_t, char_infos_len);
KOVSYS_SAME_SIZE(Rectangle, xcb_rectangle_t);
// libxcb returns each cookie by value as a struct holding one sequence number, so a single type of
// the same size can stand for the cookies of different requests.
KOVSYS_SAME_SIZE(Cookie, xcb_void_cookie_t);
KOVSYS_SAME_SIZE(ConfigureNotifyEvent, xcb_configure_notify_event_t);
KOVSYS_SAME(ConfigureNotifyEvent, xcb_configure_notify_event_t, window);
KOVSYS_SAME(ConfigureNotifyEvent, xcb_configure_notify_event_t, x);
KOVSYS_SAME(ConfigureNotifyEvent, xcb_configure_notify_event_t, border_width);
KOVSYS_SAME_SIZE(ReparentNotifyEvent, xcb_reparent_notify_event_t);
KOVSYS_SAME(ReparentNotifyEvent, xcb_reparent_notify_event_t, parent);
KOVSYS_SAME_SIZE(TranslateCoordinatesReply, xcb_translate_coordinates_reply_t);
KOVSYS_SAME(TranslateCoordinatesReply, xcb_translate_coordinates_reply_t, dst_x);
KOVSYS_SAME(TranslateCoordinatesReply, xcb_translate_coordinates_reply_t, dst_y);
// These constants travel as plain numbers. A wrong one would still compile and link, and the
// server would then act on another event, mask or atom, so they are compared while compiling.
static_assert(x11::kKeyRelease == XCB_KEY_RELEASE && x11::kConfigureNotify == XCB_CONFIGURE_NOTIFY &&
              x11::kReparentNotify == XCB_REPARENT_NOTIFY && x11::kKeyReleaseMask == XCB_EVENT_MASK_KEY_RELEASE &&
              x11::kShiftMask == XCB_MOD_MASK_SHIFT && x11::kLockMask == XCB_MOD_MASK_LOCK &&
              x11::kMod2Mask == XCB_MOD_MASK_2 && x11::kAtomWindow == XCB_ATOM_WINDOW &&
              x11::kAtomWmIconName == XCB_ATOM_WM_ICON_NAME);
static_assert(x11::kKeyPress == XCB_KEY_PRESS && x11::kFocusIn == XCB_FOCUS_IN && x11::kFocusOut == XCB_FOCUS_OUT &&
              x11::kExpose == XCB_EXPOSE && x11::kDestroyNotify == XCB_DESTROY_NOTIFY &&
              x11::kClientMessage == XCB_CLIENT_MESSAGE && x11::kMappingNotify == XCB_MAPPING_NOTIFY &&
              x11::kMappingKeyboard == XCB_MAPPING_KEYBOARD);
static_assert(x11::kKeyPressMask == XCB_EVENT_MASK_KEY_PRESS && x11::kExposureMask == XCB_EVENT_MASK_EXPOSURE &&
              x11::kStructureNotifyMask == XCB_EVENT_MASK_STRUCTURE_NOTIFY &&
              x11::kSubstructureNotifyMask == XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY &&
              x11::kSubstructureRedirectMask == XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT &&
              x11::kFocusChangeMask == XCB_EVENT_MASK_FOCUS_CHANGE);
static_assert(x11::kNotifyGrab == XCB_NOTIFY_MODE_GRAB && x11::kNotifyUngrab == XCB_NOTIFY_MODE_UNGRAB &&
              x11::kNotifyInferior == XCB_NOTIFY_DETAIL_INFERIOR && x11::kNotifyPointer == XCB_NOTIFY_DETAIL_POINTER);
static_assert(x11::kAtomAtom == XCB_ATOM_ATOM && x11::kAtomCardinal == XCB_ATOM_CARDINAL &&
              x11::kAtomResourceManager == XCB_ATOM_RESOURCE_MANAGER && x11::kAtomString == XCB_ATOM_STRING &&
              x11::kAtomWmHints == XCB_ATOM_WM_HINTS && x11::kAtomWmClientMachine == XCB_ATOM_WM_CLIENT_MACHINE &&
              x11::kAtomWmName == XCB_ATOM_WM_NAME && x11::kAtomWmNormalHints == XCB_ATOM_WM_NORMAL_HINTS &&
              x11::kAtomWmSizeHints == XCB_ATOM_WM_SIZE_HINTS && x11::kAtomWmClass == XCB_ATOM_WM_CLASS);
static_assert(x11::kCwBackPixel == XCB_CW_BACK_PIXEL && x11::kCwBorderPixel == XCB_CW_BORDER_PIXEL &&
              x11::kCwEventMask == XCB_CW_EVENT_MASK && x11::kConfigStackMode == XCB_CONFIG_WINDOW_STACK_MODE &&
              x11::kStackModeAbove == XCB_STACK_MODE_ABOVE && x11::kGcForeground == XCB_GC_FOREGROUND &&
              x11::kGcFont == XCB_GC_FONT && x11::kGcGraphicsExposures == XCB_GC_GRAPHICS_EXPOSURES &&
              x11::kGcClipMask == XCB_GC_CLIP_MASK && x11::kClipOrderingYXBanded == XCB_CLIP_ORDERING_YX_BANDED &&
              x11::kImageFormatZPixmap == XCB_IMAGE_FORMAT_Z_PIXMAP &&
              x11::kVisualClassTrueColor == XCB_VISUAL_CLASS_TRUE_COLOR &&
              x11::kWindowClassInputOutput == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
              x11::kPropModeReplace == XCB_PROP_MODE_REPLACE);

namespace kov::x11 {

// The same calling convention on this ABI: as many parameters, and each a
// pointer where theirs is one, else of the same size and signedness.
template <class A, class B>
constexpr bool SameSlot() {
    // What the pointers point to is not compared: this library's structs and libxcb's are
    // different types by name, and their layouts are checked above. A pointer against an integer
    // is refused even where both are 8 bytes.
    if constexpr (std::is_pointer_v<A> || std::is_pointer_v<B>) {
        return std::is_pointer_v<A> && std::is_pointer_v<B>;
    } else if constexpr (std::is_integral_v<A> || std::is_integral_v<B>) {
        // Signedness counts as well as size, because a narrow argument is widened by sign or by
        // zero. A 16-bit -1 read as unsigned would be 65535.
        return std::is_integral_v<A> && std::is_integral_v<B> && sizeof(A) == sizeof(B) &&
               std::is_signed_v<A> == std::is_signed_v<B>;
    } else {
        // This is the branch for cookies and other structs passed by value, where only the size is
        // compared. A type that is neither pointer, integer nor class, such as an enum or a float,
        // gives false and so stops the build.
        return std::is_class_v<A> && std::is_class_v<B> && sizeof(A) == sizeof(B);
    }
}
// The general case is false, so only a pair of ordinary function pointers, matched by the
// specialisation below, can pass. A variadic function doesn't match it.
template <class F, class G>
struct SameCall : std::false_type {};
// The value compares the number of parameters and whether both return void; kSlots then compares
// the parameters one by one. The assertion below needs both.
template <class R1, class... A1, class R2, class... A2>
struct SameCall<R1 (*)(A1...), R2 (*)(A2...)>
    : std::bool_constant<sizeof...(A1) == sizeof...(A2) && (std::is_void_v<R1> == std::is_void_v<R2>)> {
    static constexpr bool kSlots = [] {
        // This has to be a compile-time branch: expanding A1 and A2 together is an error when the
        // packs differ in length, so the fold below must be discarded rather than skipped at run
        // time.
        if constexpr (sizeof...(A1) != sizeof...(A2)) {
            return false;
        } else {
            // With no parameters at all the fold is true, so two functions taking nothing agree.
            bool ok = (SameSlot<A1, A2>() && ...);
            // Return types go through SameSlot only when neither is void, because SameSlot gives
            // false for a pair of voids and would refuse two matching void functions.
            if constexpr (!std::is_void_v<R1> && !std::is_void_v<R2>) ok = ok && SameSlot<R1, R2>();
            return ok;
        }
    }();
};
// decltype only names libxcb's function and never calls it, so the check costs nothing at run
// time. The failed assertion prints the function's name.
#define KOVSYS_SAME_CALL(name, type)                                                     \
    static_assert(SameCall<type, decltype(&::name)>::value && SameCall<type, decltype(&::name)>::kSlots, #name);
// The list of functions is expanded with the check in place of its usual use, so a function added
// to the list is compared with libxcb's header without a line being added here.
KOV_XCB_FUNCTIONS(KOVSYS_SAME_CALL)
}  // namespace kov::x11

namespace {

// ---- DISPLAY --------------------------------------------------------------------------

TEST(DisplayName, EveryFormLibxcbReads) {
    using T = x11::DisplayTransport;
    // The last colon splits host from number, which is how "::1:0" gives host "::1" and number 0.
    // A "unix" host means the local socket and is dropped from the result, while "localhost" means
    // TCP. With no host at all, local is tried first and then TCP.
    const struct {
        const char* name;
        bool ok;
        T transport;
        const char* host;
        // A display's TCP port is 6000 plus its number, so 59535 is the highest accepted, giving
        // port 65535, and 59536 would need port 65536. The screen is 0 when the name gives none.
        unsigned number, screen;
        // Set only by the square brackets: "[2001:db8::1]:0.1" has it, and "::1:0", the same kind
        // of address without brackets, does not.
        bool ipv6Only;
    } cases[] = {
        {":0", true, T::LocalThenTcp, "", 0, 0, false},
        {":12.3", true, T::LocalThenTcp, "", 12, 3, false},
        {"unix:7", true, T::Local, "", 7, 0, false},
        {"unix/:7", true, T::Local, "", 7, 0, false},
        {"unix/somehost:7.1", true, T::Local, "", 7, 1, false},
        {"localhost:10.0", true, T::Tcp, "localhost", 10, 0, false},
        {"tcp/localhost:10", true, T::Tcp, "localhost", 10, 0, false},
        {"inet/192.0.2.1:2", true, T::Tcp, "192.0.2.1", 2, 0, false},
        {"inet6/[::1]:4", true, T::Tcp, "::1", 4, 0, true},
        {"[2001:db8::1]:0.1", true, T::Tcp, "2001:db8::1", 0, 1, true},
        {"::1:0", true, T::Tcp, "::1", 0, 0, false},
        {"host.example:59535", true, T::Tcp, "host.example", 59535, 0, false},
        {"", false, T::Local, "", 0, 0, false},
        {":", false, T::Local, "", 0, 0, false},
        {"no-number:", false, T::Local, "", 0, 0, false},
        {":x", false, T::Local, "", 0, 0, false},
        {":0.", false, T::Local, "", 0, 0, false},
        {":0.1.2", false, T::Local, "", 0, 0, false},
        {":0 ", false, T::Local, "", 0, 0, false},
        {":-1", false, T::Local, "", 0, 0, false},
        {":59536", false, T::Local, "", 0, 0, false},  // no TCP port for it
        {":99999999999999999999", false, T::Local, "", 0, 0, false},
        {"hostonly", false, T::Local, "", 0, 0, false},
        {"tcp/:0", false, T::Local, "", 0, 0, false},
        {"tcp/unix:0", false, T::Local, "", 0, 0, false},
        {"decnet/host:0", false, T::Local, "", 0, 0, false},
        {"/tmp/launch-abc/org.x:0", false, T::Local, "", 0, 0, false},
        {"[]:0", false, T::Local, "", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        x11::DisplayName name;
        // An assertion, since after a wrong answer the fields compared below would mean nothing.
        // It ends the whole test at the first such name.
        ASSERT_EQ(x11::ParseDisplayName(c.name, name), c.ok);
        // For a refused name only the refusal is checked. The transport and numbers in those rows
        // are fillers.
        if (!c.ok) continue;
        EXPECT_EQ(name.transport, c.transport);
        EXPECT_STREQ(name.host, c.host);
        EXPECT_EQ(name.number, c.number);
        EXPECT_EQ(name.screen, c.screen);
        EXPECT_EQ(name.ipv6Only, c.ipv6Only);
    }
    x11::DisplayName name;
    // getenv gives null when DISPLAY is unset, so null has to be a plain refusal and not a crash.
    EXPECT_FALSE(x11::ParseDisplayName(nullptr, name));
    // The long name has to be refused, not shortened, because a host cut at the buffer's end would
    // be the name of some other machine.
    EXPECT_FALSE(x11::ParseDisplayName((std::string(300, 'h') + ":0").c_str(), name)) << "a host too long to keep";
}

// ---- the Xauthority file --------------------------------------------------------------

struct Record {
    // The family says how the address is to be read: a host name for the local family, raw address
    // bytes for the internet ones.
    std::uint16_t family;
    std::string address, number, name, data;
};

// Writes records as the Xauthority file holds them: the family as 16 bits, then address, number,
// name and data, each after its own 16-bit length. An address of "box" becomes the bytes 00 03 'b'
// 'o' 'x'. There is no count or end mark, so a reader stops where the bytes do.
std::string File(const std::vector<Record>& records) {
    std::string bytes;
    const auto put16 = [&](std::size_t v) {
        // High byte first on every machine, as the file format has it; copying the integer from
        // memory would reverse it on a little-endian one.
        bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v & 0xFF);
    };
    for (const Record& r : records) {
        put16(r.family);
        for (const std::string* s : {&r.address, &r.number, &r.name, &r.data}) {
            put16(s->size());
            bytes += *s;
        }
    }
    return bytes;
}

// Looks up one cookie and gives it as text, or "-" when FindCookie reports none, so a table of
// plain strings can expect either. The strings carry their lengths, which lets addresses hold zero
// bytes.
std::string Found(const std::string& file, std::uint16_t family, const std::string& address, const std::string& number) {
    x11::AuthCookie cookie;
    // The query only points into the arguments, so they have to outlive the call, as they do here.
    // The cookie is copied out before its local buffer goes.
    const x11::AuthorityQuery query{family, reinterpret_cast<const unsigned char*>(address.data()), address.size(),
                                    number.data(), number.size()};
    if (!x11::FindCookie(reinterpret_cast<const unsigned char*>(file.data()), file.size(), query, cookie)) return "-";
    return std::string(reinterpret_cast<const char*>(cookie.data), cookie.length);
}

TEST(Xauthority, TheFirstMatchingMagicCookieAsLibXauChoosesIt) {
    const std::string mit = x11::kMitMagicCookie;
    const std::string v4("\xc0\x00\x02\x01", 4), v6(16, '\x20');
    // The order of the records is what is tested. For box and number 1, the first match has
    // another protocol's name and is passed over, "box-1" is taken, and "box-1-later" is never
    // reached. The record with an empty number comes after these and so serves only the numbers
    // not named before it, such as 5.
    const std::string file = File({
        {x11::kFamilyLocal, "other", "0", mit, "other-host"},
        {x11::kFamilyLocal, "box", "1", "XDM-AUTHORIZATION-1", "xdm-box-1"},
        {x11::kFamilyLocal, "box", "1", mit, "box-1"},
        {x11::kFamilyLocal, "box", "1", mit, "box-1-later"},
        {x11::kFamilyLocal, "box", "", mit, "box-any"},
        {x11::kFamilyInternet, v4, "2", mit, "v4-2"},
        {x11::kFamilyInternet6, v6, "2", mit, "v6-2"},
        {x11::kFamilyWild, "", "9", mit, "wild-9"},
    });
    // Family, address and number must all agree. An empty number in a record fits whichever is
    // asked for, and the wild family fits whatever the family and address, which is how "nowhere"
    // with number 9 finds "wild-9".
    const struct {
        const char* what;
        std::uint16_t family;
        std::string address, number, cookie;
    } cases[] = {
        {"local, its number", x11::kFamilyLocal, "box", "1", "box-1"},
        {"local, a record with no number", x11::kFamilyLocal, "box", "5", "box-any"},
        {"another machine's name", x11::kFamilyLocal, "other", "0", "other-host"},
        {"IPv4", x11::kFamilyInternet, v4, "2", "v4-2"},
        {"IPv4, another number", x11::kFamilyInternet, v4, "3", "-"},
        {"IPv6", x11::kFamilyInternet6, v6, "2", "v6-2"},
        {"IPv6's bytes under IPv4's family", x11::kFamilyInternet, v6, "2", "-"},
        {"any family, the wild record", x11::kFamilyInternet, "nowhere", "9", "wild-9"},
        {"nothing fits", x11::kFamilyLocal, "nobody", "4", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Found(file, c.family, c.address, c.number), c.cookie);
    }
    // A file cut short keeps what came before the cut, as libXau reads it.
    EXPECT_EQ(Found(file.substr(0, file.size() - 3), x11::kFamilyLocal, "box", "1"), "box-1");
    // Nine bytes are the family (2), the address length (2) and "other" (5): the cut falls exactly
    // between two fields of the first record, where the next length is missing altogether.
    EXPECT_EQ(Found(file.substr(0, 9), x11::kFamilyLocal, "box", "1"), "-");
    // An empty file is simply one without records.
    EXPECT_EQ(Found("", x11::kFamilyLocal, "box", "1"), "-");
    // The first such record decides, even with a cookie of no use.
    EXPECT_EQ(Found(File({{x11::kFamilyLocal, "box", "1", mit, ""}, {x11::kFamilyLocal, "box", "1", mit, "late"}}),
                    x11::kFamilyLocal, "box", "1"),
              "-");
    // Lengths that run past the end.
    EXPECT_EQ(Found(std::string("\x01\x00\xff\xff", 4) + "box", x11::kFamilyLocal, "box", "1"), "-");
}

// ---- the setup reply -------------------------------------------------------------------

// A setup of one screen (root 0x100, visual 0x21 TrueColor at depth 24,
// 32 bits a pixel) in this machine's byte order, with its parts at hand.
struct HandSetup {
    // The whole reply, 136 bytes once built: 8 of header, 32 fixed, 8 for the vendor, 16 for two
    // pixmap formats, 40 for the screen, 8 for the depth and 24 for the visual.
    std::vector<std::uint8_t> bytes;
    // Offsets and not pointers, because bytes may move as it grows. They come out as 64, 104 and
    // 112, and let a case below spoil one field by name.
    std::size_t screenAt = 0, depthAt = 0, visualAt = 0;

    HandSetup() {
        // The header and the fixed part together. Append fills with zeros, so the fields not set
        // afterwards are 0.
        Append(40);
        bytes[0] = 1;
        Put16(2, 11);
        // The base and the mask must share no bits, since a client makes its ids by adding bits of
        // the mask to the base: here 0x00400000 up to 0x005FFFFF.
        Put32(12, 0x00400000);    // resource id base
        Put32(16, 0x001FFFFF);    // mask
        // The length given is 5 without padding, while the name takes 8 bytes, as the protocol
        // rounds it up to a multiple of 4. The formats start after the padding.
        Put16(24, 5);             // vendor "xtest", padded
        Put16(26, 65535);         // maximum request length
        bytes[28] = 1;            // screens
        bytes[29] = 2;            // pixmap formats
        // The lowest and highest keycodes, 8 and 255. The protocol allows none below 8.
        bytes[34] = 8;
        bytes[35] = 255;
        Append(8);
        std::memcpy(&bytes[40], "xtest", 5);
        const std::size_t formats = bytes.size();
        Append(16);
        // Each format takes 8 bytes and begins with depth, bits per pixel and scanline pad. The
        // root's depth of 24 is matched by the second one, so the parser has to look past the
        // first.
        bytes[formats] = 1, bytes[formats + 1] = 1, bytes[formats + 2] = 32;
        bytes[formats + 8] = 24, bytes[formats + 9] = 32, bytes[formats + 10] = 32;
        screenAt = bytes.size();
        Append(40);
        Put32(screenAt, 0x100);
        Put32(screenAt + 4, 0x20);
        Put16(screenAt + 20, 1024);
        Put16(screenAt + 22, 768);
        // The root visual is named by id only and has to be found among the visuals listed further
        // down, where the same 0x21 is written.
        Put32(screenAt + 32, 0x21);
        bytes[screenAt + 38] = 24;
        // One depth follows the screen, and that depth has one visual. These counts are what a
        // parser walks by, so they must agree with what is appended below.
        bytes[screenAt + 39] = 1;
        depthAt = bytes.size();
        Append(8);
        bytes[depthAt] = 24;
        Put16(depthAt + 2, 1);
        visualAt = bytes.size();
        Append(24);
        Put32(visualAt, 0x21);
        bytes[visualAt + 4] = 4;
        Put32(visualAt + 8, 0xFF0000);
        Put32(visualAt + 12, 0xFF00);
        Put32(visualAt + 16, 0xFF);
        // Has to come last, when the size is known: the length counts 4-byte words after the
        // 8-byte header, here (136 - 8) / 4 = 32.
        Put16(6, static_cast<std::uint16_t>((bytes.size() - 8) / 4));
    }
    void Append(std::size_t n) { bytes.resize(bytes.size() + n, 0); }
    // Copied in the machine's own order, which is what a client asks the server for when it
    // connects. The place must have been appended already, and needn't be aligned.
    void Put16(std::size_t at, std::uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
    void Put32(std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    bool Parse(unsigned screen, x11::ServerInfo& out) const {
        return x11::ParseSetup(bytes.data(), bytes.size(), screen, out);
    }
};

TEST(ServerSetup, ASaneReplyIsReadAndEveryLieRefused) {
    x11::ServerInfo info;
    // The unspoilt reply has to pass first; otherwise the refusals below could come from a mistake
    // in the setup made by hand.
    ASSERT_TRUE(HandSetup().Parse(0, info));
    EXPECT_EQ(info.root, 0x100u);
    EXPECT_EQ(info.colormap, 0x20u);
    EXPECT_EQ(info.width, 1024);
    EXPECT_EQ(info.height, 768);
    EXPECT_EQ(info.rootDepth, 24);
    EXPECT_EQ(info.visualClass, x11::kVisualClassTrueColor);
    EXPECT_EQ(info.redMask, 0xFF0000u);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.scanlinePad, 32);
    EXPECT_EQ(info.maxRequestWords, 65535);
    EXPECT_EQ(info.minKeycode, 8);

    // Each entry changes one thing, so a refusal can be put down to it. A base of 0x00400001
    // shares bit 0 with the mask 0x001FFFFF. The format case changes the depth in two places, so
    // that the root visual is still found at depth 16 and only the pixmap format, listed for 1 and
    // 24, is absent.
    const struct {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing and find what they
        // change through the setup's offsets.
        void (*spoil)(HandSetup&);
    } lies[] = {
        {"a length longer than the reply", [](HandSetup& s) { s.Put16(6, 0x4000); }},
        {"a length shorter than the reply", [](HandSetup& s) { s.bytes.resize(s.bytes.size() - 4); }},
        {"more screens than it holds", [](HandSetup& s) { s.bytes[28] = 2; }},
        {"more depths than it holds", [](HandSetup& s) { s.bytes[s.screenAt + 39] = 9; }},
        {"more visuals than it holds", [](HandSetup& s) { s.Put16(s.depthAt + 2, 4000); }},
        {"a vendor name past the end", [](HandSetup& s) { s.Put16(24, 0xFFFF); }},
        {"a root visual that isn't listed", [](HandSetup& s) { s.Put32(s.screenAt + 32, 0x99); }},
        {"no pixmap format for the root's depth", [](HandSetup& s) { s.bytes[s.screenAt + 38] = 16, s.bytes[s.depthAt] = 16; }},
        {"a resource mask too small to live on", [](HandSetup& s) { s.Put32(16, 0xFF); }},
        {"a resource mask over its base", [](HandSetup& s) { s.Put32(12, 0x00400001); }},
        {"a request limit below the protocol's", [](HandSetup& s) { s.Put16(26, 100); }},
        {"keycodes below 8", [](HandSetup& s) { s.bytes[34] = 0; }},
        {"the other byte order", [](HandSetup& s) { std::swap(s.bytes[2], s.bytes[3]); }},
        {"not Success", [](HandSetup& s) { s.bytes[0] = 0; }},
        {"a root of 0", [](HandSetup& s) { s.Put32(s.screenAt, 0); }},
    };
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.what);
        // A fresh setup for each lie, so that none carries over to the next.
        HandSetup s;
        lie.spoil(s);
        EXPECT_FALSE(s.Parse(0, info));
    }
    EXPECT_FALSE(HandSetup().Parse(1, info)) << "a screen the server doesn't have";

    std::size_t bytes = 0;
    // Status 0 is the server's Failed, with the major version 11 in bytes 2 and 3 and a length of
    // 0xFFFF words in the last two. The status alone must decide: such a length doesn't turn a
    // refusal into a garbled reply.
    const std::uint8_t failed[8] = {0, 22, 11, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(x11::SetupHeader(failed, bytes), x11::SetupStatus::Refused);
    // Status 2 is Authenticate, where the server wants a further exchange. It counts as a refusal
    // just like Failed.
    const std::uint8_t authenticate[8] = {2, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(x11::SetupHeader(authenticate, bytes), x11::SetupStatus::Refused);
    // 'H' is 0x48, not one of the protocol's three status bytes 0, 1 and 2, so whatever answered
    // is not an X server.
    const std::uint8_t garbage[8] = {'H', 'T', 'T', 'P', '/', '1', '.', '1'};
    EXPECT_EQ(x11::SetupHeader(garbage, bytes), x11::SetupStatus::Garbled);
}

// ---- the server's pixels -----------------------------------------------------------------

x11::ServerInfo Format(int bpp, std::uint32_t r, std::uint32_t g, std::uint32_t b, bool msbFirst, int pad = 32) {
    // Only the fields that describe pixels are set, which is as much of a server as these tests
    // give PixelFormat::Set.
    x11::ServerInfo s;
    s.bitsPerPixel = static_cast<std::uint8_t>(bpp);
    s.scanlinePad = static_cast<std::uint8_t>(pad);
    s.redMask = r, s.greenMask = g, s.blueMask = b;
    // In the X setup 0 means least significant byte first and 1 most significant first.
    s.imageByteOrder = msbFirst ? 1 : 0;
    return s;
}

TEST(PixelFormat, RowsInEveryTrueColorLayoutTheServerMayHave) {
    // The first colour has three different channels, so swapped channels or bytes show up. Three
    // pixels also leave the narrower rows short of a 32-bit boundary.
    const std::uint32_t rgb[3] = {0x06B025, 0xF0F0F0, 0xFF0000};
    const struct {
        const char* what;
        x11::ServerInfo server;
        // The row with its padding. At 24 bits, three pixels take 9 bytes and the row 12; at 16
        // bits, 6 and 8. In 5-6-5, 0x06B025 keeps the top bits of each channel: red 0, green 0xB0
        // >> 2 = 44, blue 0x25 >> 3 = 4, so 44 << 5 | 4 = 0x0584, stored as 84 05.
        std::vector<std::uint8_t> row;
    } cases[] = {
        {"32 bits, least significant first", Format(32, 0xFF0000, 0xFF00, 0xFF, false),
         {0x25, 0xB0, 0x06, 0, 0xF0, 0xF0, 0xF0, 0, 0, 0, 0xFF, 0}},
        {"32 bits, most significant first", Format(32, 0xFF0000, 0xFF00, 0xFF, true),
         {0, 0x06, 0xB0, 0x25, 0, 0xF0, 0xF0, 0xF0, 0, 0xFF, 0, 0}},
        {"32 bits, blue on top", Format(32, 0xFF, 0xFF00, 0xFF0000, false),
         {0x06, 0xB0, 0x25, 0, 0xF0, 0xF0, 0xF0, 0, 0xFF, 0, 0, 0}},
        {"24 bits, padded to 32", Format(24, 0xFF0000, 0xFF00, 0xFF, false),
         {0x25, 0xB0, 0x06, 0xF0, 0xF0, 0xF0, 0, 0, 0xFF, 0, 0, 0}},
        {"16 bits, 5-6-5", Format(16, 0xF800, 0x07E0, 0x1F, false), {0x84, 0x05, 0x9E, 0xF7, 0x00, 0xF8, 0, 0}},
        {"15 bits in 16, most significant first", Format(16, 0x7C00, 0x03E0, 0x1F, true),
         {0x02, 0xC4, 0x7B, 0xDE, 0x7C, 0x00, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        x11::PixelFormat format;
        ASSERT_TRUE(format.Set(c.server));
        // Checked before converting, because Convert is given a buffer of exactly the expected
        // size.
        ASSERT_EQ(format.RowBytes(3), c.row.size());
        // Filled with 0xEE so that a byte Convert leaves alone is seen, padding included: the
        // expected rows have zeros there.
        std::vector<std::uint8_t> row(c.row.size(), 0xEE);
        format.Convert(rgb, 3, row.data());
        EXPECT_EQ(row, c.row);
    }
    x11::PixelFormat format;
    // 0xF0F000 has two runs of ones with a gap between them, so one shift and one width cannot
    // place a channel in it.
    EXPECT_FALSE(format.Set(Format(32, 0xF0F000, 0xFF00, 0xFF, false))) << "a mask in pieces";
    // The red mask needs bits 16 to 23, which a 16-bit pixel doesn't have.
    EXPECT_FALSE(format.Set(Format(16, 0xFF0000, 0xFF00, 0xFF, false))) << "masks wider than the pixel";
    EXPECT_FALSE(format.Set(Format(12, 0xF00, 0xF0, 0xF, false))) << "a pixel size no image has";
    // A red mask of 0 leaves the channel no bits at all.
    EXPECT_FALSE(format.Set(Format(32, 0, 0xFF00, 0xFF, false)));
}

// ---- core fonts as Xlib measures them ------------------------------------------------------

// A font's reply and table made by hand: one row from 0x20 to 0x7F, 'A'
// missing, widths of 5 except 'W' (9); the default character is '?'.
struct HandFont {
    std::vector<std::uint8_t> bytes;
    // Owns the memory the font is built in, and is kept beside the table so that it lives as long
    // as what was read from it.
    x11::XcbReply<x11::QueryFontReply> reply;
    x11::FontTable table;

    explicit HandFont(bool withTable = true, std::uint16_t defaultChar = '?') {
        // 0x60 is 96, one entry for each character from 0x20 to 0x7F. Without a table a font says
        // that its glyphs are all of one size, given by its bounds.
        const std::size_t count = withTable ? 0x60 : 0;
        const std::size_t size = sizeof(x11::QueryFontReply) + count * sizeof(x11::CharInfo);
        // From the C allocator, as libxcb's own replies are, since the reply object takes the
        // block over as it would one of those. The zeros also leave the row bytes at 0, which
        // makes this a font of one row, and the property count at 0.
        void* memory = std::calloc(1, size);
        auto* f = static_cast<x11::QueryFontReply*>(memory);
        f->response_type = 1;
        // Counted in 4-byte words after the first 32 bytes, as in every X reply. With the table
        // that is (60 + 96 * 12 - 32) / 4 = 295, without it 7. A wrong value here would make the
        // counts below look like lies.
        f->length = static_cast<std::uint32_t>((size - 32) / 4);
        f->min_char_or_byte2 = 0x20;
        f->max_char_or_byte2 = 0x7F;
        f->default_char = defaultChar;
        f->font_ascent = 9;
        f->font_descent = 2;
        f->min_bounds.character_width = 5;
        // Equal bounds are what make the font without a table fixed in width; with the table the
        // widest is 'W' at 9.
        f->max_bounds.character_width = withTable ? 9 : 5;
        f->char_infos_len = static_cast<std::uint32_t>(count);
        // The entries start right behind the fixed part only because there are no properties,
        // which would otherwise stand between.
        auto* chars = reinterpret_cast<x11::CharInfo*>(static_cast<std::uint8_t*>(memory) + sizeof(x11::QueryFontReply));
        for (std::size_t i = 0; i < count; ++i) {
            chars[i].character_width = static_cast<std::int16_t>(0x20 + i == 'W' ? 9 : 5);
            // Gives the entries more than a width. A character counts as missing only when its
            // metrics are all zero.
            chars[i].ascent = 7;
        }
        // After the loop, which would otherwise fill it again. 'A' is entry 0x21 of the table.
        if (withTable) chars['A' - 0x20] = x11::CharInfo{};
        reply.reset(memory);
        // An expectation and not an assertion, because a fatal gtest assertion returns from its
        // function and can't be used in a constructor.
        EXPECT_TRUE(x11::ReadFontTable(reply, table));
    }
};

TEST(CoreFontTable, GlyphsAndWidthsAsXlibGivesThem) {
    const HandFont font;
    EXPECT_TRUE(x11::HasGlyph(font.table, U'B'));
    EXPECT_FALSE(x11::HasGlyph(font.table, U'A')) << "all-zero metrics: missing";
    // One below the first character of the font.
    EXPECT_FALSE(x11::HasGlyph(font.table, U'\x1F'));
    // U+0141 has a high byte of 1, and the font has only row 0. Looking at the low byte 0x41 alone
    // would take it for 'A'.
    EXPECT_FALSE(x11::HasGlyph(font.table, U'\u0141'));
    // 5 for 'B' and 9 for 'W'.
    EXPECT_EQ(x11::TextWidth(font.table, U"BW", 2), 14);
    EXPECT_EQ(x11::TextWidth(font.table, U"A", 1), 5) << "a missing glyph takes the default's width";
    EXPECT_EQ(x11::TextWidth(font.table, U"\u0141", 1), 5) << "beyond one row: '?'";
    // 0x10 lies before the font's first character, so the default has no glyph either. The missing
    // 'A' then adds 0 and 'B' its 5.
    const HandFont noDefault(true, 0x10);
    EXPECT_EQ(x11::TextWidth(noDefault.table, U"AB", 2), 5) << "no default: nothing";
    const HandFont fixed(false);
    // Four times the width of 5 in the bounds.
    EXPECT_EQ(x11::TextWidth(fixed.table, U"AAAA", 4), 20);
    EXPECT_TRUE(x11::HasGlyph(fixed.table, U'A')) << "no table: every glyph in range";

    // Counts that don't fit the reply are refused.
    x11::XcbReply<x11::QueryFontReply> lying(std::calloc(1, sizeof(x11::QueryFontReply)));
    // 5000 entries of 12 bytes would be 60000 bytes, while the reply's length field, still 0,
    // speaks of none. Trusting the count would read far past the block.
    lying->char_infos_len = 5000;
    x11::FontTable table;
    EXPECT_FALSE(x11::ReadFontTable(lying, table));
    // Put back to 0 first, so that the property count is the only lie left for the second refusal.
    lying->char_infos_len = 0;
    lying->properties_len = 3;
    EXPECT_FALSE(x11::ReadFontTable(lying, table));
}

// The same widths as Xlib's XTextWidth16 for the server's real fonts.
TEST(CoreFontTable, WidthsAreXlibsOnTheServersFonts) {
    // A second client of the same server, through Xlib. Both sides ask for a font by the same name
    // and so measure the same font.
    kovtest::XClient x;
    ASSERT_TRUE(x.Ok()) << "no X display: run this under scripts/with-xvfb";
    const x11::Xcb* xcb = x11::LoadXcb();
    ASSERT_NE(xcb, nullptr);
    kov::Environment environment;
    ASSERT_TRUE(environment.Capture());
    x11::Connection connection;
    // Ten seconds at most, with no descriptor to stop it and no cut.
    ASSERT_EQ(connection.Open(*xcb, std::getenv("DISPLAY"), environment, kov::Within(10000, -1, nullptr)),
              ConnectResult::Connected);
    // Chosen to take different paths: plain ASCII, U+00E9, which fits in one byte, and U+0141,
    // which needs two and is beyond a font of one row.
    const char32_t text[] = U"Copying files \u00e9 \u0141 50 % (100/49)";
    // Without the terminating zero, which would otherwise be measured as a character.
    const std::size_t n = std::size(text) - 1;
    int checked = 0;
    for (const char* name : {"fixed", "-*-helvetica-medium-r-normal--11-*-*-*-p-*-iso8859-1",
                             "-*-helvetica-medium-r-normal--11-*-*-*-p-*-iso10646-1", "-misc-fixed-*-iso10646-1"}) {
        SCOPED_TRACE(name);
        XFontStruct* theirs = XLoadQueryFont(x.display(), name);
        // A server need not have each of these fonts, so an absent one is passed over. The count
        // at the end sees to it that at least one was compared.
        if (theirs == nullptr) continue;
        x11::PendingReply replies[2];
        const x11::XId id = xcb->xcb_generate_id(connection.get());
        // Asked as a checked request, so an error comes back with this cookie and not as an event
        // in the queue. The id is chosen by the client, which is why the query can be sent without
        // waiting for the font to open: the server takes requests in order.
        replies[0].cookie = xcb->xcb_open_font_checked(connection.get(), id, static_cast<std::uint16_t>(std::strlen(name)), name);
        replies[1].cookie = xcb->xcb_query_font(connection.get(), id);
        ASSERT_TRUE(connection.Await(replies, 2, kov::WaitBound{10000}));
        const x11::XcbReply<x11::QueryFontReply> ours = replies[1].Take<x11::QueryFontReply>();
        x11::FontTable table;
        ASSERT_TRUE(x11::ReadFontTable(ours, table));
        std::vector<XChar2b> chars;
        for (std::size_t i = 0; i < n; ++i) {
            char32_t c = text[i];
            // Xlib is handed the '?' that TextWidth is expected to fall back to by itself. In a
            // font of one row U+0141 becomes '?' and U+00E9 stays; in a font of several rows both
            // stay.
            if (c > 0xFFFF || (theirs->max_byte1 == 0 && c > 0xFF)) c = U'?';
            // High byte first, the row and then the column: U+0141 is 0x01, 0x41.
            chars.push_back({static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c & 0xFF)});
        }
        EXPECT_EQ(x11::TextWidth(table, text, n), XTextWidth16(theirs, chars.data(), static_cast<int>(n)));
        EXPECT_EQ(table.info->font_ascent, theirs->ascent);
        EXPECT_EQ(table.info->font_descent, theirs->descent);
        XFreeFont(x.display(), theirs);
        xcb->xcb_close_font(connection.get(), id);
        ++checked;
    }
    // Without this the test would pass on a server where none of the names could be loaded, having
    // compared nothing.
    EXPECT_GT(checked, 0) << "not even \"fixed\"";
}

// ---- the connection ---------------------------------------------------------------------------

int OpenDescriptors() {
    // Each open descriptor is an entry in this folder, and the names beginning with '.' are the
    // folder's own links. Reading it opens one more descriptor, which is listed too: with 0, 1 and
    // 2 open, four are counted and 3 returned. If it can't be opened the result is -1.
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n - 1;  // the directory's own
}

ConnectResult Connect(const std::string& display, int boundMs, int stop = -1, kov::ConnectionCut* cut = nullptr) {
    // Captured at each call, so a test that changes XAUTHORITY or HOME beforehand has the change
    // seen by the next connection.
    kov::Environment environment;
    EXPECT_TRUE(environment.Capture());
    // Local to the call: the connection is gone on return and only the result of opening it is
    // kept.
    x11::Connection connection;
    const x11::Xcb* xcb = x11::LoadXcb();
    if (xcb == nullptr) return ConnectResult::Failed;
    return connection.Open(*xcb, display.c_str(), environment, kov::Within(boundMs, stop, cut));
}

std::string FreeDisplay() {
    // Starts far above the numbers that real displays and test servers usually take.
    for (int n = 1500; n < 2000; ++n) {
        const std::string number = std::to_string(n);
        // Both have to be absent. A server may leave a lock without a socket or a socket without a
        // lock, and either marks the number as taken.
        if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0) {
            return ":" + number;
        }
    }
    return ":1999";
}

// Each server as the connection tells it apart, all at once: each case waits
// at most its bound.
TEST(XConnection, TellsTheServersApart) {
    const char* real = std::getenv("DISPLAY");
    ASSERT_NE(real, nullptr);
    using K = FakeXServer::Kind;
    const struct {
        // The fakes go wrong at different points of the exchange. Those that fall silent or dawdle
        // end as Stopped when the time is up; those that answer in full or close the socket give a
        // result of their own.
        K kind;
        ConnectResult expected;
    } fakes[] = {
        {K::Silent, ConnectResult::Stopped},
        {K::NeedsAuthorisation, ConnectResult::Refused},
        {K::FirstByteOnly, ConnectResult::Stopped},
        {K::TruncatedSetup, ConnectResult::Stopped},
        {K::FailedLongLength, ConnectResult::Refused},
        {K::AuthenticateLongLength, ConnectResult::Refused},
        {K::OtherByteOrder, ConnectResult::Garbled},
        {K::SlowSetup, ConnectResult::Stopped},
        {K::CloseAtConnect, ConnectResult::Dropped},
        {K::CloseMidSetup, ConnectResult::Garbled},
        {K::SilentAfterSetup, ConnectResult::Connected},
    };
    // Held here so that each fake goes on listening until the last result has been compared.
    std::vector<std::unique_ptr<FakeXServer>> servers;
    struct Case {
        std::string name;
        ConnectResult expected;
        // -1 stands for not finished, since ConnectResult's values are stored as their numbers.
        // Atomic because the connecting thread writes it while the main one watches; this also
        // makes a Case immovable, hence the pointers to them.
        std::atomic<int> got{-1};
    };
    std::vector<std::unique_ptr<Case>> cases;
    const auto add = [&](const std::string& name, ConnectResult expected) {
        cases.push_back(std::make_unique<Case>());
        cases.back()->name = name;
        cases.back()->expected = expected;
    };
    for (const auto& f : fakes) {
        servers.push_back(std::make_unique<FakeXServer>(f.kind, real));
        ASSERT_TRUE(servers.back()->Ok());
        add(servers.back()->Name(), f.expected);
    }
    // One more silent server, this time reachable by TCP as well, so the bound is seen to hold on
    // both kinds of socket.
    servers.push_back(std::make_unique<FakeXServer>(K::Silent, real, true));
    ASSERT_TRUE(servers.back()->Ok());
    const std::string tcp = "127.0.0.1:" + std::to_string(servers.back()->Number());
    add(tcp, ConnectResult::Stopped);
    add("tcp/" + tcp, ConnectResult::Stopped);
    add("unix/" + servers.back()->Name(), ConnectResult::Stopped);
    add(real, ConnectResult::Connected);
    add(std::string("unix/") + real, ConnectResult::Connected);
    // DISPLAY is taken to start with its colon: ":99" becomes "unix:99.0", which names the
    // transport and the screen together.
    add(std::string("unix") + real + ".0", ConnectResult::Connected);
    // The server answers properly, but screen 7 is not in its setup, so parsing fails and the
    // result is Garbled, not a refusal by the server.
    add(std::string(real) + ".7", ConnectResult::Garbled);  // no such screen
    add(FreeDisplay(), ConnectResult::NoServer);
    add("/some/launchd/socket:0", ConnectResult::NoDisplay);
    add("no-number:", ConnectResult::NoDisplay);
    {
        std::vector<std::unique_ptr<kovtest::TestThread>> threads;
        for (auto& c : cases) {
            // The thread takes a copy of the plain pointer. Capturing c by reference would leave
            // it with a loop variable that has moved on or gone.
            Case* one = c.get();
            threads.push_back(std::make_unique<kovtest::TestThread>(
                [one] { one->got = static_cast<int>(Connect(one->name, 1000)); }));
        }
        // The cases wait side by side, so the silent ones cost about a second together and not a
        // second each. The longer limit only keeps a connection that never ends from hanging the
        // test.
        kovtest::MustHappen("every connection's end", [&] {
            for (auto& c : cases) {
                if (c->got.load() < 0) return false;
            }
            return true;
        }, 30000);
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c->name);
        // Compared only after all have ended, so each failure is reported under its own display
        // name.
        EXPECT_EQ(c->got.load(), static_cast<int>(c->expected));
    }
}

TEST(XConnection, DeleteAndTheCutEndTheWaitAtOnce) {
    FakeXServer silent(FakeXServer::Kind::Silent);
    ASSERT_TRUE(silent.Ok());
    // A minute's bound: only the stop or the cut can end these within the watchdog.
    kov::WakeEvent deleting;
    std::atomic<int> got{-1};
    {
        kovtest::TestThread connecting([&] { got = static_cast<int>(Connect(silent.Name(), 60000, deleting.Descriptor())); });
        // Time for the thread to connect and be waiting for the setup, so that the signal arrives
        // in the middle of the wait.
        kovtest::SleepMs(100);
        deleting.Signal();
        kovtest::MustHappen("the stop's end of the wait", [&] { return got.load() >= 0; });
    }
    EXPECT_EQ(got.load(), static_cast<int>(ConnectResult::Stopped));

    kov::ConnectionCut cut;
    // Back to unfinished, or the second wait would be satisfied by the first one's result.
    got = -1;
    {
        // No stop descriptor this time, so only the cut can end it early.
        kovtest::TestThread connecting([&] { got = static_cast<int>(Connect(silent.Name(), 60000, -1, &cut)); });
        kovtest::SleepMs(100);
        cut.Cut();
        kovtest::MustHappen("the cut's end of the wait", [&] { return got.load() >= 0; });
    }
    EXPECT_EQ(got.load(), static_cast<int>(ConnectResult::Stopped));
    // The same cut object again: it stays cut, so a connection begun afterwards must end as
    // Stopped without using up its minute.
    EXPECT_EQ(Connect(silent.Name(), 60000, -1, &cut), ConnectResult::Stopped) << "after the cut, nothing connects";
}

// libxcb gets the server's socket under the number it was given, and has
// never waited on the server: nothing else of the handover stays open.
TEST(XConnection, LibxcbSpeaksOnTheServersSocketAndNothingIsLeftOver) {
    const char* real = std::getenv("DISPLAY");
    ASSERT_NE(real, nullptr);
    const x11::Xcb* xcb = x11::LoadXcb();
    ASSERT_NE(xcb, nullptr);
    kov::Environment environment;
    ASSERT_TRUE(environment.Capture());
    // Counted after libxcb is loaded and the environment read, so that whatever those steps keep
    // open isn't put down to the connection.
    const int before = OpenDescriptors();
    kov::ConnectionCut cut;
    {
        x11::Connection connection;
        // The cut is handed over on opening and stays tied to the connection, which is what the
        // last part of this test relies on.
        ASSERT_EQ(connection.Open(*xcb, real, environment, kov::Within(10000, -1, &cut)), ConnectResult::Connected);
        const int fd = connection.Descriptor();
        // Never one of the standard streams, which the program may read, write or close as its
        // own.
        EXPECT_GT(fd, 2);
        // Asked of the libxcb the test is linked with, through its own header, so the number is
        // libxcb's answer and not one the connection merely remembers.
        EXPECT_EQ(xcb_get_file_descriptor(reinterpret_cast<xcb_connection_t*>(connection.get())), fd);
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length), 0);
        const std::string number = std::string(real).substr(1);
        const std::string path = "/tmp/.X11-unix/X" + number;
        // An abstract socket's name begins with a zero byte, so reading it from the start would
        // give an empty string. The address was zeroed beforehand, which ends the name in either
        // case.
        const std::string name = peer.sun_path[0] == 0 ? std::string(peer.sun_path + 1) : std::string(peer.sun_path);
        EXPECT_EQ(name.substr(0, path.size()), path) << "the server's socket, abstract or not";
        EXPECT_EQ(OpenDescriptors(), before + 1) << "the connection's socket alone";
        // Without this flag a program started by the process would inherit the socket and keep the
        // connection to the server open.
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

        // A round trip on it.
        x11::PendingReply focus;
        // A small request that has a reply and changes nothing, so its answer shows that libxcb
        // both writes and reads on this socket.
        focus.cookie = xcb->xcb_get_input_focus(connection.get());
        ASSERT_TRUE(connection.Await(&focus, 1, kov::WaitBound{10000}));
        EXPECT_TRUE(focus.reply);

        // The cut reaches it: the connection is lost at its next read.
        cut.Cut();
        x11::PendingReply again;
        again.cookie = xcb->xcb_get_input_focus(connection.get());
        // The request can still be queued after the cut, but its reply can't arrive. The wait has
        // to fail at once and the connection to know it is lost, not sit out its ten seconds.
        EXPECT_FALSE(connection.Await(&again, 1, kov::WaitBound{10000}));
        EXPECT_TRUE(connection.Lost());
    }
    // The same count as before also after a cut, so a lost connection still gives its descriptor
    // back.
    EXPECT_EQ(OpenDescriptors(), before);
}

// An X error is an event of the library's connection alone: the host's
// Xlib handler, set before or after, sees none of it, and still its own.
std::atomic<Display*> g_hostDisplay{nullptr};
// Errors on the host's display and on others are counted apart. They are globals because Xlib's
// handler is a bare function with no argument for a caller's own data.
std::atomic<int> g_hostErrors{0}, g_foreignErrors{0};

// Xlib ignores the value returned. What matters is that it returns, since the default handler ends
// the process.
int HostHandler(Display* display, XErrorEvent*) {
    ++(display == g_hostDisplay.load() ? g_hostErrors : g_foreignErrors);
    return 0;
}

TEST(XConnection, AnXErrorIsAnEventOfItsOwnConnection) {
    kovtest::XClient x;
    ASSERT_TRUE(x.Ok());
    g_hostDisplay = x.display();
    g_hostErrors = g_foreignErrors = 0;
    // The handler holds for the whole process, not for one display, so an error of another Xlib
    // connection would come here too. The one before it is put back at the end.
    const XErrorHandler saved = XSetErrorHandler(&HostHandler);
    const x11::Xcb* xcb = x11::LoadXcb();
    ASSERT_NE(xcb, nullptr);
    kov::Environment environment;
    ASSERT_TRUE(environment.Capture());
    {
        x11::Connection connection;
        ASSERT_EQ(connection.Open(*xcb, std::getenv("DISPLAY"), environment, kov::Within(10000, -1, nullptr)),
                  ConnectResult::Connected);
        // An id that names no window. The request is an unchecked one without a reply, so its
        // error has nowhere to go but the event queue.
        xcb->xcb_destroy_window(connection.get(), 0x7FFFFFF);
        x11::PendingReply sync;
        // The server answers in order, so once this reply is in, the error of the request before
        // it has been read as well.
        sync.cookie = xcb->xcb_get_input_focus(connection.get());
        ASSERT_TRUE(connection.Await(&sync, 1, kov::WaitBound{10000}));
        // Looks only at what has already been read and doesn't touch the socket, so finding the
        // error here shows that the wait above queued it.
        x11::AnyEvent* event = xcb->xcb_poll_for_queued_event(connection.get());
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->response_type, x11::kError);
        EXPECT_EQ(reinterpret_cast<x11::GenericError*>(event)->error_code, 3) << "BadWindow";
        // libxcb hands out events as allocated memory that the caller has to free, errors
        // included.
        x11::FreeXcbMemory(event);
        // An X error is an answer about one request; the connection goes on.
        EXPECT_FALSE(connection.Lost());
        // The same mistake on the host's own connection, to show that its handler is still in
        // place and working.
        XDestroyWindow(x.display(), 0x7FFFFFF);
        // Xlib sends requests late and hears of errors later still. This waits for the server, so
        // the handler has run before the counts are read; False keeps the events in the queue.
        XSync(x.display(), False);
    }
    XSetErrorHandler(saved);
    EXPECT_EQ(g_foreignErrors.load(), 0) << "the host's handler had the library's error";
    EXPECT_EQ(g_hostErrors.load(), 1) << "the host's own error must still reach it";
}

// The cookie from the environment's Xauthority file, as the host had it.
TEST(XConnection, TheCookieComesFromXauthorityOrHome) {
    // mkdtemp writes the real name over the X's, so this must be an array that can be written to
    // and not a pointer to a literal.
    char folder[] = "/tmp/kovsys-xauth-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string good = std::string(folder) + "/good", home = std::string(folder) + "/.Xauthority",
                      wrong = std::string(folder) + "/wrong";
    // Sixteen characters, the 16 bytes that a MIT-MAGIC-COOKIE-1 has.
    const std::string cookie = "0123456789abcdef";
    // One byte less than the array is offered and the array is zeroed, so the name is terminated
    // even when gethostname cuts it short.
    char host[256] = {};
    // Local records carry the machine's name as their address, so the files have to be written
    // with the real one to be found.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    {
        kovtest::PrivateXvfb server("/usr/share/fonts/X11/misc/", cookie);
        ASSERT_TRUE(server.Ok());
        const std::string number = server.Name().substr(1);
        // Writes a file with a single record for this host and display; only the cookie differs
        // between the files. It returns nothing, which the assertion inside needs.
        const auto write = [&](const std::string& path, const std::string& data) {
            const std::string bytes = File({{x11::kFamilyLocal, host, number, x11::kMitMagicCookie, data}});
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        };
        write(good, cookie);
        write(home, cookie);
        // The record matches and the cookie has the right length, so it is found and sent, and the
        // refusal is the server's own.
        write(wrong, "fedcba9876543210");
        const std::string saved = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        // The rows with a bad XAUTHORITY have a good file in HOME. They are refused because a
        // variable that is set decides alone: a missing file or a folder in its place doesn't send
        // the search back to HOME.
        const struct {
            const char* what;
            const char* xauthority;  // null: unset
            std::string home;
            ConnectResult expected;
        } cases[] = {
            {"XAUTHORITY", good.c_str(), "/nonexistent", ConnectResult::Connected},
            {"HOME's file", nullptr, folder, ConnectResult::Connected},
            {"the wrong cookie", wrong.c_str(), folder, ConnectResult::Refused},
            {"no file", "/nonexistent/file", folder, ConnectResult::Refused},
            {"a folder in its place", folder, folder, ConnectResult::Refused},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.xauthority != nullptr) {
                // Changed for the whole process, so these cases run one after another, unlike the
                // connections made in threads above.
                setenv("XAUTHORITY", c.xauthority, 1);
            } else {
                // Removed and not set to an empty text, since it is the unset variable that sends
                // the search to HOME.
                unsetenv("XAUTHORITY");
            }
            // In the first case HOME leads nowhere, so the cookie can only have come from
            // XAUTHORITY.
            setenv("HOME", c.home.c_str(), 1);
            EXPECT_EQ(Connect(server.Name(), 5000), c.expected);
        }
        unsetenv("XAUTHORITY");
        setenv("HOME", saved.c_str(), 1);
    }
    // The files go first because rmdir removes only an empty folder.
    for (const std::string& f : {good, home, wrong}) unlink(f.c_str());
    rmdir(folder);
}

TEST(XcbLibrary, LoadsOnceAndALibraryThatIsNotThereFails) {
    ASSERT_NE(x11::LoadXcb(), nullptr);
    // The same pointer each time: callers share one table of functions, and nobody has to release
    // it.
    EXPECT_EQ(x11::LoadXcb(), x11::LoadXcb());
    x11::Xcb missing;
    // A library that can't be loaded is reported as false, so the caller can do without X where
    // libxcb isn't installed. The attempt fills a table of its own, apart from the shared one.
    EXPECT_FALSE(x11::LoadXcbFrom("libxcb-not-installed.so.1", missing));
}

}  // namespace
