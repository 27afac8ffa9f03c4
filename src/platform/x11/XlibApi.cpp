// SPDX-License-Identifier: MIT
#include "platform/x11/XlibApi.h"

#include "platform/Services.h"
#include "platform/posix/LowDescriptors.h"
#include "platform/posix/MonotonicClock.h"
#include "platform/x11/ServerProbe.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kov::x11 {

namespace {

// The libraries stay loaded: libX11 keeps process-wide state (handlers,
// locale, extensions) that unloading would leave dangling.
void* Open(const char* file) noexcept { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

template <class Fn>
bool Resolve(void* library, const char* name, Fn& out) noexcept {
    out = reinterpret_cast<Fn>(dlsym(library, name));
    return out != nullptr;
}

bool LoadXftFrom(const char* file, Xft& out) noexcept {
    void* library = Open(file);
    if (library == nullptr) return false;
#define KOV_X11_RESOLVE(name, type) ok = ok && Resolve(library, #name, out.name);
    bool ok = true;
    KOV_XFT_FUNCTIONS(KOV_X11_RESOLVE)
#undef KOV_X11_RESOLVE
    return ok;
}

}  // namespace

bool LoadXlibFrom(const char* file, Xlib& out) noexcept {
    void* library = Open(file);
    if (library == nullptr) return false;
#define KOV_X11_RESOLVE(name, type) ok = ok && Resolve(library, #name, out.name);
    bool ok = true;
    KOV_XLIB_FUNCTIONS(KOV_X11_RESOLVE)
#undef KOV_X11_RESOLVE
    Resolve(library, "XSetIOErrorExitHandler", out.XSetIOErrorExitHandler);
    Resolve(library, "XESetWireToError", out.XESetWireToError);
    return ok;
}

const Xlib* LoadXlib() noexcept {
    static Xlib xlib;
    static const bool loaded = LoadXlibFrom("libX11.so.6", xlib);
    return loaded ? &xlib : nullptr;
}

const Xft* LoadXft() noexcept {
    static Xft xft;
    static const bool loaded = LoadXftFrom("libXft.so.2", xft);
    return loaded ? &xft : nullptr;
}

// ---- the server's first answer ------------------------------------------------------

namespace {

int Remaining(std::uint64_t deadline) noexcept {
    const std::uint64_t now = MonotonicNs();
    return now >= deadline ? 0 : static_cast<int>((deadline - now + 999999u) / 1000000u);
}

// Connects without blocking past the deadline; the socket, or -1 (errno kept).
int ConnectBounded(int family, const sockaddr* address, socklen_t length, std::uint64_t deadline) noexcept {
    const int fd = AboveStandardDescriptors(socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd < 0) return -1;
    if (connect(fd, address, length) == 0) return fd;
    if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (poll(&p, 1, Remaining(deadline)) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
            error == 0) {
            return fd;
        }
        errno = error != 0 ? error : ETIMEDOUT;
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

int ConnectLocal(unsigned number, std::uint64_t deadline) noexcept {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    char path[64];
    const int n = std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%u", number);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof address.sun_path - 1) return -1;
    // The abstract name first, then the file, as libX11 tries them.
    std::memcpy(address.sun_path + 1, path, static_cast<std::size_t>(n));
    const auto abstractLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    int fd = ConnectBounded(AF_UNIX, reinterpret_cast<sockaddr*>(&address), abstractLength, deadline);
    if (fd >= 0) return fd;
    std::memset(address.sun_path, 0, sizeof address.sun_path);
    std::memcpy(address.sun_path, path, static_cast<std::size_t>(n));
    return ConnectBounded(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address, deadline);
}

// -2 when the host's name can't be resolved here.
int ConnectTcp(const char* host, unsigned number, std::uint64_t deadline) noexcept {
    char port[16];
    std::snprintf(port, sizeof port, "%u", 6000 + number);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, port, &hints, &found) != 0) return -2;
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0 && Remaining(deadline) > 0; a = a->ai_next) {
        fd = ConnectBounded(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
    }
    freeaddrinfo(found);
    return fd;
}

}  // namespace

