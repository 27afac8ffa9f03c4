/*
 * Runs modal dialogs from binary templates without a Windows window system. RunModal reads the
 * template into a Window, links it into the g_windows registry, and Pump then serves it on the
 * calling thread until EndModal marks it ended. Calls on a handle look the window up under g_lock,
 * change its state or queue work, and signal its wake descriptor where the loop has to notice. A
 * message sent from another thread blocks its sender on g_sendDone until the loop or the teardown
 * answers. g_lock is given up around the dialog procedure, timer routines and surface painting, so
 * those can call back in.
 */
#include "platform/headless/WindowHost.h"

#include "platform/headless/HostLock.h"
#include "platform/WideLength.h"
#include "platform/headless/WakeDescriptor.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace kov::headless {

namespace {

// ---- owned wide text ---------------------------------------------------------

class Text {
public:
    // False (text unchanged) when the copy can't be allocated.
    bool Assign(const WCHAR* units, std::size_t length) noexcept {
        // One unit more than the length, for the terminator. The copy is complete before the old
        // buffer is released, so a failed allocation loses nothing and `units` may even point into
        // the present text.
        std::unique_ptr<WCHAR[]> copy(new (std::nothrow) WCHAR[length + 1]);
        if (!copy) return false;
        for (std::size_t i = 0; i < length; ++i) copy[i] = units[i];
        copy[length] = 0;
        units_ = std::move(copy);
        length_ = length;
        return true;
    }
    std::size_t length() const noexcept { return length_; }
    // A text that was never assigned has no buffer; the literal gives readers a terminated string,
    // so they need no null test.
    const WCHAR* data() const noexcept { return units_ ? units_.get() : u""; }
    bool Equals(const WCHAR* other) const noexcept {
        const WCHAR* mine = data();
        std::size_t i = 0;
        // Stops at the first difference, which keeps it from reading past the end of a shorter
        // `other`: with "abc" here and "ab" there, the terminator differs from 'c'. The check
        // after the loop rejects a longer one.
        for (; i < length_; ++i) {
            if (other[i] != mine[i]) return false;
        }
        return other[i] == 0;
    }
    std::u16string ToString() const { return std::u16string(data(), length_); }

private:
    std::unique_ptr<WCHAR[]> units_;
    std::size_t length_ = 0;
};

// Folds only A to Z, independent of any locale. A shorter text fails at its terminator; the length
// check at the end rejects a longer one, such as "Statics" against "Static", where i is 6 and the
// length 7.
bool SameAsciiNoCase(const Text& text, const char* ascii) noexcept {
    const WCHAR* units = text.data();
    std::size_t i = 0;
    for (; ascii[i] != 0; ++i) {
        WCHAR a = units[i];
        WCHAR b = static_cast<WCHAR>(static_cast<unsigned char>(ascii[i]));
        if (a >= u'A' && a <= u'Z') a = static_cast<WCHAR>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = static_cast<WCHAR>(b - u'A' + u'a');
        if (a != b) return false;
    }
    return i == text.length();
}

// ---- windows -------------------------------------------------------------------

struct Control {
    WORD id = 0;
    DWORD style = 0;
    DWORD extendedStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    Text className;
    Text text;
    // Set once from the class name in ReadItem; ServeControl answers the progress bar messages
    // with a position only for ProgressBar.
    ControlKind kind = ControlKind::Other;
    // Stays within low and high, since PBM_SETPOS clamps to them.
    int position = 0;
    int low = 0;  // the progress bar's default range
    int high = 100;
    bool changed = false;  // since the surface last had it
};

// Allocated by Window::Post and freed either by Pump, before it delivers the message, or by the
// window's destructor when the dialog ended first.
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Posted* next;
};

// Lives on the sender's stack; the sender waits until done is set.
struct SendRequest {
    int item;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
    bool done;
    SendRequest* next;
};

// At most one per id in a window. The list isn't sorted by time, so Pump scans it for the smallest
// dueNs, which is a MonotonicNs value.
struct Timer {
    UINT_PTR id;
    std::uint64_t periodNs;
    TIMERPROC routine;
    std::uint64_t dueNs;
    Timer* next;
};

