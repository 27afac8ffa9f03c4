// SPDX-License-Identifier: MIT
#include "platform/wayland/WaylandSurface.h"

#include "platform/ConnectionCut.h"
#include "platform/Utf8.h"
#include "platform/WindowContext.h"
#include "platform/atspi/Accessibility.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/ProgramName.h"
#include "platform/linux/StreamSocket.h"
#include "platform/paint/Painter.h"
#include "platform/paint/PixelCanvas.h"
#include "platform/paint/TextFace.h"
#include "platform/posix/LowDescriptors.h"
#include "platform/posix/UniqueDescriptor.h"
#include "platform/wayland/CompositorSocket.h"
#include "platform/wayland/Keymap.h"
#include "platform/wayland/Protocols.h"
#include "platform/wayland/WaylandApi.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

namespace kov::wayland {

using dialoghost::Surface;
using dialoghost::SurfaceControl;
using dialoghost::SurfaceInput;
using dialoghost::SurfaceWindow;
using paint::Canvas;
using paint::Colour;
using paint::kDefaultDpi;
using paint::Layout;
using paint::MulDiv;
using paint::Offset;
using paint::Picture;
using paint::PixelCanvas;
using paint::TextFace;

namespace {

// Runs a dialog's window as a Wayland client, from the connection to the drawn pixels. Open
// connects, binds the globals and lays the template out; Show makes the surface and commits it
// without a buffer; the first configure then lets Present commit pixels. Events come through
// Dispatch to Event, which queues input, marks changes or presents. Drawing goes to one canvas and
// is copied to one of two shared buffers that the compositor isn't holding. Once lost_ is set, no
// more requests are made and NextInput asks for a close once.
std::atomic<CommitWatcher> g_watcher{nullptr};

// The compositor's first answers, as long as an X server's may take.
constexpr int kConnectBoundMs = 1500;
constexpr std::uint32_t kFormatArgb8888 = 0, kFormatXrgb8888 = 1;
// The pointer's arrow over the window, in pixels at scale 1.
constexpr int kCursorSize = 16;
constexpr std::uint32_t kDecorationServerSide = 2;
constexpr std::uint32_t kToplevelActivated = 4;
constexpr std::uint32_t kSeatPointer = 1, kSeatKeyboard = 2;
constexpr std::uint32_t kButtonLeft = 0x110;
constexpr std::uint32_t kKeymapXkbV1 = 1;
// A map longer than this, 4194304 bytes, isn't read, and the evdev codes stay in force.
constexpr std::size_t kMostKeymapBytes = 4u << 20;
// With every slot taken, a further output isn't bound, so its scale doesn't count in Scale120.
constexpr int kMostOutputs = 8;
constexpr int kMostInputs = 8;
// The own title bar: the caption's line with this much room above and below,
// and a frame around the window, in pixels at 96 dots per inch.
constexpr int kTitlePadding = 5;
constexpr int kFrameWidth = 1;

// What a proxy is, kept as its user data so that one dispatcher can serve them all. The numbers
// start at 1, so a null user data matches no kind. Kinds without a case in Event have their events
// ignored.
enum class Kind : std::uintptr_t {
    Display = 1,
    Registry,
    Sync,
    Compositor,
    Shm,
    WmBase,
    Output,
    Seat,
    Pointer,
    Keyboard,
    Surface,
    XdgSurface,
    Toplevel,
    Decoration,
    FractionalScale,
    Frame,
    Buffer,
    Other,
};

// Right and bottom are exclusive, so a rectangle of no width or height is empty, and the default
// one is.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const noexcept { return right <= left || bottom <= top; }
    // Grows to the smallest rectangle around both, the gap between them included: {0, 0, 10, 10}
    // with {20, 5, 30, 8} added becomes {0, 0, 30, 10}. An empty rectangle must not stretch the
    // result towards its corner, so it is dropped, or replaced when it is this one.
    void Add(const Rect& r) noexcept {
        if (r.Empty()) return;
        if (Empty()) {
            *this = r;
            return;
        }
        if (r.left < left) left = r.left;
        if (r.top < top) top = r.top;
        if (r.right > right) right = r.right;
        if (r.bottom > bottom) bottom = r.bottom;
    }
};

struct Output {
    Proxy* proxy = nullptr;
    // The registry's number for the output; a removal names the output by this and not by its
    // proxy.
    std::uint32_t name = 0;
    int scale = 1;
    bool entered = false;
};

// One shared-memory buffer: the whole window's pixels, held by the compositor
// from attach until it releases it.
struct Buffer {
    Proxy* proxy = nullptr;
    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    // Set when the buffer is committed and cleared by its release event. Present doesn't write
    // into the pixels in between, as the compositor may still be reading them.
    bool busy = false;
    Rect stale;  // what changed since this buffer was last filled
};

// A copy of a control's text in the template's units, for laying out again.
struct Units {
    std::unique_ptr<WCHAR[]> text;
    std::size_t length = 0;
    // The copy is complete before the old text is let go, so a failed allocation leaves text and
    // length as they were. With n zero, from isn't read, and the result is a lone terminator.
    bool Set(const WCHAR* from, std::size_t n) noexcept {
        std::unique_ptr<WCHAR[]> copy(new (std::nothrow) WCHAR[n + 1]);
        if (!copy) return false;
        if (n != 0) std::memcpy(copy.get(), from, n * sizeof(WCHAR));
        copy[n] = 0;
        text = std::move(copy);
        length = n;
        return true;
    }
};

// The dispatcher of each proxy holds this object's address, so the object has to stay in place
// until the destructor has destroyed the proxies. Every request goes through Make or Send, which
// do nothing once the connection is lost; that is why few callers look at the connection
// themselves.
class WaylandWindow final : public Surface {
public:
    explicit WaylandWindow(const Wayland& wayland) noexcept : w_(wayland) {}
    ~WaylandWindow() override;

    bool Open(const SurfaceWindow& window, const Environment& environment, ConnectionCut* cut) noexcept;

    void Show() noexcept override;
    void Activate() noexcept override {}  // a Wayland client can't raise itself
    void ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept override;
    void Paint() noexcept override;
    int Descriptor() const noexcept override;
    bool NextInput(bool readable, SurfaceInput& input) noexcept override;

    void Event(Kind kind, Proxy* proxy, std::uint32_t opcode, const Argument* a) noexcept;

private:
    // Requests.
    Proxy* Make(Proxy* on, std::uint32_t opcode, const Interface* made, std::uint32_t version, Kind kind,
                Argument* arguments) noexcept;
    void Send(Proxy* on, std::uint32_t opcode, Argument* arguments = nullptr) noexcept;
    void Destroy(Proxy*& proxy, std::uint32_t destructor, bool sendsDestructor = true) noexcept;
    Proxy* Bind(std::uint32_t name, const Interface* interface, std::uint32_t offered, std::uint32_t most,
                Kind kind) noexcept;

    bool Live() const noexcept { return display_ != nullptr && !lost_; }
    bool Check() noexcept;
    void Flush() noexcept;
    void Pump(bool readable) noexcept;
    bool WaitUntil(const bool& done, const WaitLimits& limits) noexcept;
    bool Roundtrip(const WaitLimits& limits) noexcept;
    void Queue(UINT message, WPARAM wParam) noexcept;
    void ReadKeys(std::uint32_t format, int fd, std::uint32_t size) noexcept;

    // Layout and pixels.
    int Scale120() const noexcept;
    bool LayOutAt(int scale120) noexcept;
    void PlaceInTree() noexcept;
    bool MakeBuffers() noexcept;
    void FreeBuffers() noexcept;
    void DrawAll() noexcept;
    void DrawFrame() noexcept;
    void Damage(const Rect& r) noexcept;
    void Present() noexcept;
    void ApplyScale() noexcept;
    void ApplySize() noexcept;
    void SetCursor(std::uint32_t serial) noexcept;
    void FreeCursor() noexcept;

    const Wayland& w_;
    StreamSocket own_;  // the compositor's socket, in the cut; libwayland has a copy
    UniqueDescriptor epoll_;
    ConnectionCut* cut_ = nullptr;
    atspi::Accessibility accessibility_;  // after epoll_: it waits on it
    std::unique_ptr<char[]> sessionBus_;

