#include "platform/x11/XlibApi.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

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

// ---- connections and their errors ---------------------------------------------------

// Xlib's error handlers are process-wide. Ours serve our own connections and
// pass every other display's errors on to the handler that was there before,
// so a host that uses X itself keeps its behaviour.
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
    static int OnIOError(Display* display) {
        if (Connection* c = Find(display)) {
            c->lost_ = true;
            return 0;
        }
        const XIOErrorHandler previous = previousIOError.load();
        return previous != nullptr ? previous(display) : 0;
    }
    static void OnIOErrorExit(Display*, void* connection) { static_cast<Connection*>(connection)->lost_ = true; }

    // Its own lock, not the registry's: the handlers take that one inside Xlib's.
    static void Install(const Xlib& xlib) noexcept {
        static pthread_mutex_t installing = PTHREAD_MUTEX_INITIALIZER;
        static bool installed = false;
        pthread_mutex_lock(&installing);
        if (!installed) {
            installed = true;
            previousError = xlib.XSetErrorHandler(&OnError);
            // Returning from the I/O handler is only survived with an exit handler.
            if (xlib.XSetIOErrorExitHandler != nullptr) previousIOError = xlib.XSetIOErrorHandler(&OnIOError);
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
}  // namespace

bool Connection::Open(const Xlib& xlib) noexcept {
    if (display_ != nullptr) return true;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == 0) return false;
    ConnectionRegistry::Install(xlib);
    // Xvfb drops a connection now and then that comes right after another
    // one closed; a few tries a little apart get through.
    Display* display = xlib.XOpenDisplay(name);
    for (int attempt = 1; display == nullptr && attempt < kOpenAttempts; ++attempt) {
        usleep(kOpenRetryUs);
        display = xlib.XOpenDisplay(name);
    }
    if (display == nullptr) return false;
    xlib_ = &xlib;
    display_ = display;
    ConnectionRegistry::Add(this);
    if (xlib.XSetIOErrorExitHandler != nullptr) {
        xlib.XSetIOErrorExitHandler(display, &ConnectionRegistry::OnIOErrorExit, this);
    }
    return true;
}

Connection::~Connection() {
    if (display_ == nullptr) return;
    // Errors of the closing round trip still come to this connection's count.
    xlib_->XCloseDisplay(display_);
    ConnectionRegistry::Remove(this);
}

}  // namespace kov::x11
