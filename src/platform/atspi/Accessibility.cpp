// SPDX-License-Identifier: MIT
#include "platform/atspi/Accessibility.h"

#include "platform/Utf8.h"
#include "platform/WindowContext.h"
#include "platform/atspi/AccessibleTree.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/ProgramName.h"
#include "platform/posix/LowDescriptors.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace kov::atspi {

namespace {

// Windows' styles of a control that the focus cares about.
constexpr DWORD kTabStop = 0x00010000;  // WS_TABSTOP
constexpr DWORD kDisabled = 0x08000000;  // WS_DISABLED
// Finding the bus and registering: a bus that takes longer is given up.
constexpr std::uint64_t kRegisterBoundNs = 2000000000u;

// Only local sockets: a TCP or autolaunch address could block in connect.
bool LocalAddress(const char* address) noexcept {
    BusSocket one;
    // One slot is enough, since only whether there is a local address at all matters here.
    return LocalSockets(address, &one, 1) != 0;
}

// What a reader counts as characters: the code points, not the bytes.
std::size_t Characters(const char* s, std::size_t n) noexcept {
    std::size_t count = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: C3 A9 is two bytes but
    // one character.
    for (std::size_t i = 0; i < n; ++i) count += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return count;
}

// The copy is complete before the target changes, so a failed allocation leaves the old text
// whole, and s may even point into it. s needs no zero at its end; the copy gets one.
bool SetUtf8(AccessibleText& to, const char* s, std::size_t n) noexcept {
    std::unique_ptr<char[]> copy(new (std::nothrow) char[n + 1]);
    if (!copy) return false;
    std::memcpy(copy.get(), s, n);
    copy[n] = 0;
    to.characters = Characters(s, n);
    to.bytes = std::move(copy);
    to.length = n;
    return true;
}
bool SetUtf8(AccessibleText& to, const char* s) noexcept { return SetUtf8(to, s, std::strlen(s)); }
}  // namespace

bool AccessibleText::Set(const WCHAR* units, std::size_t n) noexcept {
    std::unique_ptr<char[]> copy(new (std::nothrow) char[Utf8Capacity(n)]);
    if (!copy) return false;
    length = Utf16ToUtf8(units, n, copy.get());
    characters = Characters(copy.get(), length);
    bytes = std::move(copy);
    return true;
}

bool AccessibleText::CopyFrom(const AccessibleText& other) noexcept {
    return SetUtf8(*this, other.c_str(), other.length);
}

void AccessibleNode::Set(int state, bool on) noexcept {
    // Each word holds 32 states: state 33 is bit 1 of word 1.
    const std::uint32_t bit = 1u << (state % 32);
    if (on) {
        states[state / 32] |= bit;
    } else {
        states[state / 32] &= ~bit;
    }
}

bool AccessibleText::Same(const AccessibleText& other) const noexcept {
    return length == other.length && std::memcmp(c_str(), other.c_str(), length) == 0;
}

// ---- the objects --------------------------------------------------------------------