    Display* display_ = nullptr;
    // Goes from false to true and never back. It covers a connection error and also buffers that
    // couldn't be made, since the window can't go on showing itself after either.
    bool lost_ = false;
    // Whether the epoll set watches the socket for writing at present. It changes only when
    // epoll_ctl has succeeded, so a failed change is tried again at the next Flush.
    bool watchingWrites_ = false;
    Proxy* registry_ = nullptr;
    Proxy* sync_ = nullptr;
    bool synced_ = false;
    Proxy* compositor_ = nullptr;
    Proxy* shm_ = nullptr;
    Proxy* wmBase_ = nullptr;
    Proxy* decorationManager_ = nullptr;
    Proxy* viewporter_ = nullptr;
    Proxy* fractionalManager_ = nullptr;
    Proxy* wmDialog_ = nullptr;
    Proxy* seat_ = nullptr;
    Proxy* pointer_ = nullptr;
    Proxy* keyboard_ = nullptr;
    DialogKeys keys_ = DialogKeys::Evdev();
    Output outputs_[kMostOutputs];

    Proxy* surface_ = nullptr;
    Proxy* xdgSurface_ = nullptr;
    Proxy* toplevel_ = nullptr;
    Proxy* decoration_ = nullptr;
    Proxy* viewport_ = nullptr;
    Proxy* fractional_ = nullptr;
    Proxy* dialog_ = nullptr;
    Proxy* frame_ = nullptr;  // the frame callback of the last commit
    Proxy* cursorSurface_ = nullptr;
    Proxy* cursorBuffer_ = nullptr;
    void* cursorPixels_ = nullptr;
    std::size_t cursorBytes_ = 0;
    int cursorScale_ = 0;

    // The template, kept for laying out again at another scale.
    SurfaceWindow window_{};
    Units caption_;
    std::unique_ptr<SurfaceControl[]> controls_;
    std::unique_ptr<Units[]> texts_;
    std::unique_ptr<char32_t[]> allText_;  // for the faces: what they must draw
    std::size_t allTextLength_ = 0;
    std::unique_ptr<char32_t[]> title_;
    std::size_t titleLength_ = 0;
    char appId_[256] = {};

    std::unique_ptr<TextFace> face96_;  // what the layout is measured in
    std::unique_ptr<TextFace> face_;    // what it is drawn in, at the scale
    std::unique_ptr<PixelCanvas> canvas_;
    Layout layout_;
    // The scale canvas_ and layout_ were made at, in 120ths; zero until the first layout has
    // succeeded.
    int drawnScale120_ = 0;
    // The compositor's preferred scale in 120ths, or zero while it has named none that can be
    // used.
    int fractional120_ = 0;
    // Whether the frame is wanted. titleHeight_ tells whether the present layout has one, and
    // ApplyScale compares the two to see if a new layout is due.
    bool ownFrame_ = true;
    int contentLeft_ = 0, contentTop_ = 0, titleHeight_ = 0, frameWidth_ = 0;
    int width_ = 0, height_ = 0;  // the buffer's pixels
    int logicalWidth_ = 0, logicalHeight_ = 0;
    int bufferScale_ = 1;
    Buffer buffers_[2];
    // What has changed on the canvas since the last commit, in buffer pixels and clipped to the
    // window.
    Rect damage_;
    bool damaged_ = false;

    bool shown_ = false;
    bool configured_ = false;
    // The state from the last toplevel configure. It becomes active_ only when the xdg_surface
    // configure that ends the sequence arrives.
    bool pendingActive_ = false;
    bool active_ = false;
    // Asks for ApplyScale later, after a batch of events or at a configure, so that several
    // changes lead to one new layout.
    bool scaleChanged_ = false;
    bool closeSent_ = false;
    SurfaceInput inputs_[kMostInputs] = {};
    int inputCount_ = 0;
};

// The implementation pointer is the window that Make registered; it is const only for the
// library's signature, so the cast gives back what was passed in. The proxy's user data is the
// Kind number and not a pointer to anything.
int Dispatch(const void* implementation, void* target, std::uint32_t opcode, const Message*, Argument* arguments) {
    auto* window = const_cast<WaylandWindow*>(static_cast<const WaylandWindow*>(implementation));
    const Wayland* w = LoadWayland();
    auto* proxy = static_cast<Proxy*>(target);
    const auto kind = static_cast<Kind>(reinterpret_cast<std::uintptr_t>(w->wl_proxy_get_user_data(proxy)));
    window->Event(kind, proxy, opcode, arguments);
    return 0;
}

// ---- requests -----------------------------------------------------------------------

Proxy* WaylandWindow::Make(Proxy* on, std::uint32_t opcode, const Interface* made, std::uint32_t version, Kind kind,
                           Argument* arguments) noexcept {
    // A null parent gives a null child, so a chain of requests can be checked at its end: Show
    // makes the toplevel from xdgSurface_ and tests only the toplevel.
    if (on == nullptr || lost_) return nullptr;
    Argument none[1] = {};
    // The library numbers the new object and fills in the new_id argument itself, which is why
    // callers leave a zero there.
    Proxy* p = w_.wl_proxy_marshal_array_constructor_versioned(on, opcode, arguments != nullptr ? arguments : none,
                                                                made, version);
    if (p == nullptr) return nullptr;
    // Attached before anything else is dispatched, so the object's first event already finds its
    // window and kind.
    w_.wl_proxy_add_dispatcher(p, &Dispatch, this, reinterpret_cast<void*>(static_cast<std::uintptr_t>(kind)));
    return p;
}

// Ignores a null proxy, so requests to optional objects need no test at the call. The null
// interface tells the library that this request creates no object.
void WaylandWindow::Send(Proxy* on, std::uint32_t opcode, Argument* arguments) noexcept {
    if (on == nullptr || lost_) return;
    Argument none[1] = {};
    w_.wl_proxy_marshal_array_constructor_versioned(on, opcode, arguments != nullptr ? arguments : none, nullptr, 0);
}

// The destructor request has to go out while the proxy still exists, so it comes first. After a
// loss Send does nothing, yet the local proxy is still freed. The pointer is cleared through the
// reference, so a second call has no effect. Callers pass false for sendsDestructor when the
// object has no destructor request or its version is too old for it.
void WaylandWindow::Destroy(Proxy*& proxy, std::uint32_t destructor, bool sendsDestructor) noexcept {
    if (proxy == nullptr) return;
    if (sendsDestructor) Send(proxy, destructor);
    w_.wl_proxy_destroy(proxy);
    proxy = nullptr;
}

Proxy* WaylandWindow::Bind(std::uint32_t name, const Interface* interface, std::uint32_t offered, std::uint32_t most,
                           Kind kind) noexcept {
    // Never past what the compositor offers, what we speak, or what the table knows.
    std::uint32_t version = offered < most ? offered : most;
    // With 6 offered, 4 the most asked for and a table that knows 5, the version is 4; with a
    // table that knows 3 it is 3.
    if (version > static_cast<std::uint32_t>(interface->version)) version = static_cast<std::uint32_t>(interface->version);
    if (version == 0) return nullptr;
    Argument a[4];
    // A bind's new object has no fixed type in the protocol, so the interface's name and version
    // travel ahead of its id: four arguments on the wire.
    a[0].u = name;
    a[1].s = interface->name;
    a[2].u = version;
    a[3].n = 0;
    return Make(registry_, kRegistryBind, interface, version, kind, a);
}

// ---- the connection -----------------------------------------------------------------

bool WaylandWindow::Check() noexcept {
    if (display_ != nullptr && !lost_ && w_.wl_display_get_error(display_) != 0) lost_ = true;
    return !lost_;
}

void WaylandWindow::Flush() noexcept {
    if (!Check()) return;
    // errno is read directly after the flush, before another call can change it. EAGAIN only means
    // a full socket; other failures are left to the Check below.
    const bool blocked = w_.wl_display_flush(display_) < 0 && errno == EAGAIN;
    Check();
    // The rest goes out once the socket takes more: the loop waits for that too.
    if (blocked != watchingWrites_ && epoll_.valid()) {
        epoll_event e{};
        e.events = EPOLLIN | (blocked ? EPOLLOUT : 0u);
        e.data.fd = own_.get();
        if (epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, own_.get(), &e) == 0) watchingWrites_ = blocked;
    }
}

