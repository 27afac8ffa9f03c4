// SPDX-License-Identifier: MIT
#include "platform/atspi/Accessibility.h"

#include "platform/Utf8.h"
#include "platform/posix/MonotonicClock.h"
#include "platform/atspi/AccessibleTree.h"

#include <errno.h>  // program_invocation_short_name
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace kov::atspi {

namespace {

constexpr char kRegistry[] = "org.a11y.atspi.Registry";
constexpr char kBusDaemon[] = "org.freedesktop.DBus";
// Finding the bus and registering: a bus that takes longer is given up.
constexpr std::uint64_t kRegisterBoundNs = 2000000000u;

// Only local sockets: a TCP or autolaunch address could block in connect.
bool LocalAddress(const char* address) noexcept {
    if (address == nullptr || address[0] == 0) return false;
    for (const char* at = address; *at != 0;) {
        if (std::strncmp(at, "unix:", 5) != 0) return false;
        const char* next = std::strchr(at, ';');
        if (next == nullptr) break;
        at = next + 1;
    }
    return true;
}

bool SetUtf8(AccessibleText& to, const char* s, std::size_t n) noexcept {
    std::unique_ptr<char[]> copy(new (std::nothrow) char[n + 1]);
    if (!copy) return false;
    std::memcpy(copy.get(), s, n);
    copy[n] = 0;
    to.characters = 0;
    for (std::size_t i = 0; i < n; ++i) to.characters += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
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
    characters = 0;
    for (std::size_t i = 0; i < length; ++i) characters += (static_cast<unsigned char>(copy[i]) & 0xC0) != 0x80;
    bytes = std::move(copy);
    return true;
}

bool AccessibleText::CopyFrom(const AccessibleText& other) noexcept {
    return SetUtf8(*this, other.c_str(), other.length);
}

void AccessibleNode::Set(int state, bool on) noexcept {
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
    nodes_.reset(new (std::nothrow) AccessibleNode[window.controlCount + 2]);
    if (!nodes_) return false;
    AccessibleNode& app = nodes_[0];
    app.role = kRoleApplication;
    const char* program = program_invocation_short_name != nullptr ? program_invocation_short_name : "";
    if (!SetUtf8(app.name, program)) return false;
    AccessibleNode& frame = nodes_[1];
    frame.role = kRoleFrame;
    frame.parent = 0;
    if (!frame.name.Set(window.caption, window.captionLength)) return false;
    for (int s : {kStateEnabled, kStateSensitive, kStateShowing, kStateVisible, kStateActive}) frame.Set(s, true);
    nodeCount_ = 2;
    for (std::size_t i = 0; i < window.controlCount; ++i) {
        const dialoghost::SurfaceControl& c = window.controls[i];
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
            continue;
        }
        for (int s : {kStateEnabled, kStateSensitive, kStateShowing, kStateVisible}) n.Set(s, true);
        // A label's name is its text; a text's is not, as toolkits have it.
        if (!n.text.Set(c.text, c.length)) return false;
        if (n.role == kRoleLabel || n.role == kRolePushButton) {
            if (!n.name.CopyFrom(n.text)) return false;
        }
        n.position = c.position;
        ++nodeCount_;
    }
    return true;
}

void Accessibility::ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept {
    for (std::size_t i = 2; i < nodeCount_; ++i) {
        AccessibleNode& n = nodes_[i];
        if (n.control != static_cast<int>(index)) continue;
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
    if (!Build(window)) {
        nodes_.reset();
        nodeCount_ = 0;
    }
}

void Accessibility::Start(const char* desktopBus, const char* sessionBus, int windowDescriptor) noexcept {
    if (phase_ != Phase::Off || epoll_ >= 0 || nodeCount_ < 2) return;
    const bool onRoot = LocalAddress(desktopBus);
    const char* session = sessionBus;
    if (!onRoot && !LocalAddress(session)) return;
    d_ = LoadDBus();
    if (d_ == nullptr) return;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (epoll_ < 0 || timer_ < 0) return Drop();
    epoll_event x{};
    x.events = EPOLLIN;
    x.data.fd = windowDescriptor;
    epoll_event t{};
    t.events = EPOLLIN;
    t.data.fd = timer_;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, windowDescriptor, &x) != 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &t) != 0) {
        return Drop();
    }
    deadlineNs_ = MonotonicNs() + kRegisterBoundNs;
    itimerspec bound{};
    bound.it_value = AsTimespec(deadlineNs_);
    timerfd_settime(timer_, TFD_TIMER_ABSTIME, &bound, nullptr);

    if (onRoot) {
        if (!Connect(desktopBus)) return Drop();
        phase_ = Phase::Hello;
    } else {
        if (!Connect(session)) return Drop();
        phase_ = Phase::SessionHello;
    }
    if (!Call(kBusDaemon, "/org/freedesktop/DBus", kBusDaemon, "Hello", nullptr, false)) return Drop();
    Serve(false);
}