bool Accessibility::Build(const dialoghost::SurfaceWindow& window) noexcept {
    // Room for the application, the dialog and every control. Hidden and unknown controls take no
    // entry, so nodeCount_, not the array's size, says how many are in use.
    nodes_.reset(new (std::nothrow) AccessibleNode[window.controlCount + 2]);
    if (!nodes_) return false;
    AccessibleNode& app = nodes_[0];
    app.role = kRoleApplication;
    if (!SetUtf8(app.name, ProgramName())) return false;
    // A modal dialog, with the states GTK's dialogs have.
    AccessibleNode& frame = nodes_[1];
    frame.role = kRoleDialog;
    frame.parent = 0;
    if (!frame.name.Set(window.caption, window.captionLength)) return false;
    for (int s : {kStateEnabled, kStateSensitive, kStateShowing, kStateVisible, kStateActive, kStateModal}) {
        frame.Set(s, true);
    }
    nodeCount_ = 2;
    focus_ = -1;
    bool focusTabStop = false;
    for (std::size_t i = 0; i < window.controlCount; ++i) {
        const dialoghost::SurfaceControl& c = window.controls[i];
        // From here on a node's index and its control's index can differ; n.control keeps the way
        // back for ControlPlaced and ControlChanged.
        if ((c.style & WS_VISIBLE) == 0) continue;
        AccessibleNode& n = nodes_[nodeCount_];
        n.parent = 1;
        n.control = static_cast<int>(i);
        switch (c.kind) {
        case dialoghost::ControlKind::Static:
            n.role = kRoleLabel;
            n.hasText = true;
            break;
        case dialoghost::ControlKind::ProgressBar:
            n.role = kRoleProgressBar;
            n.hasValue = true;
            n.Set(kStateHorizontal, true);
            break;
        case dialoghost::ControlKind::Edit:
            n.role = kRoleText;
            n.hasText = true;
            n.Set(kStateReadOnly, (c.style & ES_READONLY) != 0);
            n.Set((c.style & ES_MULTILINE) != 0 ? kStateMultiLine : kStateSingleLine, true);
            break;
        case dialoghost::ControlKind::Button:
            n.role = kRolePushButton;
            break;
        default:
            // Goes on with the next control without counting this node, whose parent and control
            // are then overwritten.
            continue;
        }
        for (int s : {kStateEnabled, kStateSensitive, kStateShowing, kStateVisible}) n.Set(s, true);
        // The dialog manager gives the focus to the first tab stop, else to
        // the first control that can hold it.
        if ((n.role == kRoleText || n.role == kRolePushButton) && (c.style & kDisabled) == 0) {
            n.Set(kStateFocusable, true);
            const bool tabStop = (c.style & kTabStop) != 0;
            // The first control that can hold the focus takes it for now, and the first tab stop
            // takes it over for good. With an edit that is no tab stop and two buttons that are,
            // the focus ends on the first button.
            if (focus_ < 0 || (tabStop && !focusTabStop)) {
                focus_ = static_cast<int>(nodeCount_);
                focusTabStop = tabStop;
            }
        }
        // A label's name is its text; a text's is not, as toolkits have it.
        if (!n.text.Set(c.text, c.length)) return false;
        if (n.role == kRoleLabel || n.role == kRolePushButton) {
            if (!n.name.CopyFrom(n.text)) return false;
        }
        n.position = c.position;
        ++nodeCount_;
    }
    if (focus_ >= 0) nodes_[focus_].Set(kStateFocused, true);  // the dialog is active from the start
    return true;
}

// ---- where the objects are ----------------------------------------------------------

void Accessibility::Sized(int width, int height) noexcept {
    if (nodeCount_ < 2) return;
    nodes_[1].box = {0, 0, width > 0 ? width : 0, height > 0 ? height : 0};
}

// The index is the control's place in the window's list, not the node's. A control without a node
// matches nothing.
void Accessibility::ControlPlaced(std::size_t index, int left, int top, int width, int height) noexcept {
    for (std::size_t i = 2; i < nodeCount_; ++i) {
        if (nodes_[i].control == static_cast<int>(index)) {
            nodes_[i].box = {left, top, width > 0 ? width : 0, height > 0 ? height : 0};
        }
    }
}

void Accessibility::Placed(int screenX, int screenY, bool haveScreenPosition) noexcept {
    // With no known position the origin is 0,0, so screen coordinates come out the same as window
    // coordinates.
    screenX_ = haveScreenPosition ? screenX : 0;
    screenY_ = haveScreenPosition ? screenY : 0;
    onScreen_ = haveScreenPosition;
}

// Boxes are stored relative to the window. With the window at 100,200 a control at 10,20 is at
// 10,20 for the window and for its parent, and at 110,220 for the screen. The application has no
// box, and an unknown coordinate type fails.
bool Accessibility::Extents(std::size_t node, std::uint32_t coordinates, Box& out) const noexcept {
    if (node == 0 || node >= nodeCount_) return false;
    out = nodes_[node].box;
    switch (coordinates) {
    case kCoordinatesWindow: return true;
    case kCoordinatesParent:
        // The controls' parent is the window; the window's, the application, has no place.
        if (node != 1) return true;
        [[fallthrough]];
    case kCoordinatesScreen:
        out.left += screenX_;
        out.top += screenY_;
        return true;
    default: return false;
    }
}

void Accessibility::ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept {
    for (std::size_t i = 2; i < nodeCount_; ++i) {
        AccessibleNode& n = nodes_[i];
        if (n.control != static_cast<int>(index)) continue;
        // The new text is converted first and compared, so an equal one replaces nothing. If
        // memory runs out the old text stays, while the position below is still taken.
        AccessibleText now;
        if (now.Set(text, length) && !now.Same(n.text)) {
            n.text = std::move(now);
            if (n.role == kRoleLabel || n.role == kRolePushButton) n.name.CopyFrom(n.text);
        }
        n.position = position;
    }
}

// ---- the bus ------------------------------------------------------------------------

void Accessibility::Describe(const dialoghost::SurfaceWindow& window) noexcept {
    // The tree is kept whole or not at all: with no nodes, Start returns at once and Extents fails
    // for every node.
    if (!Build(window)) {
        nodes_.reset();
        nodeCount_ = 0;
        focus_ = -1;
    }
}