// Reads what has come (never waiting: the socket doesn't block), runs the
// events, and sends what they asked for.
void WaylandWindow::Pump(bool readable) noexcept {
    if (!Check()) return;
    // prepare_read refuses while events are still queued, so those are dispatched until it agrees.
    // After that a read is announced and must be ended by exactly one of read_events or
    // cancel_read, even when there is nothing to read.
    while (w_.wl_display_prepare_read(display_) != 0) {
        if (w_.wl_display_dispatch_pending(display_) < 0) return void(Check());
    }
    if (readable) {
        w_.wl_display_read_events(display_);
    } else {
        w_.wl_display_cancel_read(display_);
    }
    if (Check()) w_.wl_display_dispatch_pending(display_);
    // Done after the whole batch, so outputs that report their scales together cause one new
    // layout.
    if (Check() && scaleChanged_) ApplyScale();
    Flush();
}

// Runs the connection until an event handler sets the flag behind done, which is a reference for
// that reason. It gives up on a lost connection, the deadline, the stop descriptor or the cut. It
// is used while opening, before the window's own loop serves the socket.
bool WaylandWindow::WaitUntil(const bool& done, const WaitLimits& limits) noexcept {
    while (!done && Check()) {
        Flush();
        // Writing is waited for only while an earlier flush was blocked; a socket with room would
        // otherwise end every poll at once.
        pollfd p[2] = {{own_.get(), static_cast<short>(POLLIN | (watchingWrites_ ? POLLOUT : 0)), 0},
                       {limits.stop, POLLIN, 0}};
        const int left = MillisecondsUntil(limits.deadlineNs);
        const int ready = poll(p, limits.stop >= 0 ? 2 : 1, left);
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && p[1].revents != 0) return false;  // Delete has come: no window is wanted now
        Pump(ready > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0);
        // Tested after the pump, so an answer that is already there at the deadline still counts.
        if (!done && left == 0) return false;
        if (cut_ != nullptr && cut_->IsCut()) return false;
    }
    return done && Check();
}

// The compositor handles requests in order, so once this callback is done, the events caused by
// earlier requests have been dispatched too. Open relies on that twice: for the list of globals,
// then for the first events of the objects bound from it.
bool WaylandWindow::Roundtrip(const WaitLimits& limits) noexcept {
    synced_ = false;
    Argument a[1];
    a[0].n = 0;
    sync_ = Make(reinterpret_cast<Proxy*>(display_), kDisplaySync, w_.callback, 1, Kind::Sync, a);
    if (sync_ == nullptr) return false;
    return WaitUntil(synced_, limits);
}

// Keeps inputs in order until NextInput takes them. When eight are waiting, a further one is
// dropped.
void WaylandWindow::Queue(UINT message, WPARAM wParam) noexcept {
    if (inputCount_ < kMostInputs) inputs_[inputCount_++] = {message, wParam, 0};
}