// Owned by RunModal's unique_ptr; the registry only links it. Before it is registered, the
// creating thread can fill it without the lock.
struct Window {
    std::uintptr_t handle = 0;
    // The thread inside RunModal. SendItemMessage compares it with the caller to tell whether to
    // serve a message directly or to queue it.
    pthread_t thread{};
    DWORD style = 0;
    short cx = 0, cy = 0;
    WORD pointSize = 0;
    Text caption;
    Text typeface;
    std::unique_ptr<Control[]> controls;
    std::size_t controlCount = 0;
    std::unique_ptr<Surface> surface;
    bool controlsChanged = false;
    bool foregroundWanted = false;

    // Head and tail are null together in both queues. Whoever takes the last node must clear the
    // tail as well, or the next append would link to a node that is gone.
    Posted* postedHead = nullptr;
    Posted* postedTail = nullptr;
    SendRequest* sentHead = nullptr;
    SendRequest* sentTail = nullptr;
    Timer* timers = nullptr;
    // Pump tests this before each piece of work, so posted messages still queued when it is set
    // are never delivered.
    bool ended = false;
    INT_PTR result = 0;
    LONG_PTR userData = 0;  // DWLP_USER

    WakeDescriptor wake;  // the loop's wait: a message, a timer change or the end
    Window* next = nullptr;  // in the registry