// Needs the tree from Describe and does nothing while a connection is up. A local desktop bus is
// greeted directly; otherwise the session bus is asked for its address first, which adds the
// phases SessionHello and SessionAddress before Hello.
void Accessibility::Start(const char* desktopBus, const char* sessionBus, int windowDescriptor) noexcept {
    if (phase_ != Phase::Off || epoll_.valid() || nodeCount_ < 2) return;
    const bool onRoot = LocalAddress(desktopBus);
    if (!onRoot && !LocalAddress(sessionBus)) return;
    epoll_.reset(AboveStandardDescriptors(epoll_create1(EPOLL_CLOEXEC)));
    timer_.reset(AboveStandardDescriptors(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)));
    if (!epoll_.valid() || !timer_.valid()) return Drop();
    // The window's descriptor goes into the same epoll set as the timer, so the window's loop can
    // wait on the single descriptor that Descriptor returns and still wake for both.
    epoll_event x{};
    x.events = EPOLLIN;
    x.data.fd = windowDescriptor;
    epoll_event t{};
    t.events = EPOLLIN;
    t.data.fd = timer_.get();
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, windowDescriptor, &x) != 0 ||
        epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, timer_.get(), &t) != 0) {
        return Drop();
    }
    // One deadline covers every step up to registration, including the change from the session bus
    // to the desktop's. The timer makes the epoll descriptor readable then, so even a silent bus
    // is given up on time.
    deadlineNs_ = MonotonicNs() + kRegisterBoundNs;
    SetTimer(deadlineNs_);
    phase_ = onRoot ? Phase::Hello : Phase::SessionHello;
    if (!bus_.Open(onRoot ? desktopBus : sessionBus, epoll_.get(), WindowCut())) return Drop();
    // Nothing has been polled yet, so this first pass looks for no events; it starts the exchange
    // and sets the timer for what comes next.
    Serve(false);
}

void Accessibility::SetTimer(std::uint64_t atNs) noexcept {
    // Saves the system call when the time stands. timerAtNs_ follows only a successful call, so a
    // failed one is tried again.
    if (atNs == timerAtNs_ || !timer_.valid()) return;
    itimerspec when{};
    when.it_value = AsTimespec(atNs);  // 0: disarmed
    if (timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &when, nullptr) == 0) timerAtNs_ = atNs;
}

// Gives up on the bus; the window goes on without it.
void Accessibility::Drop() noexcept {
    ReleaseKeys();
    bus_.Close();
    phase_ = Phase::Off;
    waitingFor_ = 0;
    timer_.reset();
    epoll_.reset();
    // Forgotten with the timer it belonged to; otherwise a new timer asked for the same time would
    // be taken as already set.
    timerAtNs_ = 0;
}

// The answer changes when the bus is dropped, so a loop must ask again before each wait rather
// than keep the descriptor.
int Accessibility::Descriptor(int windowDescriptor) const noexcept {
    return phase_ != Phase::Off && epoll_.valid() ? epoll_.get() : windowDescriptor;
}

bool Accessibility::Call(const char* destination, const char* path, const char* interface, const char* member,
                         const char* argument, bool reference) noexcept {
    Writer w;
    w.MethodCall(destination, path, interface, member);
    if (reference) {
        w.Reference(argument, kRootPath);
    } else if (argument != nullptr) {
        w.String(argument);
    }
    // The call's serial is left in waitingFor_, where Receive matches the reply to it. There is
    // room for one, so each call of the registration waits for the reply to the one before.
    return bus_.Send(w, &waitingFor_);
}

// One pass over the connection: see what is ready, give up if the deadline has passed, read,
// handle each message, send, and set the timer for the next wake. Any step may drop the bus, so
// the phase or the bus is checked again before going on.
void Accessibility::Serve(bool readable) noexcept {
    if (phase_ == Phase::Off) return;
    std::uint32_t busEvents = 0;
    if (readable) {
        // Which of ours was ready; the window system's own is its presenter's.
        epoll_event events[4];
        // A timeout of 0 only asks what is ready and never holds up the window's thread.
        const int n = epoll_wait(epoll_.get(), events, 4, 0);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == timer_.get()) {
                std::uint64_t expirations = 0;
                // The timer must be read empty, or the epoll descriptor would stay readable and
                // the loop would spin. It is non-blocking, so the last read fails instead of
                // waiting.
                while (read(timer_.get(), &expirations, sizeof expirations) > 0) {
                }
            } else if (events[i].data.fd == bus_.Descriptor()) {
                busEvents = events[i].events;
            }
        }
    }
    const std::uint64_t now = MonotonicNs();
    // The deadline bounds only the registration; once registered, the connection may stay quiet
    // for as long as it likes.
    if (phase_ != Phase::Registered && now >= deadlineNs_) return Drop();
    bus_.Pump(busEvents, now);
    Message message;
    while (phase_ != Phase::Off && bus_.Next(message)) {
        Greeted();  // the name came just before: what follows may answer our next call
        if (phase_ != Phase::Off) Receive(message);
    }
    if (phase_ == Phase::Off) return;
    if (!bus_.Active()) return Drop();  // gone, or it sent what no bus sends
    // Called again for the case where the bus's answer to Hello came with no message after it, so
    // that the loop above never ran.
    Greeted();
    // Announced before the flush, so that whatever it queues leaves in this same pass.
    if (phase_ == Phase::Registered) Announce();
    bus_.Flush();
    if (!bus_.Active()) return Drop();
    if (phase_ != Phase::Registered) {
        // The earlier of the two wakes us: a retry at 1.5 s is used before a deadline at 2 s, one
        // at 2.5 s is not. 0 means no retry is due.
        const std::uint64_t retry = bus_.RetryAtNs();
        SetTimer(retry != 0 && retry < deadlineNs_ ? retry : deadlineNs_);
    } else {
        ExpireKeys(now);
        SetTimer(NextKeyDeadline());
    }
}