// The keyboard's map, for which keys are Enter and Escape; without one that
// names them, their evdev codes.
void WaylandWindow::ReadKeys(std::uint32_t format, int fd, std::uint32_t size) noexcept {
    // Takes the descriptor over before any test, so each return below closes it.
    UniqueDescriptor owned(fd);
    // Set first, so every early return leaves usable keys instead of those of an older map.
    keys_ = DialogKeys::Evdev();
    // Read, not mapped: a file the compositor shortens would be a SIGBUS in a
    // mapping. A regular file only, which a read never waits on.
    struct stat st {};
    if (format != kKeymapXkbV1 || !owned.valid() || fstat(owned.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // The smaller of the stated size and the file's: with 5000 stated and a file of 4000 bytes,
    // 4000 are read.
    std::size_t length = size < static_cast<std::uint64_t>(st.st_size) ? size : static_cast<std::size_t>(st.st_size);
    if (length == 0 || length > kMostKeymapBytes) return;
    std::unique_ptr<char[]> text(new (std::nothrow) char[length]);
    if (!text) return;
    std::size_t got = 0;
    while (got < length) {
        // pread takes its own offset and leaves the file position alone, which matters as
        // descriptors that were passed on share one position. Short reads continue where they
        // stopped, an interrupted one is repeated, and the end of the file or an error ends the
        // loop.
        const ssize_t n = pread(owned.get(), text.get() + got, length - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Passes on the bytes really read, which are fewer than length if the file became shorter
    // meanwhile.
    ReadKeymap(text.get(), got, keys_);
}

// ---- events -------------------------------------------------------------------------

void WaylandWindow::Event(Kind kind, Proxy* proxy, std::uint32_t opcode, const Argument* a) noexcept {
    switch (kind) {
    case Kind::Sync:
        // Only the callback Roundtrip is waiting for counts. A callback is used up by its done
        // event, so the proxy is destroyed here without a request.
        if (opcode == kCallbackDone && proxy == sync_) {
            w_.wl_proxy_destroy(sync_);
            sync_ = nullptr;
            synced_ = true;
        }
        return;
    case Kind::Registry:
        if (opcode == kRegistryGlobal) {
            const std::uint32_t name = a[0].u, version = a[2].u;
            const char* interface = a[1].s != nullptr ? a[1].s : "";
            const auto is = [&](const Interface* i) { return std::strcmp(interface, i->name) == 0; };
            // The first global of each kind is taken and later ones are passed over; outputs are
            // the exception, since a window can be on several.
            if (is(w_.compositor) && compositor_ == nullptr) {
                // Version 4 is the most asked for: it brings damage in buffer pixels, which
                // Present uses when the surface has it.
                compositor_ = Bind(name, w_.compositor, version, 4, Kind::Compositor);
            } else if (is(w_.shm) && shm_ == nullptr) {
                shm_ = Bind(name, w_.shm, version, 1, Kind::Shm);
            } else if (is(&kXdgWmBase) && wmBase_ == nullptr) {
                wmBase_ = Bind(name, &kXdgWmBase, version, 1, Kind::WmBase);
            } else if (is(&kDecorationManager) && decorationManager_ == nullptr) {
                decorationManager_ = Bind(name, &kDecorationManager, version, 1, Kind::Other);
            } else if (is(&kViewporter) && viewporter_ == nullptr) {
                viewporter_ = Bind(name, &kViewporter, version, 1, Kind::Other);
            } else if (is(&kFractionalScaleManager) && fractionalManager_ == nullptr) {
                fractionalManager_ = Bind(name, &kFractionalScaleManager, version, 1, Kind::Other);
            } else if (is(&kWmDialog) && wmDialog_ == nullptr) {
                wmDialog_ = Bind(name, &kWmDialog, version, 1, Kind::Other);
            } else if (is(w_.seat) && seat_ == nullptr) {
                seat_ = Bind(name, w_.seat, version, 5, Kind::Seat);
            } else if (is(w_.output)) {
                for (Output& o : outputs_) {
                    if (o.proxy != nullptr) continue;
                    o.proxy = Bind(name, w_.output, version, 3, Kind::Output);
                    o.name = name;
                    o.scale = 1;
                    break;
                }
            }
        } else if (opcode == kRegistryGlobalRemove) {
            for (Output& o : outputs_) {
                if (o.proxy == nullptr || o.name != a[0].u) continue;
                // The release request came with version 3. An older output is only forgotten on
                // this side.
                const bool release = w_.wl_proxy_get_version(o.proxy) >= 3;
                Destroy(o.proxy, kOutputRelease, release);
                o = Output{};
                // The output that went may have been the one that set the scale.
                scaleChanged_ = true;
            }
        }
        return;
    case Kind::WmBase:
        if (opcode == kWmBasePing) {
            Argument pong[1];
            // The serial goes back unchanged, so the compositor can match the answer to its ping;
            // a client that doesn't answer may be taken for hung.
            pong[0].u = a[0].u;
            Send(wmBase_, kWmBasePong, pong);
        }
        return;
    case Kind::Output:
        if (opcode == kOutputScale) {
            for (Output& o : outputs_) {
                if (o.proxy != proxy) continue;
                const int scale = a[0].i;
                // A scale outside 1 to 8 counts as 1, which bounds the size of the buffers made
                // from it.
                o.scale = scale >= 1 && scale <= 8 ? scale : 1;
                scaleChanged_ = true;
            }
        }
        return;
    case Kind::Surface:
        if (opcode == kSurfaceEnter || opcode == kSurfaceLeave) {
            for (Output& o : outputs_) {
                // The null test keeps an event without an output from matching empty slots.
                if (o.proxy != nullptr && o.proxy == a[0].o) o.entered = opcode == kSurfaceEnter;
            }
            scaleChanged_ = true;
        }
        return;
    case Kind::FractionalScale:
        if (opcode == kFractionalScalePreferredScale) {
            const std::uint32_t scale = a[0].u;
            // Between a tenth and eight times; anything else is no scale at all.
            fractional120_ = scale >= 12 && scale <= 960 ? static_cast<int>(scale) : 0;
            scaleChanged_ = true;
        }
        return;
    case Kind::Seat:
        if (opcode == kSeatCapabilities) {
            const std::uint32_t capabilities = a[0].u;
            Argument made[1];
            made[0].n = 0;
            // The seat's version holds for its pointer and keyboard as well, since both are made
            // at that version below.
            const bool release = w_.wl_proxy_get_version(seat_) >= 3;
            // A device that comes later (a virtual keyboard) is taken then; one that went is let go.
            if ((capabilities & kSeatPointer) != 0 && pointer_ == nullptr) {
                pointer_ = Make(seat_, kSeatGetPointer, w_.pointer, w_.wl_proxy_get_version(seat_), Kind::Pointer, made);
            } else if ((capabilities & kSeatPointer) == 0) {
                Destroy(pointer_, kPointerRelease, release);
            }
            if ((capabilities & kSeatKeyboard) != 0 && keyboard_ == nullptr) {
                keyboard_ =
                    Make(seat_, kSeatGetKeyboard, w_.keyboard, w_.wl_proxy_get_version(seat_), Kind::Keyboard, made);
                // A new keyboard starts with the plain codes until its own keymap event arrives.
                keys_ = DialogKeys::Evdev();
            } else if ((capabilities & kSeatKeyboard) == 0) {
                Destroy(keyboard_, kKeyboardRelease, release);
            }
        }
        return;
    case Kind::Keyboard:
        if (opcode == kKeyboardKeymap) {
            ReadKeys(a[0].u, a[1].h, a[2].u);
        } else if (opcode == kKeyboardKey && a[3].u == 1) {
            const std::uint32_t key = a[2].u;
            if (keys_.IsEnter(key)) Queue(WM_COMMAND, MAKEWPARAM(IDOK, 0));
            if (keys_.IsEscape(key)) Queue(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0));
        }
        return;
    case Kind::Pointer:
        // A compositor shows no pointer over a surface until its client sets one.
        if (opcode == kPointerEnter && surface_ != nullptr && a[1].o == surface_) SetCursor(a[0].u);
        // Our own frame is moved by dragging the window anywhere.
        if (opcode == kPointerButton && ownFrame_ && a[2].u == kButtonLeft && a[3].u == 1 && toplevel_ != nullptr) {
            Argument move[2];
            move[0].o = seat_;
            // The compositor starts a move only for a recent press, and this serial is how it
            // recognises the press.
            move[1].u = a[0].u;
            Send(toplevel_, kToplevelMove, move);
        }
        return;
    case Kind::Toplevel:
        if (opcode == kToplevelConfigure) {
            // Each configure carries the full list of states, so a window that isn't listed as
            // activated is inactive.
            pendingActive_ = false;
            const Array* states = a[2].a;
            if (states != nullptr && states->data != nullptr) {
                const auto* s = static_cast<const std::uint32_t*>(states->data);
                for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
                    if (s[i] == kToplevelActivated) pendingActive_ = true;
                }
            }
        } else if (opcode == kToplevelClose) {
            Queue(WM_CLOSE, 0);
        }
        return;
    case Kind::Decoration:
        if (opcode == kToplevelDecorationConfigure) {
            // Any mode but server-side means that the compositor draws no frame, so the window
            // draws its own.
            const bool own = a[0].u != kDecorationServerSide;
            if (own != ownFrame_) {
                ownFrame_ = own;
                scaleChanged_ = true;  // lays the window out again, with or without the frame
            }
        }
        return;
    case Kind::XdgSurface:
        if (opcode == kXdgSurfaceConfigure) {
            Argument ack[1];
            ack[0].u = a[0].u;
            // The acknowledgement has to come before the commit that answers this configure, and
            // Present below makes that commit.
            Send(xdgSurface_, kXdgSurfaceAckConfigure, ack);
            const bool first = !configured_;
            configured_ = true;
            // Focus is told to the accessibility tree only when it really changes. The frame is
            // redrawn with it because the caption's colour shows the active state.
            if (pendingActive_ != active_) {
                active_ = pendingActive_;
                accessibility_.FocusChanged(active_);
                if (ownFrame_ && canvas_) DrawFrame();
            }
            // Done before the damage is added, so width_ and height_ below are those of the new
            // layout and the commit has the right size.
            if (scaleChanged_) ApplyScale();
            if (first) {
                Damage(Rect{0, 0, width_, height_});
            } else if (!damaged_) {
                // Each configure is answered by a commit.
                Damage(Rect{0, 0, 1, 1});
            }
            Present();
        }
        return;
    case Kind::Frame:
        // The pending callback is what holds Present back. Clearing it first lets this call commit
        // whatever was drawn in the meantime, or do nothing if nothing was.
        if (opcode == kCallbackDone && proxy == frame_) {
            w_.wl_proxy_destroy(frame_);
            frame_ = nullptr;
            Present();
        }
        return;
    case Kind::Buffer:
        if (opcode == kBufferRelease) {
            for (Buffer& b : buffers_) {
                if (b.proxy == proxy) b.busy = false;
            }
            // A commit that found both buffers busy left its damage in place; it goes out here.
            Present();
        }
        return;
    default:
        return;
    }
}

// ---- layout and pixels --------------------------------------------------------------

int WaylandWindow::Scale120() const noexcept {
    // A preferred fractional scale wins over the outputs' whole ones. It counts only with
    // fractional_ made, which Show does together with the viewport that maps such a buffer.
    if (fractional_ != nullptr && fractional120_ > 0) return fractional120_;
    // Without set_buffer_scale (wl_surface 3) a buffer can only be shown 1:1.
    if (compositor_ == nullptr || w_.wl_proxy_get_version(compositor_) < 3) return 120;
    // The outputs the window is on; before it is on any, the largest there is.
    int entered = 0, any = 1;
    for (const Output& o : outputs_) {
        if (o.proxy == nullptr) continue;
        if (o.scale > any) any = o.scale;
        if (o.entered && o.scale > entered) entered = o.scale;
    }
    // With outputs of scale 1 and 2 and the window on neither, the result is 240; once it is on
    // the first alone, it is 120.
    return (entered > 0 ? entered : any) * 120;
}

// Builds the face, layout and canvas in locals and replaces the members only when all have
// succeeded, so a failure leaves the window drawn as before. The caller then has to place the
// tree, make new buffers if the window is shown, and draw.
bool WaylandWindow::LayOutAt(int scale120) noexcept {
    // A scale of 180 gives 144 dots per inch, and a text of 8 points becomes 16 pixels high. At 96
    // no second face is opened; face96_ serves for drawing too.
    const int dpi = MulDiv(kDefaultDpi, scale120, 120);
    const int points = window_.pointSize != 0 ? window_.pointSize : 8;
    std::unique_ptr<TextFace> face =
        dpi == kDefaultDpi ? nullptr : paint::OpenSystemFace(MulDiv(points, dpi, 72), allText_.get(), allTextLength_);
    if (dpi != kDefaultDpi && !face) return false;
    const TextFace& drawn = face ? *face : *face96_;
    // Measured at 96 dots per inch and scaled, as on X11 with Xft.dpi.
    const PixelCanvas measure(*face96_);
    Layout layout;
    SurfaceWindow now = window_;
    // ControlChanged replaces a text's array, so the pointers in the template's controls are taken
    // afresh before each layout.
    for (std::size_t i = 0; i < window_.controlCount; ++i) {
        controls_[i].text = texts_[i].text.get();
        controls_[i].length = texts_[i].length;
    }
    now.controls = controls_.get();
    if (!paint::LayOut(now, measure, layout, dpi)) return false;
    // Positions change after the template was made, so they are carried over from the old layout,
    // which has the same controls in the same order. The first time there is no old layout.
    for (std::size_t i = 0; i < layout.controlCount && layout_.controls; ++i) {
        if (i < layout_.controlCount) layout.controls[i].position = layout_.controls[i].position;
    }

    // The frame, when the compositor draws none.
    const int integer = scale120 % 120 == 0 ? scale120 / 120 : 1;
    const int frame = ownFrame_ ? MulDiv(kFrameWidth, dpi, kDefaultDpi) : 0;
    const int title = ownFrame_ ? drawn.Ascent() + drawn.Descent() + 2 * MulDiv(kTitlePadding, dpi, kDefaultDpi) : 0;
    int width = layout.width + 2 * frame;
    int height = layout.height + title + 2 * frame;
    // A buffer's size is a multiple of its scale.
    width = (width + integer - 1) / integer * integer;
    height = (height + integer - 1) / integer * integer;

    std::unique_ptr<PixelCanvas> canvas(new (std::nothrow) PixelCanvas(drawn));
    if (!canvas || !canvas->Allocate(width, height)) return false;
    face_ = std::move(face);
    canvas_ = std::move(canvas);
    layout_ = std::move(layout);
    drawnScale120_ = scale120;
    frameWidth_ = frame;
    titleHeight_ = title;
    contentLeft_ = frame;
    contentTop_ = frame + title;
    width_ = width;
    height_ = height;
    // A buffer of 450 by 300 at scale 180 is 300 by 200 to the compositor. At 240 the other branch
    // halves both sides through the buffer scale.
    if (fractional_ != nullptr && viewport_ != nullptr && integer == 1 && scale120 != 120) {
        bufferScale_ = 1;
        logicalWidth_ = MulDiv(width, 120, scale120);
        logicalHeight_ = MulDiv(height, 120, scale120);
    } else {
        bufferScale_ = integer;
        logicalWidth_ = width / integer;
        logicalHeight_ = height / integer;
    }
    return true;
}

// Makes one shared memory with room for two images of the window and a buffer on each half. It
// needs the sizes from LayOutAt and replaces the buffers of an earlier size.
bool WaylandWindow::MakeBuffers() noexcept {
    FreeBuffers();
    const std::size_t stride = static_cast<std::size_t>(width_) * 4;
    const std::size_t one = stride * static_cast<std::size_t>(height_);
    const std::size_t both = 2 * one;
    // Pool sizes and offsets are signed 32-bit numbers on the wire, so both images together have
    // to fit in one.
    if (shm_ == nullptr || both > 0x7FFFFFFF) return false;
    UniqueDescriptor memory(AboveStandardDescriptors(memfd_create("kovsys-window", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
    if (!memory.valid() || ftruncate(memory.get(), static_cast<off_t>(both)) != 0) return false;
    // The compositor maps it too: it must never shrink under it.
    fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    void* mapped = mmap(nullptr, both, PROT_READ | PROT_WRITE, MAP_SHARED, memory.get(), 0);
    if (mapped == MAP_FAILED) return false;
    Argument a[3];
    a[0].n = 0;
    a[1].h = memory.get();
    a[2].i = static_cast<std::int32_t>(both);
    Proxy* pool = Make(shm_, kShmCreatePool, w_.shmPool, 1, Kind::Other, a);
    if (pool == nullptr) {
        munmap(mapped, both);
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        Argument b[6];
        b[0].n = 0;
        b[1].i = static_cast<std::int32_t>(one * static_cast<std::size_t>(i));
        b[2].i = width_;
        b[3].i = height_;
        b[4].i = static_cast<std::int32_t>(stride);
        b[5].u = kFormatXrgb8888;
        buffers_[i].proxy = Make(pool, kShmPoolCreateBuffer, w_.buffer, 1, Kind::Buffer, b);
        // The second image starts right after the first: at 300 by 200 the stride is 1200 bytes,
        // and buffer 1 begins at byte 240000.
        buffers_[i].pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(mapped) + one * static_cast<std::size_t>(i));
        buffers_[i].bytes = one;
        buffers_[i].busy = false;
        // Nothing has been copied in yet, so the first use of each buffer takes the whole window.
        buffers_[i].stale = Rect{0, 0, width_, height_};
    }
    // The buffers keep the memory alive at the compositor after the pool is gone, and the mapping
    // here stays for writing.
    Destroy(pool, kShmPoolDestroy);
    return buffers_[0].proxy != nullptr && buffers_[1].proxy != nullptr;
}

void WaylandWindow::FreeBuffers() noexcept {
    // Both buffers lie in one mapping that starts at the first one's pixels, so it is unmapped
    // once, at twice the size of one.
    if (buffers_[0].pixels != nullptr) munmap(buffers_[0].pixels, 2 * buffers_[0].bytes);
    for (Buffer& b : buffers_) {
        Destroy(b.proxy, kBufferDestroy);
        b = Buffer{};
    }
}

// Draws the border and caption around the controls' area and does nothing when the compositor has
// the frame. It paints only the canvas and marks damage; the caller presents.
void WaylandWindow::DrawFrame() noexcept {
    if (!ownFrame_ || !canvas_) return;
    PixelCanvas& c = *canvas_;
    const int f = frameWidth_;
    c.Fill(paint::kDarkShadow, 0, 0, width_, f);
    c.Fill(paint::kDarkShadow, 0, height_ - f, width_, f);
    c.Fill(paint::kDarkShadow, 0, 0, f, height_);
    c.Fill(paint::kDarkShadow, width_ - f, 0, f, height_);
    // The active window's caption stands out, as Windows' does.
    c.Fill(active_ ? paint::kShadow : paint::kLight, f, f, width_ - 2 * f, titleHeight_);
    // Gets back the room LayOutAt put above and below the text. At 96 dots per inch that is 5, so
    // with a border of 1 the caption starts at 11.
    const int pad = (titleHeight_ - c.Ascent() - c.Descent()) / 2;
    const int left = f + pad * 2;
    c.Text(left, f + pad + c.Ascent(), title_.get(), titleLength_, left, f, width_ - f - left - pad, titleHeight_);
    Damage(Rect{0, 0, width_, f + titleHeight_});
    Damage(Rect{0, 0, f, height_});
    Damage(Rect{width_ - f, 0, width_, height_});
    Damage(Rect{0, height_ - f, width_, height_});
}

// Repaints everything after a new layout. The background goes first, as it covers the whole
// canvas. The controls are drawn with offsets, so their own coordinates needn't know about the
// frame.
void WaylandWindow::DrawAll() noexcept {
    if (!canvas_) return;
    canvas_->Fill(paint::kFace, 0, 0, width_, height_);
    DrawFrame();
    Offset content(*canvas_, contentLeft_, contentTop_);
    for (std::size_t i = 0; i < layout_.controlCount; ++i) {
        paint::DrawControl(content, layout_.controls[i]);
        // Already drawn here, so the next Paint needn't draw it again.
        layout_.controls[i].dirty = false;
    }
    Damage(Rect{0, 0, width_, height_});
}

void WaylandWindow::Damage(const Rect& r) noexcept {
    // Clipped so that the copy loop in Present stays inside the canvas and the buffer. What lies
    // wholly outside marks nothing.
    Rect clipped{r.left < 0 ? 0 : r.left, r.top < 0 ? 0 : r.top, r.right > width_ ? width_ : r.right,
                 r.bottom > height_ ? height_ : r.bottom};
    if (clipped.Empty()) return;
    damage_.Add(clipped);
    damaged_ = true;
}

// Hands the compositor what changed, in a buffer it doesn't hold, once the
// last frame has been shown: at most one commit per frame of the output.
void WaylandWindow::Present() noexcept {
    // Damage is kept when this returns early, and the event that removes the obstacle, a
    // configure, a frame's end or a release, calls again.
    if (!Live() || !shown_ || !configured_ || !damaged_ || frame_ != nullptr || !canvas_) return;
    Buffer* free = nullptr;
    for (Buffer& b : buffers_) {
        if (b.proxy != nullptr && !b.busy) {
            free = &b;
            break;
        }
    }
    if (free == nullptr) return;  // again on a release
    // The buffer may have missed earlier commits made with the other one. If A was committed with
    // a change at the top and B comes next with a change at the bottom, B needs both, and its
    // stale rectangle holds the first.
    Rect copy = free->stale;
    copy.Add(damage_);
    const std::uint32_t* from = canvas_->Pixels();
    for (int y = copy.top; y < copy.bottom; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(copy.left);
        // The unused byte opaque: screenshots that take it for alpha see the window.
        std::uint32_t* to = free->pixels + at;
        const std::uint32_t* row = from + at;
        for (int x = 0; x < copy.right - copy.left; ++x) to[x] = row[x] | 0xFF000000u;
    }
    // This buffer now equals the canvas, while the other one falls behind by the damage just
    // copied.
    free->stale = Rect{};
    for (Buffer& b : buffers_) {
        if (&b != free) b.stale.Add(damage_);
    }

    Argument attach[3];
    attach[0].o = free->proxy;
    attach[1].i = 0;
    attach[2].i = 0;
    Send(surface_, kSurfaceAttach, attach);
    Argument d[4];
    // Version 4 takes damage in buffer pixels, so no conversion to the surface's units is needed.
    if (w_.wl_proxy_get_version(surface_) >= 4) {
        d[0].i = damage_.left;
        d[1].i = damage_.top;
        d[2].i = damage_.right - damage_.left;
        d[3].i = damage_.bottom - damage_.top;
        Send(surface_, kSurfaceDamageBuffer, d);
    } else {
        // In the surface's own units, rounded outwards.
        const int s = bufferScale_;
        // At scale 2, pixels 3 to 8 become units 1 to 4: the left edge rounds down, the right edge
        // up, and the width is 3.
        d[0].i = damage_.left / s;
        d[1].i = damage_.top / s;
        d[2].i = (damage_.right + s - 1) / s - damage_.left / s;
        d[3].i = (damage_.bottom + s - 1) / s - damage_.top / s;
        Send(surface_, kSurfaceDamage, d);
    }
    Argument made[1];
    made[0].n = 0;
    // Asked for before the commit, because the callback belongs to the state that the commit
    // applies.
    frame_ = Make(surface_, kSurfaceFrame, w_.callback, 1, Kind::Frame, made);
    Send(surface_, kSurfaceCommit);
    free->busy = true;
    damage_ = Rect{};
    damaged_ = false;
    // The watcher runs on the window's thread, after the commit request and before the flush. The
    // pixels it gets are the shared buffer's own, which a later call may unmap, so it has to copy
    // what it wants to keep.
    if (const CommitWatcher watcher = g_watcher.load(std::memory_order_acquire)) {
        watcher(Commit{free->pixels, width_, height_, bufferScale_, drawnScale120_, logicalWidth_, logicalHeight_,
                       contentLeft_, contentTop_, ownFrame_ ? Decoration::Own : Decoration::Server, active_});
    }
    // Present also runs outside of Pump, after Paint for one, and then nothing else would send the
    // requests.
    Flush();
}

// The window's size as the compositor sees it, and how the buffer maps to it.
void WaylandWindow::ApplySize() noexcept {
    if (toplevel_ == nullptr) return;
    Argument size[2];
    // The same size as minimum and maximum tells the compositor that the window can't be resized.
    size[0].i = logicalWidth_;
    size[1].i = logicalHeight_;
    Send(toplevel_, kToplevelSetMinSize, size);
    Send(toplevel_, kToplevelSetMaxSize, size);
    Argument scale[1];
    scale[0].i = bufferScale_;
    if (w_.wl_proxy_get_version(surface_) >= 3) Send(surface_, kSurfaceSetBufferScale, scale);
    if (viewport_ != nullptr) {
        Argument destination[2];
        // -1, -1: no destination, the buffer's own size over its scale.
        destination[0].i = bufferScale_ == 1 && drawnScale120_ != 120 ? logicalWidth_ : -1;
        destination[1].i = bufferScale_ == 1 && drawnScale120_ != 120 ? logicalHeight_ : -1;
        Send(viewport_, kViewportSetDestination, destination);
    }
}

// The arrow, drawn here at the window's scale: white, outlined in black, its
// tip the hot spot.
void WaylandWindow::SetCursor(std::uint32_t serial) noexcept {
    if (pointer_ == nullptr || compositor_ == nullptr || shm_ == nullptr) return;
    const bool scalable = w_.wl_proxy_get_version(compositor_) >= 3;
    // Rounded up to a whole scale: 120 gives 1 and 180 gives 2, so the arrow isn't enlarged from
    // too few pixels.
    const int scale = scalable ? (drawnScale120_ + 119) / 120 : 1;
    if (cursorSurface_ == nullptr) {
        Argument made[1];
        made[0].n = 0;
        cursorSurface_ = Make(compositor_, kCompositorCreateSurface, w_.surface, w_.wl_proxy_get_version(compositor_),
                              Kind::Other, made);
        if (cursorSurface_ == nullptr) return;
    }
    // The image is kept between enters and made again only for another scale. FreeCursor sets the
    // kept scale to 0, so after a failure below the next enter tries again.
    if (scale != cursorScale_) {
        FreeCursor();
        const int side = kCursorSize * scale;
        const std::size_t bytes = static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4;
        UniqueDescriptor memory(AboveStandardDescriptors(memfd_create("kovsys-cursor", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
        if (!memory.valid() || ftruncate(memory.get(), static_cast<off_t>(bytes)) != 0) return;
        fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory.get(), 0);
        if (mapped == MAP_FAILED) return;
        auto* px = static_cast<std::uint32_t*>(mapped);
        // The triangle (0,0), (0,14), (10,10) in pixels at 1, with a one-pixel outline.
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const double u = (x + 0.5) / scale, v = (y + 0.5) / scale;
                // Distances from the pixel's centre to the triangle's three sides, positive on the
                // inner side; the factors scale the slanted sides' formulas to true distances.
                const double left = u, upper = (v - u) * 0.7071, lower = (14.0 - 0.4 * u - v) * 0.9285;
                const double inside = left < upper ? (left < lower ? left : lower) : (upper < lower ? upper : lower);
                // The smallest distance decides. At scale 1 the pixel (5, 2) lies outside and is
                // transparent, (0, 0) has distance 0 and is black, and (2, 6) is 2.5 from the left
                // side and so white.
                px[y * side + x] = inside < 0 ? 0u : inside < 1.0 ? 0xFF000000u : 0xFFFFFFFFu;
            }
        }
        Argument a[3];
        a[0].n = 0;
        a[1].h = memory.get();
        a[2].i = static_cast<std::int32_t>(bytes);
        Proxy* pool = Make(shm_, kShmCreatePool, w_.shmPool, 1, Kind::Other, a);
        if (pool == nullptr) {
            munmap(mapped, bytes);
            return;
        }
        Argument b[6];
        b[0].n = 0;
        b[1].i = 0;
        b[2].i = side;
        b[3].i = side;
        b[4].i = side * 4;
        b[5].u = kFormatArgb8888;
        cursorBuffer_ = Make(pool, kShmPoolCreateBuffer, w_.buffer, 1, Kind::Other, b);
        Destroy(pool, kShmPoolDestroy);
        // Kept only now that the pool exists; the returns above leave no half-made cursor in the
        // members.
        cursorPixels_ = mapped;
        cursorBytes_ = bytes;
        cursorScale_ = scale;
        Argument attach[3];
        attach[0].o = cursorBuffer_;
        attach[1].i = 0;
        attach[2].i = 0;
        Send(cursorSurface_, kSurfaceAttach, attach);
        if (scalable) {
            Argument s1[1];
            s1[0].i = scale;
            Send(cursorSurface_, kSurfaceSetBufferScale, s1);
        }
        Argument d[4];
        d[0].i = 0;
        d[1].i = 0;
        // Damage here is in surface units, so it is 16 on each side at every scale.
        d[2].i = kCursorSize;
        d[3].i = kCursorSize;
        Send(cursorSurface_, kSurfaceDamage, d);
        Send(cursorSurface_, kSurfaceCommit);
    }
    Argument c[4];
    // Sent at each enter even when the image is unchanged, since the cursor has to be set again
    // with that enter's serial.
    c[0].u = serial;
    c[1].o = cursorSurface_;
    c[2].i = 0;
    c[3].i = 0;
    Send(pointer_, kPointerSetCursor, c);
}

void WaylandWindow::FreeCursor() noexcept {
    // Leaves the cursor surface alone, as it is used again with the next buffer; the destructor
    // destroys it.
    Destroy(cursorBuffer_, kBufferDestroy);
    if (cursorPixels_ != nullptr) munmap(cursorPixels_, cursorBytes_);
    cursorPixels_ = nullptr;
    cursorBytes_ = 0;
    cursorScale_ = 0;
}

// The tree's extents in the surface's own coordinates (logical pixels, from
// the window's top-left corner): a Wayland client is never told where it is
// on the screen, so screen coordinates are the window's, as GTK's are here.
void WaylandWindow::PlaceInTree() noexcept {
    // A width of 450 pixels at scale 180 is 300 here. The controls' offsets include the frame, so
    // the positions count from the window's corner and not from its content.
    const auto logical = [this](int pixels) { return MulDiv(pixels, 120, drawnScale120_); };
    accessibility_.Sized(logical(width_), logical(height_));
    for (std::size_t i = 0; i < layout_.controlCount; ++i) {
        const Picture& p = layout_.controls[i];
        accessibility_.ControlPlaced(i, logical(contentLeft_ + p.left), logical(contentTop_ + p.top), logical(p.width),
                                     logical(p.height));
    }
    accessibility_.Placed(0, 0, false);
}

// A new scale, or the frame taken away or given: laid out again and redrawn.
void WaylandWindow::ApplyScale() noexcept {
    scaleChanged_ = false;
    if (!face96_) return;  // not laid out yet: Open does it at the scale of then
    const int scale = Scale120();
    const bool framed = titleHeight_ > 0;
    // Many events ask for this without changing anything; comparing the scale and the frame avoids
    // new buffers for them.
    if (canvas_ && scale == drawnScale120_ && framed == ownFrame_) return;
    // What can't be had at the new scale stays as it was.
    const int before = drawnScale120_;
    if (!LayOutAt(scale) && (before == 0 || !LayOutAt(before))) return;
    PlaceInTree();
    // Before Show there is no surface to size, and Show makes the buffers itself.
    if (shown_) {
        if (!MakeBuffers()) {
            // The window can't be shown without buffers, so this is treated like a lost
            // connection, and NextInput then asks for the close.
            lost_ = true;
            return;
        }
        ApplySize();
    }
    DrawAll();
    Present();
}

// ---- the surface's calls ------------------------------------------------------------

bool WaylandWindow::Open(const SurfaceWindow& window, const Environment& environment, ConnectionCut* cut) noexcept {
    cut_ = cut;
    // Delete ends the connect and its first round trips at once, not at the cut.
    const WakeEvent* deleting = WindowDeleting();
    const WaitLimits limits = Within(kConnectBoundMs, deleting != nullptr ? deleting->Descriptor() : -1, cut);
    sockaddr_un address{};
    if (!CompositorAddress(environment, address)) return false;
    if (!own_.ConnectTo(reinterpret_cast<const sockaddr*>(&address), sizeof address, limits)) return false;
    // libwayland closes its own copy whenever it likes; the cut keeps ours.
    const int theirs = fcntl(own_.get(), F_DUPFD_CLOEXEC, 3);
    if (theirs < 0) return false;
    display_ = w_.wl_display_connect_to_fd(theirs);
    if (display_ == nullptr) return false;
    epoll_.reset(AboveStandardDescriptors(epoll_create1(EPOLL_CLOEXEC)));
    if (!epoll_.valid()) return false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = own_.get();
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, own_.get(), &e) != 0) return false;

    Argument a[1];
    a[0].n = 0;
    registry_ = Make(reinterpret_cast<Proxy*>(display_), kDisplayGetRegistry, w_.registry, 1, Kind::Registry, a);
    // The globals, then what the bound ones tell at once (the outputs' scales).
    if (registry_ == nullptr || !Roundtrip(limits)) return false;
    // Without these three no window can be made; the other globals are optional, and their absence
    // is dealt with where they are used.
    if (wmBase_ == nullptr || compositor_ == nullptr || shm_ == nullptr) return false;
    if (!Roundtrip(limits)) return false;

    // The template, kept: the window may be laid out again.
    window_ = window;
    if (!caption_.Set(window.caption, window.captionLength)) return false;
    window_.caption = caption_.text.get();
    window_.typeface = nullptr;
    window_.typefaceLength = 0;
    if (window.controlCount != 0) {
        controls_.reset(new (std::nothrow) SurfaceControl[window.controlCount]);
        texts_.reset(new (std::nothrow) Units[window.controlCount]);
        if (!controls_ || !texts_) return false;
    }
    std::size_t units = window.captionLength;
    for (std::size_t i = 0; i < window.controlCount; ++i) {
        controls_[i] = window.controls[i];
        if (!texts_[i].Set(window.controls[i].text, window.controls[i].length)) return false;
        units += window.controls[i].length;
    }
    window_.controls = controls_.get();
    // A code point takes one or two UTF-16 units, so the count of units is always room enough, and
    // the one extra keeps the size above zero.
    allText_.reset(new (std::nothrow) char32_t[units + 1]);
    title_.reset(new (std::nothrow) char32_t[window.captionLength + 1]);
    if (!allText_ || !title_) return false;
    titleLength_ = CodePoints(window.caption, window.captionLength, title_.get());
    std::size_t n = 0;
    for (std::size_t i = 0; i < window.controlCount; ++i) {
        n += CodePoints(window.controls[i].text, window.controls[i].length, allText_.get() + n);
    }
    // The title joins the controls' texts because the own frame draws it with the same face, which
    // has to have its characters too.
    std::memcpy(allText_.get() + n, title_.get(), titleLength_ * sizeof(char32_t));
    allTextLength_ = n + titleLength_;
    // At most 255 bytes are copied into an array that starts as zeros, so a longer name is cut and
    // still terminated.
    std::strncpy(appId_, ProgramName(), sizeof appId_ - 1);

    const char* session = environment.Get(Variable::SessionBus);
    if (session != nullptr) {
        const std::size_t length = std::strlen(session);
        sessionBus_.reset(new (std::nothrow) char[length + 1]);
        if (!sessionBus_) return false;
        std::memcpy(sessionBus_.get(), session, length + 1);
    }

    const int points = window.pointSize != 0 ? window.pointSize : 8;
    face96_ = paint::OpenSystemFace(MulDiv(points, kDefaultDpi, 72), allText_.get(), allTextLength_);
    if (!face96_) return false;
    // Server-side decorations where they can be asked for; told otherwise, the own frame.
    ownFrame_ = decorationManager_ == nullptr;
    // If no layout can be had at the outputs' scale, the window opens at scale 1, which needs only
    // the face already open.
    if (!LayOutAt(Scale120()) && !LayOutAt(120)) return false;
    accessibility_.Describe(window);
    PlaceInTree();
    return Check();
}

// Gives the window its role and asks for it; the pixels follow at the first configure. A second
// call, or one after a loss, does nothing.
void WaylandWindow::Show() noexcept {
    if (!Live() || shown_) return;
    Argument made[1];
    made[0].n = 0;
    surface_ = Make(compositor_, kCompositorCreateSurface, w_.surface, w_.wl_proxy_get_version(compositor_), Kind::Surface,
                    made);
    if (surface_ == nullptr) return;
    // Both are needed: one tells the fractional scale, the other shows a buffer whose size is no
    // whole multiple of the surface's.
    if (fractionalManager_ != nullptr && viewporter_ != nullptr) {
        Argument f[2];
        f[0].n = 0;
        f[1].o = surface_;
        fractional_ = Make(fractionalManager_, kFractionalScaleManagerGetFractionalScale, &kFractionalScale, 1,
                           Kind::FractionalScale, f);
        Argument v[2];
        v[0].n = 0;
        v[1].o = surface_;
        viewport_ = Make(viewporter_, kViewporterGetViewport, &kViewport, 1, Kind::Other, v);
    }
    Argument s[2];
    s[0].n = 0;
    s[1].o = surface_;
    xdgSurface_ = Make(wmBase_, kWmBaseGetXdgSurface, &kXdgSurface, w_.wl_proxy_get_version(wmBase_), Kind::XdgSurface, s);
    toplevel_ = Make(xdgSurface_, kXdgSurfaceGetToplevel, &kXdgToplevel, w_.wl_proxy_get_version(wmBase_),
                     Kind::Toplevel, made);
    if (toplevel_ == nullptr) return;

    std::unique_ptr<char[]> title(new (std::nothrow) char[Utf8Capacity(caption_.length)]);
    if (title) {
        title[Utf16ToUtf8(caption_.text.get(), caption_.length, title.get())] = 0;
        Argument t[1];
        t[0].s = title.get();
        Send(toplevel_, kToplevelSetTitle, t);
    }
    Argument id[1];
    id[0].s = appId_;
    Send(toplevel_, kToplevelSetAppId, id);
    if (decorationManager_ != nullptr) {
        Argument d[2];
        d[0].n = 0;
        d[1].o = toplevel_;
        decoration_ = Make(decorationManager_, kDecorationManagerGetToplevelDecoration, &kToplevelDecoration, 1,
                           Kind::Decoration, d);
        Argument mode[1];
        mode[0].u = kDecorationServerSide;
        // The compositor may choose otherwise; its answer comes as a configure event of the
        // decoration.
        Send(decoration_, kToplevelDecorationSetMode, mode);
    }
    if (wmDialog_ != nullptr) {
        Argument d[2];
        d[0].n = 0;
        d[1].o = toplevel_;
        dialog_ = Make(wmDialog_, kWmDialogGetXdgDialog, &kDialog, 1, Kind::Other, d);
        Send(dialog_, kDialogSetModal);
    }
    shown_ = true;
    if (!MakeBuffers()) {
        lost_ = true;
        return;
    }
    // Sent before the first commit, so the compositor knows the fixed size when it sends the first
    // configure.
    ApplySize();
    DrawAll();
    // The first commit has no buffer: the compositor answers with a configure.
    Send(surface_, kSurfaceCommit);
    Flush();
    // Only once the window is asked for: the bus never delays it.
    accessibility_.Start(nullptr, sessionBus_.get(), epoll_.get());
}

// Records the change and marks the control; nothing is drawn until Paint, so several changes can
// share one commit. The index is that of the template's controls.
void WaylandWindow::ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept {
    if (index >= layout_.controlCount) return;
    Picture& picture = layout_.controls[index];
    // The own copy is what later layouts use, and the picture is what is drawn now. If the copy
    // can't be made, both keep the old text and so stay alike.
    if (texts_[index].Set(text, length)) picture.SetText(text, length);
    picture.position = position;
    picture.dirty = true;
    accessibility_.ControlChanged(index, text, length, position);
}

// Draws only the controls marked since the last time and damages just their rectangles, moved by
// the content's offset. If a frame is still pending, the damage waits in damage_ for its callback.
void WaylandWindow::Paint() noexcept {
    if (!Live() || !canvas_) return;
    Offset content(*canvas_, contentLeft_, contentTop_);
    for (std::size_t i = 0; i < layout_.controlCount; ++i) {
        Picture& c = layout_.controls[i];
        if (!c.dirty) continue;
        c.dirty = false;
        paint::DrawControl(content, c);
        Damage(Rect{contentLeft_ + c.left, contentTop_ + c.top, contentLeft_ + c.left + c.width,
                    contentTop_ + c.top + c.height});
    }
    Present();
}

int WaylandWindow::Descriptor() const noexcept {
    // After a loss there is nothing more to wait on, and the caller gets -1.
    return Live() && epoll_.valid() ? accessibility_.Descriptor(epoll_.get()) : -1;
}

// Gives out one input per call. The socket is pumped only when the queue is empty, so what one
// batch brought is handed over before more is read. False means that nothing is waiting now.
bool WaylandWindow::NextInput(bool readable, SurfaceInput& input) noexcept {
    accessibility_.Serve(readable);
    if (inputCount_ == 0 && Live()) Pump(readable);
    if (inputCount_ > 0) {
        input = inputs_[0];
        --inputCount_;
        // The rest moves up one place, which keeps the order; the count is lowered first, so the
        // move stays within the array.
        std::memmove(inputs_, inputs_ + 1, static_cast<std::size_t>(inputCount_) * sizeof inputs_[0]);
        return true;
    }
    // A compositor gone (or one that broke the protocol) asks for the window to
    // be closed once, as the window manager would; the model goes on.
    if (!Live() && !closeSent_) {
        closeSent_ = true;
        input = {WM_CLOSE, 0, 0};
        return true;
    }
    return false;
}

// Objects go before the things they were made from: decoration and dialog before the toplevel, the
// toplevel before its xdg_surface, and that before the surface. The protocols demand this of the
// roles. The display goes last, as the proxies belong to its connection.
WaylandWindow::~WaylandWindow() {
    accessibility_.Close();
    if (display_ != nullptr) {
        // Callbacks have no destructor request, so they are only freed on this side.
        Destroy(frame_, 0, false);
        Destroy(sync_, 0, false);
        Destroy(dialog_, kDialogDestroy);
        Destroy(decoration_, kToplevelDecorationDestroy);
        Destroy(viewport_, kViewportDestroy);
        Destroy(fractional_, kFractionalScaleDestroy);
        Destroy(toplevel_, kToplevelDestroy);
        Destroy(xdgSurface_, kXdgSurfaceDestroy);
        Destroy(surface_, kSurfaceDestroy);
        FreeBuffers();
        FreeCursor();
        Destroy(cursorSurface_, kSurfaceDestroy);
        // Read while the seat still exists. The seat's own release needs version 5, those of the
        // keyboard and pointer version 3.
        const bool seat5 = seat_ != nullptr && w_.wl_proxy_get_version(seat_) >= 5;
        const bool input3 = seat_ != nullptr && w_.wl_proxy_get_version(seat_) >= 3;
        Destroy(keyboard_, kKeyboardRelease, input3);
        Destroy(pointer_, kPointerRelease, input3);
        Destroy(seat_, kSeatRelease, seat5);
        for (Output& o : outputs_) {
            const bool release = o.proxy != nullptr && w_.wl_proxy_get_version(o.proxy) >= 3;
            Destroy(o.proxy, kOutputRelease, release);
        }
        Destroy(wmDialog_, kWmDialogDestroy);
        Destroy(fractionalManager_, kFractionalScaleManagerDestroy);
        Destroy(viewporter_, kViewporterDestroy);
        Destroy(decorationManager_, kDecorationManagerDestroy);
        Destroy(wmBase_, kWmBaseDestroy);
        Destroy(shm_, 0, false);
        Destroy(compositor_, 0, false);
        Destroy(registry_, 0, false);
        // What fits in the socket now goes; nothing waits for the rest.
        if (!lost_) w_.wl_display_flush(display_);
        w_.wl_display_disconnect(display_);
    } else {
        FreeBuffers();
        FreeCursor();
    }
}

}  // namespace

// A null result lets the caller do without this surface. When Open fails, the unique_ptr destroys
// the half-opened window, and its destructor closes the connection.
std::unique_ptr<Surface> OpenSurface(const SurfaceWindow& window) noexcept {
    Environment own;
    const Environment& environment = WindowEnvironment(own);
    // No compositor named: libwayland isn't even loaded.
    if (!CompositorNamed(environment)) return nullptr;
    const Wayland* wayland = LoadWayland();
    if (wayland == nullptr) return nullptr;
    std::unique_ptr<WaylandWindow> surface(new (std::nothrow) WaylandWindow(*wayland));
    if (!surface || !surface->Open(window, environment, WindowCut())) return nullptr;
    return surface;
}

// The release here pairs with the acquire in Present, so a watcher set from another thread is seen
// together with what was written before it was set. A null watcher ends the watching.
void WatchCommits(CommitWatcher watcher) noexcept { g_watcher.store(watcher, std::memory_order_release); }

}  // namespace kov::wayland