bool Accessibility::Connect(const char* address) noexcept {
    DBusError error;
    d_->dbus_error_init(&error);
    connection_ = d_->dbus_connection_open_private(address, &error);
    d_->dbus_error_free(&error);
    if (connection_ == nullptr) return false;
    d_->dbus_connection_set_exit_on_disconnect(connection_, 0);
    int fd = -1;
    if (d_->dbus_connection_get_unix_fd(connection_, &fd) == 0 || fd < 0) return false;
    epoll_event b{};
    b.events = EPOLLIN;
    b.data.fd = fd;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &b) != 0) return false;
    busDescriptor_ = fd;
    watchingWrites_ = false;
    return true;
}

void Accessibility::Disconnect() noexcept {
    if (busDescriptor_ >= 0 && epoll_ >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, busDescriptor_, nullptr);
    busDescriptor_ = -1;
    if (connection_ != nullptr) {
        d_->dbus_connection_close(connection_);
        d_->dbus_connection_unref(connection_);
        connection_ = nullptr;
    }
}

// Gives up on the bus; the window goes on without it.
void Accessibility::Drop() noexcept {
    Disconnect();
    phase_ = Phase::Off;
    if (timer_ >= 0) close(timer_);
    if (epoll_ >= 0) close(epoll_);
    timer_ = epoll_ = -1;
}

int Accessibility::Descriptor(int windowDescriptor) const noexcept {
    return connection_ != nullptr && epoll_ >= 0 ? epoll_ : windowDescriptor;
}

bool Accessibility::Call(const char* destination, const char* path, const char* interface, const char* member,
                         const char* argument, bool reference) noexcept {
    DBusMessage* call = d_->dbus_message_new_method_call(destination, path, interface, member);
    if (call == nullptr) return false;
    Writer w(*d_, call);
    if (reference) {
        w.Reference(argument, kRootPath);
    } else if (argument != nullptr) {
        w.String(argument);
    }
    std::uint32_t serial = 0;
    const bool ok = w.Ok() && d_->dbus_connection_send(connection_, call, &serial) != 0;
    d_->dbus_message_unref(call);
    waitingFor_ = serial;
    return ok;
}

void Accessibility::Serve(bool readable) noexcept {
    if (connection_ == nullptr) return;
    if (readable) {
        std::uint64_t expirations = 0;
        while (read(timer_, &expirations, sizeof expirations) > 0) {
        }
    }
    if (phase_ != Phase::Registered && MonotonicNs() >= deadlineNs_) return Drop();
    // The socket is only touched when the wait said so, or output waits.
    if (readable || watchingWrites_) d_->dbus_connection_read_write(connection_, 0);
    while (connection_ != nullptr) {
        DBusMessage* message = d_->dbus_connection_pop_message(connection_);
        if (message == nullptr) break;
        Receive(message);
        d_->dbus_message_unref(message);
    }
    if (connection_ == nullptr) return;
    if (d_->dbus_connection_get_is_connected(connection_) == 0) return Drop();
    if (phase_ == Phase::Registered) Announce();
    if (d_->dbus_connection_has_messages_to_send(connection_) != 0) d_->dbus_connection_read_write(connection_, 0);
    WatchWrites();
}