ProbeResult ProbeServer(const char* name, int boundMs) noexcept {
    // [host]:number[.screen], with "unix" or nothing as the host for the local socket.
    const char* colon = name != nullptr ? std::strrchr(name, ':') : nullptr;
    if (colon == nullptr || colon[1] < '0' || colon[1] > '9') return ProbeResult::Unknown;
    char* end = nullptr;
    const unsigned long number = std::strtoul(colon + 1, &end, 10);
    if (number > 65535 - 6000 || (*end != 0 && *end != '.')) return ProbeResult::Unknown;
    char host[256];
    const auto hostLength = static_cast<std::size_t>(colon - name);
    if (hostLength >= sizeof host || (hostLength > 0 && name[hostLength - 1] == ':')) return ProbeResult::Unknown;
    std::memcpy(host, name, hostLength);
    host[hostLength] = 0;
    if (std::strchr(host, '/') != nullptr) return ProbeResult::Unknown;

    const std::uint64_t deadline = MonotonicNs() + static_cast<std::uint64_t>(boundMs) * 1000000u;
    const bool local = hostLength == 0 || std::strcmp(host, "unix") == 0;
    const int fd = local ? ConnectLocal(static_cast<unsigned>(number), deadline)
                         : ConnectTcp(host, static_cast<unsigned>(number), deadline);
    if (fd == -2) return ProbeResult::Unknown;
    if (fd < 0) return errno == ETIMEDOUT ? ProbeResult::Silent : ProbeResult::NoServer;

    // The setup request with no authorisation, in this machine's byte order.
    const std::uint16_t one = 1;
    unsigned char request[12] = {};
    request[0] = *reinterpret_cast<const unsigned char*>(&one) == 1 ? 'l' : 'B';
    const std::uint16_t major = 11;
    std::memcpy(request + 2, &major, sizeof major);
    ProbeResult result = ProbeResult::Silent;
    if (send(fd, request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request)) {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, Remaining(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            unsigned char status = 0;
            const ssize_t n = recv(fd, &status, 1, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            result = n != 1 ? ProbeResult::Dropped : status == 1 ? ProbeResult::Accepted : ProbeResult::Refused;
            break;
        }
    } else {
        result = ProbeResult::Dropped;
    }
    close(fd);
    return result;
}

// ---- connections and their errors ---------------------------------------------------

namespace {
// A connection being opened on this thread, which libX11 has not handed over
// yet: a loss inside XOpenDisplay reaches only the process-wide handler, and
// the display's exit handler, which ends the process, is already chosen by
// then. The handler jumps back out of XOpenDisplay instead. libX11 has let go
// of the display's lock before it calls the handler; the half-made display
// is left as it is, its socket closed.
struct Connecting {
    std::jmp_buf back;
    Display* lost = nullptr;
};
thread_local Connecting* t_connecting = nullptr;

// A display lost inside XOpenDisplay can't be closed (that would talk to
// the server again); the first few are kept here, as they are.
void Abandon(Display* display) noexcept {
    static std::atomic<Display*> kept[8] = {};
    for (auto& slot : kept) {
        Display* empty = nullptr;
        if (slot.compare_exchange_strong(empty, display)) return;
    }
}

// Kept apart, with no objects of its own, for the jump.
Display* OpenDisplayGuarded(const Xlib& xlib, const char* name, Connecting& connecting) noexcept {
    if (setjmp(connecting.back) != 0) return nullptr;
    t_connecting = &connecting;
    Display* display = xlib.XOpenDisplay(name);
    t_connecting = nullptr;
    return display;
}
}  // namespace

// Xlib's error handlers are process-wide. Ours serve our own connections and
// pass every other display's errors on to the handler that was there before,
// so a host that uses X itself keeps its behaviour. Protocol errors are also
// caught per display, ahead of whatever handler the host has set since.
struct ConnectionRegistry {
    static pthread_mutex_t lock;
    static Connection* head;
    static std::atomic<XErrorHandler> previousError;
    static std::atomic<XIOErrorHandler> previousIOError;

    // Under lock. A connection is only removed by its own thread, which is the
    // one its handlers run on, so the result stays valid for the caller.
    static Connection* Find(Display* display) noexcept {
        pthread_mutex_lock(&lock);
        Connection* c = head;
        while (c != nullptr && c->display_ != display) c = c->next_;
        pthread_mutex_unlock(&lock);
        return c;
    }
    static void Add(Connection* connection) noexcept {
        pthread_mutex_lock(&lock);
        connection->next_ = head;
        head = connection;
        pthread_mutex_unlock(&lock);
    }
    static void Remove(Connection* connection) noexcept {
        pthread_mutex_lock(&lock);
        for (Connection** at = &head; *at != nullptr; at = &(*at)->next_) {
            if (*at == connection) {
                *at = connection->next_;
                break;
            }
        }
        pthread_mutex_unlock(&lock);
    }

    static int OnError(Display* display, XErrorEvent* event) {
        if (Connection* c = Find(display)) {
            ++c->errors_;
            return 0;
        }
        const XErrorHandler previous = previousError.load();
        return previous != nullptr ? previous(display, event) : 0;
    }
    // Per display: a false return keeps the error from every error handler.
    static Bool OnWireError(Display* display, XErrorEvent*, void*) {
        if (Connection* c = Find(display)) ++c->errors_;
        return 0;
    }
    static int OnIOError(Display* display) {
        if (Connection* c = Find(display)) {
            c->lost_ = true;
            return 0;
        }
        if (Connecting* connecting = t_connecting) {
            t_connecting = nullptr;
            connecting->lost = display;
            std::longjmp(connecting->back, 1);
        }
        const XIOErrorHandler previous = previousIOError.load();
        return previous != nullptr ? previous(display) : 0;
    }
    static void OnIOErrorExit(Display*, void* connection) { static_cast<Connection*>(connection)->lost_ = true; }

    // Its own lock, not the registry's: the handlers take that one inside
    // Xlib's. Run before every connection, so that a host that set its own
    // error handler since the last one still passes other displays' errors on.
    static void Install(const Xlib& xlib) noexcept {
        static pthread_mutex_t installing = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock(&installing);
        const XErrorHandler was = xlib.XSetErrorHandler(&OnError);
        if (was != &OnError) previousError = was;
        // Returning from the I/O handler is only survived with an exit handler.
        if (xlib.XSetIOErrorExitHandler != nullptr) {
            const XIOErrorHandler wasIO = xlib.XSetIOErrorHandler(&OnIOError);
            if (wasIO != &OnIOError) previousIOError = wasIO;
        }
        pthread_mutex_unlock(&installing);
    }
};

pthread_mutex_t ConnectionRegistry::lock = PTHREAD_MUTEX_INITIALIZER;
Connection* ConnectionRegistry::head = nullptr;
std::atomic<XErrorHandler> ConnectionRegistry::previousError{nullptr};
std::atomic<XIOErrorHandler> ConnectionRegistry::previousIOError{nullptr};

namespace {
constexpr int kOpenAttempts = 4;
constexpr useconds_t kOpenRetryUs = 10000;
// How long a server may take to answer a new connection.
constexpr int kConnectBoundMs = 1500;
// X error codes run from 1 to 255.
constexpr int kErrorCodes = 256;

ProbeResult Probe(const char* name) noexcept {
    ProbeResult result = ProbeServer(name, kConnectBoundMs);
    // Xvfb drops a connection now and then that comes right after another
    // one closed; a few tries a little apart get through.
    for (int attempt = 1; result == ProbeResult::Dropped && attempt < kOpenAttempts; ++attempt) {
        usleep(kOpenRetryUs);
        result = ProbeServer(name, kConnectBoundMs);
    }
    return result;
}
}  // namespace

bool Connection::Open(const Xlib& xlib, const char* name, ConnectionCut* cut) noexcept {
    if (display_ != nullptr) return true;
    if (name == nullptr || name[0] == 0 || (cut != nullptr && cut->IsCut())) return false;
    const ProbeResult probe = Probe(name);
    if (probe == ProbeResult::NoServer || probe == ProbeResult::Silent || probe == ProbeResult::Dropped) {
        return false;
    }
    ConnectionRegistry::Install(xlib);
    xlib_ = &xlib;
    lost_ = false;
    Display* display = nullptr;
    {
        // libX11's socket must not become the host's closed stdout.
        const StandardDescriptorsHeld held;
        // Retried only where its failure can't be a refusal that libX11 reports
        // on the host's stderr each time.
        const int attempts = probe == ProbeResult::Accepted ? kOpenAttempts : 1;
        for (int attempt = 0; display == nullptr && attempt < attempts; ++attempt) {
            if (attempt > 0) usleep(kOpenRetryUs);
            Connecting connecting;
            display = OpenDisplayGuarded(xlib, name, connecting);
            if (connecting.lost != nullptr) {
                close(xlib.XConnectionNumber(connecting.lost));
                Abandon(connecting.lost);
                return false;
            }
        }
    }
    if (display == nullptr) return false;
    display_ = display;
    cut_ = AboveStandardDescriptors(fcntl(xlib.XConnectionNumber(display), F_DUPFD_CLOEXEC, 3));
    if (cut != nullptr && cut_ >= 0 && cut->Add(cut_)) cutBy_ = cut;
    ConnectionRegistry::Add(this);
    if (xlib.XSetIOErrorExitHandler != nullptr) {
        xlib.XSetIOErrorExitHandler(display, &ConnectionRegistry::OnIOErrorExit, this);
    }
    if (xlib.XESetWireToError != nullptr) {
        for (int code = 1; code < kErrorCodes; ++code) {
            xlib.XESetWireToError(display, code, &ConnectionRegistry::OnWireError);
        }
    }
    return true;
}

Connection::~Connection() {
    if (display_ == nullptr) return;
    // Errors of the closing round trip still come to this connection's count.
    xlib_->XCloseDisplay(display_);
    ConnectionRegistry::Remove(this);
    if (cutBy_ != nullptr) cutBy_->Remove(cut_);
    if (cut_ >= 0) close(cut_);
}

}  // namespace kov::x11