// The bus has answered our Hello: the next step of finding the registry.
void Accessibility::Greeted() noexcept {
    if (!bus_.Ready()) return;
    if (phase_ == Phase::SessionHello) {
        // The phase moves on before the call, so each step is taken once although Serve comes here
        // for every message.
        phase_ = Phase::SessionAddress;
        if (!Call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, false)) Drop();
    } else if (phase_ == Phase::Hello) {
        // Until Embed is answered, the registry and its root path serve as the application's
        // parent.
        if (!SetUtf8(uniqueName_, bus_.UniqueName()) || !SetUtf8(parentName_, kRegistry) ||
            !SetUtf8(parentPath_, kRootPath)) {
            return Drop();
        }
        phase_ = Phase::Embed;
        if (!Call(kRegistry, kRootPath, "org.a11y.atspi.Socket", "Embed", uniqueName_.c_str(), true)) Drop();
    }
}

void Accessibility::Receive(const Message& message) noexcept {
    if (message.type == kMethodCall) {
        // Calls are answered during Embed too, so a reader that asks before the registration's
        // reply has arrived is not left waiting.
        if (phase_ != Phase::Registered && phase_ != Phase::Embed) return;
        Writer reply;
        AnswerCall(message, *this, reply);
        // The call is carried out either way; only the reply is left out when the sender wants
        // none.
        if ((message.flags & kNoReplyExpected) == 0) bus_.Send(reply);
        return;
    }
    if (KeyAnswered(message)) return;
    // Only the reply to the outstanding call moves the registration on. Signals, late replies and
    // replies to other serials are ignored.
    if ((message.type != kMethodReturn && message.type != kError) || waitingFor_ == 0 ||
        message.replySerial != waitingFor_) {
        return;
    }
    // Cleared before the phases below, which may send a call of their own and store its serial
    // here.
    waitingFor_ = 0;
    if (message.type == kError) return Drop();
    // The replies' first arguments: an address, a reference.
    Reader r(message);
    WireText first, second;
    // GetAddress answers with a plain string, Embed with a structure of a bus name and an object
    // path. Any other shape leaves both texts empty, and each phase below decides what that means.
    if (r.Type() == 's') {
        r.Text(first);
    } else if (r.Type() == '(') {
        Reader inner;
        if (r.Enter(inner) && inner.Type() == 's' && inner.Text(first) && inner.Type() == 'o') inner.Text(second);
    }
    switch (phase_) {
    case Phase::SessionAddress: {
        // Copied: the message goes with the session's connection.
        char address[1024];
        // The zero needs a byte as well: an address of 1023 bytes still fits, one of 1024 does
        // not.
        if (first.size == 0 || first.size >= sizeof address) return Drop();
        std::memcpy(address, first.data, first.size + 1);
        if (!LocalAddress(address)) return Drop();
        // The same bus object now moves to the desktop's bus. Back in Hello, Greeted goes on to
        // Embed once that bus has answered, all within the first deadline.
        bus_.Close();
        phase_ = Phase::Hello;
        if (!bus_.Open(address, epoll_.get(), WindowCut())) Drop();
        return;
    }
    case Phase::Embed:
        // A reply without both parts keeps the registry as the parent and still counts as
        // registered.
        if (first.size != 0 && second.size != 0) {
            SetUtf8(parentName_, first.data, first.size);
            SetUtf8(parentPath_, second.data, second.size);
        }
        Registered();
        return;
    default:
        return;
    }
}

Accessibility::~Accessibility() { Close(); }

}  // namespace kov::atspi