    Window() noexcept = default;
    // Frees what the loop left over. Send requests are not touched here: they live on their
    // senders' stacks, and RunModal has answered them before the window is destroyed.
    ~Window() {
        while (postedHead != nullptr) {
            Posted* p = postedHead;
            postedHead = p->next;
            delete p;
        }
        while (timers != nullptr) {
            Timer* t = timers;
            timers = t->next;
            delete t;
        }
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND hwnd() const noexcept { return reinterpret_cast<HWND>(handle); }

    // The first control wins when ids repeat. Ids are stored as 16-bit unsigned values, so -1
    // doesn't find a control whose template id is 0xFFFF. The pointer is good for the window's
    // life, as the array is never resized.
    Control* FindControl(int id) noexcept {
        for (std::size_t i = 0; i < controlCount; ++i) {
            if (controls[i].id == id) return &controls[i];
        }
        return nullptr;
    }

    // Queues a posted message behind the others; false when there is no room.
    bool Post(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        // The caller holds g_lock. Post doesn't signal the wake: another thread has to do that
        // afterwards, while the loop's own thread looks at the queue again before it waits.
        auto* posted = new (std::nothrow) Posted{message, wParam, lParam, nullptr};
        if (posted == nullptr) return false;
        if (postedTail != nullptr) {
            postedTail->next = posted;
        } else {
            postedHead = posted;
        }
        postedTail = posted;
        return true;
    }
};

// Guards the registry and everything in every window.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
// Signalled whenever a send request is done; senders wait on it without a timeout.
pthread_cond_t g_sendDone = PTHREAD_COND_INITIALIZER;
Window* g_windows = nullptr;

// Under g_lock.
Window* FindWindow(HWND window) noexcept {
    return FindByHandle(g_windows, reinterpret_cast<std::uintptr_t>(window));
}

// Both flags are needed: ServeSurface looks at the controls only when the window's flag is set,
// then passes on just those marked. No wake is signalled, because this runs on the window's thread
// and the loop reaches ServeSurface before it next waits.
void MarkChanged(Window& window, Control& control) noexcept {
    control.changed = true;
    window.controlsChanged = true;
}

// A control's own handling of a message, on the window's thread; under g_lock.
LRESULT ServeControl(Window& window, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    // A caller can't tell a missing control from an empty text or a position of 0 by the result.
    Control* control = window.FindControl(item);
    if (control == nullptr) return 0;
    switch (message) {
    case WM_SETTEXT: {
        const WCHAR* text = lParam != 0 ? reinterpret_cast<const WCHAR*>(lParam) : u"";
        // Setting the same text again counts as success but marks nothing, so repeated updates
        // cause no repaint.
        if (control->text.Equals(text)) return TRUE;
        if (!control->text.Assign(text, WideLength(text))) return FALSE;
        MarkChanged(window, *control);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        // wParam is the buffer's size in units, terminator included. Refusing 0 here also keeps
        // wParam - 1 below from wrapping around. For "hello" and a size of 4, n becomes 3, "hel"
        // and a terminator are written, and 3 is returned.
        if (buffer == nullptr || wParam == 0) return 0;
        std::size_t n = control->text.length();
        if (n > wParam - 1) n = wParam - 1;
        const WCHAR* from = control->text.data();
        for (std::size_t i = 0; i < n; ++i) buffer[i] = from[i];
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(control->text.length());
    case PBM_SETPOS: {
        if (control->kind != ControlKind::ProgressBar) return 0;
        const int previous = control->position;
        // The position is an int in wParam's low bits.
        const auto wanted = static_cast<int>(static_cast<std::int32_t>(wParam & 0xFFFFFFFFu));
        // With the default range, 150 becomes 100 and -5 becomes 0. The comparison below uses the
        // clamped value, so asking for 150 when the bar is already at 100 causes no repaint.
        control->position = wanted < control->low ? control->low : wanted > control->high ? control->high : wanted;
        if (control->position != previous) MarkChanged(window, *control);
        return previous;
    }
    case PBM_GETPOS:
        return control->kind == ControlKind::ProgressBar ? control->position : 0;
    default:
        return 0;
    }
}

// ---- template reading -----------------------------------------------------------

// Reads 16-bit units from [start, start + kTemplateBytes) and fails rather
// than read past it.
class TemplateReader {
public:
    // The block must start on a 4-byte boundary, because AlignTo4 rounds the offset and not the
    // address; RunModal checks this before reading.
    explicit TemplateReader(const unsigned char* start) noexcept : start_(start) {}

    bool Word(WORD& out) noexcept {
        // A failed read leaves the position where it was. Every read goes through this check, so
        // the other readers need no bounds test of their own.
        if (at_ + 2 > kTemplateBytes) return false;
        std::memcpy(&out, start_ + at_, 2);
        at_ += 2;
        return true;
    }
    bool Dword(DWORD& out) noexcept {
        WORD low = 0, high = 0;
        if (!Word(low) || !Word(high)) return false;
        // The low word comes first: the units 0x0001 and 0xFFFF give 0xFFFF0001, the value
        // ReadTemplate refuses as a style.
        out = static_cast<DWORD>(low) | static_cast<DWORD>(high) << 16;
        return true;
    }
    bool Short(short& out) noexcept {
        WORD value = 0;
        if (!Word(value)) return false;
        out = static_cast<short>(value);
        return true;
    }
    // A zero-terminated string that must end inside the block.
    bool String(const WCHAR*& units, std::size_t& length) noexcept {
        const std::size_t begin = at_;
        WORD unit = 0;
        do {
            if (!Word(unit)) return false;
        } while (unit != 0);
        // Points into the template itself, so the caller copies it if it has to outlast the block.
        // The length leaves out the terminator: "OK" takes 6 bytes, and 6 / 2 - 1 is 2.
        units = reinterpret_cast<const WCHAR*>(start_ + begin);
        length = (at_ - begin) / 2 - 1;
        return true;
    }
    // Menu, class or title: nothing (0), 0xFFFF and an ordinal, or a string.
    enum class Name { None, Ordinal, String };
    bool NameOrOrdinal(Name& kind, WORD& ordinal, const WCHAR*& units, std::size_t& length) noexcept {
        // Only a string sets units and length, and only an ordinal sets ordinal. For the other
        // kinds they keep their earlier values, so callers must look at kind first.
        WORD first = 0;
        if (!Word(first)) return false;
        if (first == 0) {
            kind = Name::None;
            return true;
        }
        if (first == 0xFFFF) {
            kind = Name::Ordinal;
            return Word(ordinal);
        }
        // Steps back over the unit just read: it is the string's first character, and String has
        // to count it.
        at_ -= 2;
        kind = Name::String;
        return String(units, length);
    }
    bool Skip(std::size_t bytes) noexcept {
        // Compares with what is left instead of adding to the position, so a large count can't
        // overflow the sum.
        if (bytes > kTemplateBytes - at_) return false;
        at_ += bytes;
        return true;
    }
    // Items start on 4-byte boundaries; the template itself starts on one.
    void AlignTo4() noexcept { at_ = (at_ + 3) & ~static_cast<std::size_t>(3); }

private:
    const unsigned char* start_;
    std::size_t at_ = 0;
};

// The names let ReadItem treat a class given by ordinal and one given by name alike. Null for any
// other ordinal, which makes the whole template fail.
const char* PredefinedClass(WORD ordinal) noexcept {
    switch (ordinal) {
    case 0x0080: return "Button";
    case 0x0081: return "Edit";
    case 0x0082: return "Static";
    case 0x0083: return "ListBox";
    case 0x0084: return "ScrollBar";
    case 0x0085: return "ComboBox";
    default: return nullptr;
    }
}

bool AssignAscii(Text& text, const char* ascii) noexcept {
    WCHAR units[16];
    // Room for 15 characters; a longer name would be cut. The longest that PredefinedClass gives
    // is "ScrollBar", with 9. No terminator is needed here, as Assign adds its own.
    const std::size_t n = std::min<std::size_t>(std::strlen(ascii), 15);
    for (std::size_t i = 0; i < n; ++i) units[i] = static_cast<WCHAR>(static_cast<unsigned char>(ascii[i]));
    return text.Assign(units, n);
}

// Reads one item in the template's field order. On failure the control may be partly filled;
// RunModal then discards the whole window.
bool ReadItem(TemplateReader& in, Control& control) noexcept {
    // The item before may have ended halfway: offset 30 moves to 32, while 32 stays.
    in.AlignTo4();
    short x = 0, y = 0, cx = 0, cy = 0;
    if (!in.Dword(control.style) || !in.Dword(control.extendedStyle) || !in.Short(x) || !in.Short(y) ||
        !in.Short(cx) || !in.Short(cy) || !in.Word(control.id))
        return false;
    control.x = x;
    control.y = y;
    control.cx = cx;
    control.cy = cy;

    TemplateReader::Name kind{};
    WORD ordinal = 0;
    const WCHAR* units = nullptr;
    std::size_t length = 0;
    if (!in.NameOrOrdinal(kind, ordinal, units, length)) return false;
    if (kind == TemplateReader::Name::Ordinal) {
        const char* name = PredefinedClass(ordinal);
        if (name == nullptr || !AssignAscii(control.className, name)) return false;
    } else if (kind == TemplateReader::Name::String && length > 0) {
        if (!control.className.Assign(units, length)) return false;
    } else {
        return false;  // no class: nothing could be created
    }
    // Compared without regard to case, so "STATIC" as a string and the ordinal 0x0082 both give
    // Static. An unknown class is still accepted, as Other.
    control.kind = SameAsciiNoCase(control.className, "msctls_progress32") ? ControlKind::ProgressBar
                   : SameAsciiNoCase(control.className, "Static")            ? ControlKind::Static
                   : SameAsciiNoCase(control.className, "Edit")              ? ControlKind::Edit
                   : SameAsciiNoCase(control.className, "Button")            ? ControlKind::Button
                                                                             : ControlKind::Other;

    // A title that is a resource ordinal carries no text here.
    if (!in.NameOrOrdinal(kind, ordinal, units, length)) return false;
    if (kind == TemplateReader::Name::String && !control.text.Assign(units, length)) return false;

    // Creation data: its first unit is its size in bytes, that unit included.
    WORD size = 0;
    if (!in.Word(size)) return false;
    // Rounds the remaining bytes up to whole units: size 7 leaves 5 bytes and skips 6, size 6
    // skips 4. Keeping the offset even matters because String hands out WCHAR pointers into the
    // block. Sizes 0 to 2 have no data behind them.
    if (size > 2 && !in.Skip(static_cast<std::size_t>(size - 1) / 2 * 2)) return false;
    return true;
}

bool ReadTemplate(const void* dialogTemplate, Window& window) noexcept {
    TemplateReader in(static_cast<const unsigned char*>(dialogTemplate));
    DWORD style = 0, extendedStyle = 0;
    WORD count = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    if (!in.Dword(style) || !in.Dword(extendedStyle) || !in.Word(count) || !in.Short(x) || !in.Short(y) ||
        !in.Short(cx) || !in.Short(cy))
        return false;
    if (style == 0xFFFF0001u) return false;  // the extended form (version 1, signature 0xFFFF): not read here
    window.style = style;
    window.cx = cx;
    window.cy = cy;

    TemplateReader::Name kind{};
    WORD ordinal = 0;
    const WCHAR* units = nullptr;
    std::size_t length = 0;
    // The menu and the window class are read only to get past them; their values aren't kept.
    if (!in.NameOrOrdinal(kind, ordinal, units, length)) return false;  // menu
    if (!in.NameOrOrdinal(kind, ordinal, units, length)) return false;  // window class
    if (!in.String(units, length) || !window.caption.Assign(units, length)) return false;
    // The font fields are in the template only with this style bit. Reading them without it would
    // consume the start of the first item.
    if ((style & DS_SETFONT) != 0) {
        if (!in.Word(window.pointSize) || !in.String(units, length) || !window.typeface.Assign(units, length))
            return false;
    }

    if (count > 0) {
        // With no items the array stays null and controlCount 0, which the loops over controls
        // handle without a special case.
        window.controls.reset(new (std::nothrow) Control[count]);
        if (!window.controls) return false;
    }
    window.controlCount = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (!ReadItem(in, window.controls[i])) return false;
    }
    return true;
}

// ---- the modal loop ---------------------------------------------------------------

std::uint64_t MsToNs(std::uint64_t ms) noexcept { return ms * 1000000u; }

// The one lookup of every call on a window: under g_lock, `body(window, lock)`
// on the live window, or `failed` when the handle isn't one.
template <class Result, class Body>
Result WithWindow(HWND window, Result failed, Body&& body) {
    // Held for the whole of `body`, so the window can't be unlinked and destroyed under it. A body
    // that waits on a condition gives up the lock meanwhile and can't count on the window
    // afterwards.
    HostLock lock(g_lock);
    Window* w = FindWindow(window);
    if (w == nullptr) return failed;
    return body(*w, lock);
}

// The view borrows: its pointers lead into the window's texts and into `controls`, so both must
// outlive its use. When the array can't be allocated the view shows no controls, and the caller
// recognises that by `controls` still being null.
SurfaceWindow Describe(const Window& window, std::unique_ptr<SurfaceControl[]>& controls) noexcept {
    SurfaceWindow view{window.caption.data(), window.caption.length(), window.style, window.cx, window.cy,
                       window.pointSize, window.typeface.data(), window.typeface.length(), nullptr, 0};
    if (window.controlCount == 0) return view;
    controls.reset(new (std::nothrow) SurfaceControl[window.controlCount]);
    if (!controls) return view;
    for (std::size_t i = 0; i < window.controlCount; ++i) {
        const Control& c = window.controls[i];
        controls[i] = {c.id, c.kind, c.style, c.extendedStyle, c.x, c.y, c.cx, c.cy,
                       c.text.data(), c.text.length(), c.position};
    }
    view.controls = controls.get();
    view.controlCount = window.controlCount;
    return view;
}

// Hands the surface what changed and reads its input, on the window's thread;
// drawing and the window system's calls go without g_lock. True when it had
// a message, now queued as posted.
bool ServeSurface(Window& window, bool& readable, HostLock& lock) noexcept {
    Surface& surface = *window.surface;
    // The flags are copied and cleared while the lock is held. A request that arrives during the
    // painting sets them anew and is handled in the next round instead of being lost.
    const bool paint = window.controlsChanged;
    if (paint) {
        for (std::size_t i = 0; i < window.controlCount; ++i) {
            Control& c = window.controls[i];
            if (!c.changed) continue;
            // Controls are named by their index, which is the order Describe listed them in.
            surface.ControlChanged(i, c.text.data(), c.text.length(), c.position);
            c.changed = false;
        }
        window.controlsChanged = false;
    }
    const bool activate = window.foregroundWanted;
    window.foregroundWanted = false;

    lock.Unlock();
    if (paint) surface.Paint();
    if (activate) surface.Activate();
    SurfaceInput input{};
    const bool got = surface.NextInput(readable, input);
    // Cleared only when there was no input. After a message it is left set, so the next round can
    // read on without waiting for the descriptor first. Taking one message per call lets sent and
    // posted ones go before further input.
    if (!got) readable = false;
    lock.Relock();
    if (!got) return false;
    window.Post(input.message, input.wParam, input.lParam);  // dropped when full, as a full queue drops it
    return true;
}

// Waits for the wake descriptor, the surface's, or the deadline (0: none).
// Called with g_lock held, which it gives up meanwhile.
void Wait(Window& window, std::uint64_t deadlineNs, bool& readable, HostLock& lock) noexcept {
    // The second entry joins the wait only when there is a surface with a descriptor.
    pollfd fds[2] = {{window.wake.fd(), POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (window.surface) {
        fds[1].fd = window.surface->Descriptor();
        if (fds[1].fd >= 0) count = 2;
    }
    timespec timeout{};
    const timespec* until = nullptr;
    if (deadlineNs != 0) {
        const std::uint64_t now = MonotonicNs();
        // A deadline already past gives a zero timeout, so the poll returns at once; subtracting
        // it unsigned would wrap into a very long wait. Without a deadline `until` stays null and
        // the wait has no limit.
        timeout = AsTimespec(deadlineNs > now ? deadlineNs - now : 0);
        until = &timeout;
    }
    lock.Unlock();
    if (ppoll(fds, count, until, nullptr) > 0 && count == 2 && fds[1].revents != 0) readable = true;
    // Drained before the lock is taken again and the queues are looked at. A signal from before
    // this point belongs to a change the next round will see; a later one leaves the descriptor
    // readable and ends the next wait at once. Draining after the queues were checked could lose a
    // wake.
    window.wake.Drain();
    lock.Relock();
}

// Runs until EndDialog: sent messages first, then posted ones, then due timers,
// as a Windows thread's queue orders them; then the surface's share. Called
// with g_lock held.
void Pump(Window& window, DLGPROC procedure, HostLock& lock) noexcept {
    const HWND hwnd = window.hwnd();
    bool readable = false;  // the surface's descriptor, in the last wait
    for (;;) {
        if (window.ended) return;

        // Served entirely under g_lock. Once done is set and the lock released, the sender may
        // return and its request is gone, so nothing here may touch it after that.
        if (SendRequest* request = window.sentHead) {
            window.sentHead = request->next;
            if (window.sentHead == nullptr) window.sentTail = nullptr;
            request->result = ServeControl(window, request->item, request->message, request->wParam, request->lParam);
            request->done = true;
            // One condition serves the senders of all windows, so all are woken and each checks
            // its own request; waking a single one might pick the wrong sender.
            pthread_cond_broadcast(&g_sendDone);
            continue;
        }

        if (Posted* posted = window.postedHead) {
            window.postedHead = posted->next;
            if (window.postedHead == nullptr) window.postedTail = nullptr;
            // Copied and freed before the call, since the queue may change while the lock is open.
            // The lock must be open because the procedure may call functions here that take
            // g_lock, which isn't recursive.
            const Posted message = *posted;
            delete posted;
            lock.Unlock();
            procedure(hwnd, message.message, message.wParam, message.lParam);
            lock.Relock();
            continue;
        }

        // Found anew each round, as any call made since may have added, restarted or removed
        // timers. It also supplies the deadline for Wait below.
        Timer* earliest = nullptr;
        for (Timer* t = window.timers; t != nullptr; t = t->next) {
            if (earliest == nullptr || t->dueNs < earliest->dueNs) earliest = t;
        }
        const std::uint64_t now = MonotonicNs();
        // A timer of 100 ms due at 200 and served at 450 is next due at 550: one call, not three.
        if (earliest != nullptr && earliest->dueNs <= now) {
            // Missed periods are not made up, as with Windows' timers.
            earliest->dueNs = now + earliest->periodNs;
            // Copied while the lock is held, because the routine, or another thread, may kill this
            // timer once it is released.
            const UINT_PTR id = earliest->id;
            const TIMERPROC routine = earliest->routine;
            lock.Unlock();
            if (routine != nullptr) {
                routine(hwnd, WM_TIMER, id, static_cast<DWORD>(now / 1000000u));
            } else {
                procedure(hwnd, WM_TIMER, id, 0);
            }
            lock.Relock();
            continue;
        }

        // Reached only when nothing is queued and no timer is due. True means an input message was
        // just posted, so the loop goes round to deliver it before it would wait.
        if (window.surface && ServeSurface(window, readable, lock)) continue;
        // Anything that came while the surface had the lock has signalled the wake.
        Wait(window, earliest != nullptr ? earliest->dueNs : 0, readable, lock);
    }
}

}  // namespace

std::uintptr_t NewHandleValue() noexcept {
    // Multiples of 4 from 0x10000, like Windows' handles; never 0, never reused.
    static std::atomic<std::uintptr_t> next{0x10000};
    // Relaxed order is enough: the value only has to be unique, and g_lock publishes the window
    // that carries it.
    return next.fetch_add(4, std::memory_order_relaxed);
}

// Checks the structure's size and registers nothing; the classes asked for are not looked at.
BOOL InitCommonControls(const INITCOMMONCONTROLSEX* classes) noexcept {
    return classes != nullptr && classes->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

// Returns -1 when the dialog can't be set up, in which case the procedure is never called.
// Otherwise it blocks until the dialog has ended and returns the result given to EndModal.
INT_PTR RunModal(LPCDLGTEMPLATEW dialogTemplate, DLGPROC procedure, LPARAM initParam,
                 SurfaceFactory surfaces) noexcept {
    if (dialogTemplate == nullptr || procedure == nullptr) return -1;
    if (reinterpret_cast<std::uintptr_t>(dialogTemplate) % 4 != 0) return -1;
    std::unique_ptr<Window> window(new (std::nothrow) Window);
    if (!window || !window->wake.Valid()) return -1;
    if (!ReadTemplate(dialogTemplate, *window)) return -1;
    window->thread = pthread_self();
    if (surfaces != nullptr) {
        // Not registered yet: nobody else can see the window while it is described.
        std::unique_ptr<SurfaceControl[]> controls;
        const SurfaceWindow view = Describe(*window, controls);
        // Tells a failed allocation in Describe from a dialog that has no controls.
        if (window->controlCount != 0 && !controls) return -1;
        window->surface = surfaces(view);
        if (!window->surface) return -1;
    }

    HWND hwnd = nullptr;
    {
        // Registered before WM_INITDIALOG, so the procedure can already use the handle to set
        // texts, start timers or end the dialog.
        HostLock lock(g_lock);
        window->handle = NewHandleValue();
        window->next = g_windows;
        g_windows = window.get();
        hwnd = window->hwnd();
    }

    procedure(hwnd, WM_INITDIALOG, 0, initParam);
    HostLock lock(g_lock);
    // As with Windows, a dialog ended in WM_INITDIALOG is never shown.
    if (window->surface && !window->ended) {
        lock.Unlock();
        window->surface->Show();
        lock.Relock();
    }
    Pump(*window, procedure, lock);
    lock.Unlock();
    // The window is still registered, so calls on its handle work during WM_DESTROY. Messages sent
    // by other threads meanwhile are queued and answered below.
    procedure(hwnd, WM_DESTROY, 0, 0);
    lock.Relock();

    // Unlinking and answering happen under one hold of the lock. Otherwise a sender could queue a
    // request after the answers were given and wait forever.
    Unlink(g_windows, window.get());
    // Whoever still waits on this window gets 0; their requests are their own.
    for (SendRequest* request = window->sentHead; request != nullptr;) {
        SendRequest* next = request->next;
        request->result = 0;
        request->done = true;
        request = next;
    }
    window->sentHead = window->sentTail = nullptr;
    pthread_cond_broadcast(&g_sendDone);
    const INT_PTR result = window->result;
    lock.Unlock();
    window->surface.reset();  // off the screen before the modal call returns
    return result;
}

BOOL EndModal(HWND window, INT_PTR result) noexcept {
    // Only marks the end; Pump returns once the call it is making has come back. Works from any
    // thread, and a further call before the window goes replaces the result.
    return WithWindow(window, FALSE, [&](Window& w, HostLock&) {
        w.ended = true;
        w.result = result;
        w.wake.Signal();
        return TRUE;
    });
}

// True from just before WM_INITDIALOG until after WM_DESTROY has been handled.
BOOL IsWindow(HWND window) noexcept {
    return WithWindow(window, FALSE, [](Window&, HostLock&) { return TRUE; });
}

BOOL SetForeground(HWND window) noexcept {
    return WithWindow(window, FALSE, [](Window& w, HostLock&) {
        // Only a request: ServeSurface does the activating on the window's thread, so TRUE doesn't
        // mean the window is in front yet.
        w.foregroundWanted = true;
        w.wake.Signal();
        return TRUE;
    });
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine) noexcept {
    // 0 is the failure result, so it can't serve as a timer's id.
    if (id == 0) return 0;
    // Windows' bounds for a period.
    if (periodMs < 10) periodMs = 10;
    if (periodMs > 0x7FFFFFFF) periodMs = 0x7FFFFFFF;
    return WithWindow(window, UINT_PTR{0}, [&](Window& w, HostLock&) -> UINT_PTR {
        Timer* timer = w.timers;
        while (timer != nullptr && timer->id != id) timer = timer->next;
        if (timer == nullptr) {
            timer = new (std::nothrow) Timer{id, 0, nullptr, 0, w.timers};
            if (timer == nullptr) return 0;
            w.timers = timer;
        }
        // Setting an existing timer again restarts it with the new period.
        timer->periodNs = MsToNs(periodMs);
        timer->routine = routine;
        timer->dueNs = MonotonicNs() + timer->periodNs;
        // The loop may be waiting with a later deadline or none, and must work out a new one.
        w.wake.Signal();
        return id;
    });
}

BOOL KillTimer(HWND window, UINT_PTR id) noexcept {
    return WithWindow(window, FALSE, [&](Window& w, HostLock&) {
        // `at` points to the link that leads to the timer, so the first one is removed like any
        // other. The wake isn't signalled: at worst the loop wakes at the old deadline, finds
        // nothing due and waits again.
        for (Timer** at = &w.timers; *at != nullptr; at = &(*at)->next) {
            if ((*at)->id == id) {
                Timer* timer = *at;
                *at = timer->next;
                delete timer;
                return TRUE;
            }
        }
        return FALSE;
    });
}

LRESULT SendItemMessage(HWND window, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return WithWindow(window, LRESULT{0}, [&](Window& w, HostLock& lock) -> LRESULT {
        // On the window's own thread, queueing would wait for a loop that can't run until this
        // call returns. Such a message is served at once, ahead of any queued ones.
        if (pthread_equal(w.thread, pthread_self())) return ServeControl(w, item, message, wParam, lParam);

        SendRequest request{item, message, wParam, lParam, 0, false, nullptr};
        if (w.sentTail != nullptr) {
            w.sentTail->next = &request;
        } else {
            w.sentHead = &request;
        }
        w.sentTail = &request;
        w.wake.Signal();
        // The window's loop, or its destruction, completes the request; w may be
        // gone by then and is not looked at again.
        while (!request.done) pthread_cond_wait(&g_sendDone, lock.get());
        return request.result;
    });
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return WithWindow(window, FALSE, [&](Window& w, HostLock&) {
        // TRUE means queued, not handled: the message is dropped if the dialog ends before its
        // turn.
        if (!w.Post(message, wParam, lParam)) return FALSE;
        w.wake.Signal();
        return TRUE;
    });
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) noexcept {
    if (index != DWLP_USER) return 0;
    // Returns the previous value; 0 may also mean an unknown index or a window that isn't live.
    return WithWindow(window, LONG_PTR{0}, [&](Window& w, HostLock&) { return std::exchange(w.userData, value); });
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) noexcept {
    if (index != DWLP_USER) return 0;
    return WithWindow(window, LONG_PTR{0}, [](Window& w, HostLock&) { return w.userData; });
}

// ---- inspection -------------------------------------------------------------------

HWND FindWindowByCaption(const WCHAR* caption) noexcept {
    if (caption == nullptr) return nullptr;
    HostLock lock(g_lock);
    // The registry holds the newest first; the oldest match is the one wanted.
    HWND found = nullptr;
    for (Window* w = g_windows; w != nullptr; w = w->next) {
        if (w->caption.Equals(caption)) found = w->hwnd();
    }
    return found;
}

std::vector<HWND> LiveWindows() {
    std::vector<HWND> windows;
    HostLock lock(g_lock);
    // Inserting at the front turns the registry's order round, so the oldest window comes first.
    // The handles may stop being live as soon as the lock is released.
    for (Window* w = g_windows; w != nullptr; w = w->next) windows.insert(windows.begin(), w->hwnd());
    return windows;
}

namespace {

// Copies the texts instead of pointing to them, so the result can be read after g_lock is
// released.
ControlState Snapshot(const Control& control) {
    ControlState state;
    state.id = control.id;
    state.className = control.className.ToString();
    state.text = control.text.ToString();
    state.style = control.style;
    state.extendedStyle = control.extendedStyle;
    state.isProgressBar = control.kind == ControlKind::ProgressBar;
    state.position = control.position;
    state.x = control.x;
    state.y = control.y;
    state.cx = control.cx;
    state.cy = control.cy;
    return state;
}

}  // namespace

bool ReadWindow(HWND window, WindowState& out) {
    return WithWindow(window, false, [&](Window& w, HostLock&) {
        WindowState state;
        state.caption = w.caption.ToString();
        state.style = w.style;
        state.cx = w.cx;
        state.cy = w.cy;
        state.pointSize = w.pointSize;
        state.typeface = w.typeface.ToString();
        for (std::size_t i = 0; i < w.controlCount; ++i) state.controls.push_back(Snapshot(w.controls[i]));
        // Filled in only when complete, so `out` is unchanged when the handle isn't live or a copy
        // throws.
        out = std::move(state);
        return true;
    });
}

bool ReadControl(HWND window, int id, ControlState& out) {
    return WithWindow(window, false, [&](Window& w, HostLock&) {
        const Control* control = w.FindControl(id);
        // False both for a missing control and for a window that isn't live; `out` is then
        // untouched.
        if (control == nullptr) return false;
        out = Snapshot(*control);
        return true;
    });
}

}  // namespace kov::headless