// The bus's descriptor wakes the loop for writing only while messages wait
// for room in the socket. Before the bus has let us in they wait for its
// answer instead, which comes as input.
void Accessibility::WatchWrites() noexcept {
    const bool pending = d_->dbus_connection_get_is_authenticated(connection_) != 0 &&
                         d_->dbus_connection_has_messages_to_send(connection_) != 0;
    if (pending == watchingWrites_ || busDescriptor_ < 0) return;
    epoll_event b{};
    b.events = EPOLLIN | (pending ? EPOLLOUT : 0u);
    b.data.fd = busDescriptor_;
    if (epoll_ctl(epoll_, EPOLL_CTL_MOD, busDescriptor_, &b) == 0) watchingWrites_ = pending;
}

void Accessibility::Receive(DBusMessage* message) noexcept {
    const int type = d_->dbus_message_get_type(message);
    if (type == kDBusMessageMethodCall) {
        if (phase_ == Phase::Registered || phase_ == Phase::Embed) AnswerCall(*d_, connection_, message, *this);
        return;
    }
    if (type == kDBusMessageSignal) {
        const char* member = d_->dbus_message_get_member(message);
        if (member != nullptr && std::strcmp(member, "Disconnected") == 0) Drop();
        return;
    }
    if ((type != kDBusMessageMethodReturn && type != kDBusMessageError) || waitingFor_ == 0 ||
        d_->dbus_message_get_reply_serial(message) != waitingFor_) {
        return;
    }
    waitingFor_ = 0;
    if (type == kDBusMessageError) return Drop();
    // The replies' first arguments: a name, an address, a reference.
    DBusMessageIter it;
    const char* first = nullptr;
    const char* second = nullptr;
    if (d_->dbus_message_iter_init(message, &it) != 0) {
        const int argType = d_->dbus_message_iter_get_arg_type(&it);
        if (argType == kDBusTypeString) {
            d_->dbus_message_iter_get_basic(&it, &first);
        } else if (argType == kDBusTypeStruct) {
            DBusMessageIter inner;
            d_->dbus_message_iter_recurse(&it, &inner);
            if (d_->dbus_message_iter_get_arg_type(&inner) == kDBusTypeString) {
                d_->dbus_message_iter_get_basic(&inner, &first);
                d_->dbus_message_iter_next(&inner);
                if (d_->dbus_message_iter_get_arg_type(&inner) == kDBusTypeObjectPath) {
                    d_->dbus_message_iter_get_basic(&inner, &second);
                }
            }
        }
    }
    switch (phase_) {
    case Phase::SessionHello:
        phase_ = Phase::SessionAddress;
        if (!Call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, false)) Drop();
        return;
    case Phase::SessionAddress: {
        std::unique_ptr<char[]> address;
        const std::size_t n = first != nullptr ? std::strlen(first) : 0;
        if (!LocalAddress(first) || !(address.reset(new (std::nothrow) char[n + 1]), address)) return Drop();
        std::memcpy(address.get(), first, n + 1);
        Disconnect();
        if (!Connect(address.get())) return Drop();
        phase_ = Phase::Hello;
        if (!Call(kBusDaemon, "/org/freedesktop/DBus", kBusDaemon, "Hello", nullptr, false)) Drop();
        return;
    }
    case Phase::Hello:
        if (first == nullptr || !SetUtf8(uniqueName_, first) || !SetUtf8(parentName_, kRegistry) ||
            !SetUtf8(parentPath_, kRootPath)) {
            return Drop();
        }
        phase_ = Phase::Embed;
        if (!Call(kRegistry, kRootPath, "org.a11y.atspi.Socket", "Embed", uniqueName_.c_str(), true)) Drop();
        return;
    case Phase::Embed:
        if (first != nullptr && second != nullptr) {
            SetUtf8(parentName_, first);
            SetUtf8(parentPath_, second);
        }
        Registered();
        return;
    default:
        return;
    }
}

Accessibility::~Accessibility() { Close(); }

}  // namespace kov::atspi
