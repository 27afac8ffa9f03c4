// SPDX-License-Identifier: MIT
// The window with and without an accessibility bus, as one timed run:
// Create until the window is mapped and until a screen reader hears it
// (its Window:Create event on the accessibility bus), Delete until it
// returns, a key press until the window has drawn again, and the CPU of a
// still window, each condition interleaved with the others. Libraries are loaded by path, so that an older build can run beside
// this one.
//   kovsys_a11y_measure CYCLES STILL_SECONDS NAME=LIBRARY.so...
// Run inside tests/with-atspi.sh (scripts/measure-a11y.sh does).
#include "LoadedLibraries.h"
#include "Stats.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using kovbench::CpuSeconds;
using Library = kovbench::LoadedLibrary;
// Every timestamp here comes from this one monotonic clock, so a time taken inside Ear or Desktop
// can be subtracted from a t0 taken in main.
std::int64_t NowNs() { return kovbench::MonotonicNs(); }
void SleepMs(int ms) { kovbench::SleepFor(ms); }

// What a window created next can find: no bus address, the real accessibility bus, or a socket
// that takes connections and never answers. Desktop::Use puts each into effect.
enum class Bus { Absent, Live, Silent };
const char* BusName(Bus b) { return b == Bus::Absent ? "no bus" : b == Bus::Live ? "a bus" : "a silent bus"; }

// One library under one bus state, with the samples of all its rounds. The library pointer points
// into main's vector, which must not grow once conditions exist.
struct Condition {
    const Library* library;
    Bus bus;
    // registeredMs is filled for Bus::Live alone; the report prints "-" where it is empty.
    std::vector<double> mapMs, registeredMs, deleteMs, keyMs;
    // Sums over the still rounds; the percentage is taken from the totals, so each round weighs by
    // its real length.
    double cpu = 0, seconds = 0;
};

// A screen reader's ear on the accessibility bus: a plain client of the
// system's libdbus (loaded here, never by the library) with a match rule
// for the windows' Create events.
class Ear {
public:
    // Any failed step leaves connection_ null, which is what Ok() reports. The library handle is
    // never closed, so the function pointers stay valid for the life of the process.
    explicit Ear(const char* address) {
        void* so = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr || address == nullptr) return;
        // Casts the symbol to the type of the pointer it is stored in. decltype(f) is a reference
        // here, hence the remove_reference.
        const auto get = [so](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(so, name));
            return f != nullptr;
        };
        // All the symbols must resolve before the first call into libdbus, since later methods
        // call through them without checking.
        if (!get(open_, "dbus_connection_open_private") || !get(register_, "dbus_bus_register") ||
            !get(addMatch_, "dbus_bus_add_match") || !get(fd_, "dbus_connection_get_unix_fd") ||
            !get(readWrite_, "dbus_connection_read_write") || !get(pop_, "dbus_connection_pop_message") ||
            !get(member_, "dbus_message_get_member") ||
            !get(unref_, "dbus_message_unref") || !get(errorInit_, "dbus_error_init")) {
            return;
        }
        // libdbus wants an error initialised before it is passed to any call.
        errorInit_(error_);
        connection_ = open_(address, error_);
        // A private connection must register with the bus by hand before it can send or receive
        // anything else.
        if (connection_ == nullptr || register_(connection_, error_) == 0) {
            connection_ = nullptr;
            return;
        }
        // With an error passed in, libdbus waits for the bus's reply instead of just queueing the
        // request, so the rule is settled before the first window is made.
        addMatch_(connection_, "type='signal',interface='org.a11y.atspi.Event.Window',member='Create'", error_);
        // The descriptor lets NextCreateNs sleep in poll() between reads.
        fd_(connection_, &descriptor_);
    }
    bool Ok() const { return connection_ != nullptr && descriptor_ >= 0; }
    // Forgets what has come so far.
    void Drain() {
        // Timeout 0: takes in what the socket already holds and doesn't wait for more.
        readWrite_(connection_, 0);
        while (void* m = pop_(connection_)) unref_(m);
    }
    // Returns the moment the event was read here, or -1 after timeoutMs. Events already queued
    // count too, so call Drain before creating the window to be timed.
    std::int64_t NextCreateNs(int timeoutMs) {
        const std::int64_t deadline = NowNs() + static_cast<std::int64_t>(timeoutMs) * 1000000;
        for (;;) {
            readWrite_(connection_, 0);
            while (void* m = pop_(connection_)) {
                const char* member = member_(m);
                // The bus also sends signals no match rule asked for, such as NameAcquired after
                // registration, so the member name is checked.
                const bool create = member != nullptr && std::strcmp(member, "Create") == 0;
                // The member string belongs to the message, so it is compared before the message
                // is released.
                unref_(m);
                if (create) return NowNs();
            }
            const std::int64_t left = deadline - NowNs();
            if (left <= 0) return -1;
            pollfd fd{descriptor_, POLLIN, 0};
            // The +1 rounds up: with 400000 ns left the division gives 0, and poll(0) would spin
            // until the deadline. The wait can overrun by up to a millisecond.
            poll(&fd, 1, static_cast<int>(left / 1000000) + 1);
        }
    }

private:
    void* (*open_)(const char*, void*) = nullptr;
    unsigned (*register_)(void*, void*) = nullptr;
    void (*addMatch_)(void*, const char*, void*) = nullptr;
    unsigned (*fd_)(void*, int*) = nullptr;
    unsigned (*readWrite_)(void*, int) = nullptr;
    void* (*pop_)(void*) = nullptr;
    const char* (*member_)(void*) = nullptr;
    void (*unref_)(void*) = nullptr;
    void (*errorInit_)(void*) = nullptr;
    alignas(void*) unsigned char error_[64] = {};  // libdbus's DBusError, which we never read
    void* connection_ = nullptr;
    int descriptor_ = -1;
};

// The X side of the run. Use() sets the bus state through a root window property and this
// process's environment, both shared by every window, so only one condition can be in force at a
// time and Use() must come before Create.
class Desktop {
public:
    Desktop() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        root_ = DefaultRootWindow(display_);
        // Reports the mapping of the root's direct children, whichever client owns them.
        XSelectInput(display_, root_, SubstructureNotifyMask);
        atom_ = XInternAtom(display_, "AT_SPI_BUS", False);
        if (const char* a = std::getenv("KOVSYS_ATSPI_ADDRESS")) live_ = a;
        // Copied into a string because Use() later unsets and replaces the variable.
        if (const char* s = std::getenv("DBUS_SESSION_BUS_ADDRESS")) session_ = s;
        char dir[] = "/tmp/kovsys-measure-XXXXXX";
        if (mkdtemp(dir) != nullptr) {
            dir_ = dir;
            path_ = dir_ + "/silent";
            // Non-blocking so that the accept loop in Use() ends when no connection is waiting.
            // The kernel completes a connect to a listening socket by itself, so a client gets
            // through and then waits for a reply.
            listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
            if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0) {
                close(listener_);
                listener_ = -1;
            }
        }
    }
    ~Desktop() {
        // A root property outlives the client that set it, so the live address is put back before
        // the display is closed.
        Use(Bus::Live);
        if (listener_ >= 0) close(listener_);
        // The socket file goes first, as rmdir takes only an empty folder.
        if (!path_.empty()) unlink(path_.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    // The session address is not required; without it the live condition runs with
    // DBUS_SESSION_BUS_ADDRESS unset.
    bool Ok() const { return display_ != nullptr && !live_.empty() && listener_ >= 0; }

    void Use(Bus bus) {
        // The silent bus's earlier connections: accepted and closed, never answered.
        for (int peer; (peer = accept(listener_, nullptr, nullptr)) >= 0;) close(peer);
        const std::string silent = "unix:path=" + path_;
        const std::string& address = bus == Bus::Live ? live_ : silent;
        if (bus == Bus::Absent) {
            XDeleteProperty(display_, root_, atom_);
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            // Both the live and the silent bus are announced this way; only the address differs.
            XChangeProperty(display_, root_, atom_, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(address.c_str()), static_cast<int>(address.size()));
            if (bus == Bus::Live && !session_.empty()) {
                setenv("DBUS_SESSION_BUS_ADDRESS", session_.c_str(), 1);
            } else {
                unsetenv("DBUS_SESSION_BUS_ADDRESS");
            }
        }
        // Waits until the server has handled the property change, so a window created next on
        // another connection sees it.
        XSync(display_, False);
    }
    void Drain() {
        // The round trip brings in every event the server had already generated, so the loop below
        // discards those too.
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }
    // Takes the first MapNotify of any top-level window, so Drain must come before Create. The
    // time is when the event was read, not when the server sent it.
    std::int64_t NextMapNs(int timeoutMs, Window* mapped = nullptr) {
        const std::int64_t deadline = NowNs() + static_cast<std::int64_t>(timeoutMs) * 1000000;
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != MapNotify) continue;
                mapped_ = event.xmap.window;
                if (mapped != nullptr) *mapped = mapped_;
                return NowNs();
            }
            const std::int64_t left = deadline - NowNs();
            if (left <= 0) return -1;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left / 1000000) + 1);
        }
    }

    // A key pressed and let go in the window, then an exposure of all of it:
    // the time until the window has drawn again (Damage tells), or -1.
    double KeyToRedrawMs(Window window) {
        // Asked once and kept: Damage events are numbered from a base that the server assigns.
        if (damageBase_ < 0) {
            int error = 0;
            if (XDamageQueryExtension(display_, &damageBase_, &error) == 0) return -1;
        }
        // NonEmpty sends one event when the damaged region goes from empty to non-empty, then none
        // until it is emptied again.
        const Damage damage = XDamageCreate(display_, window, XDamageReportNonEmpty);
        // Cleared without an exposure, and that drawing forgotten.
        XClearArea(display_, window, 0, 0, 0, 0, False);
        // Empties the region, which re-arms the report; otherwise the redraw being timed would
        // raise no event.
        XDamageSubtract(display_, damage, None, None);
        // Events from the clearing must arrive before the loop below drops them, or a stale one
        // would end the timing at once.
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
        XEvent key{};
        key.xkey.type = KeyPress;
        key.xkey.display = display_;
        key.xkey.window = window;
        key.xkey.root = root_;
        key.xkey.time = CurrentTime;
        // Key events carry keycodes, so the one for Return is looked up in the server's current
        // mapping.
        key.xkey.keycode = XKeysymToKeycode(display_, XK_Return);
        key.xkey.same_screen = True;
        // The count field stays 0, which marks this as the last Expose of its series.
        XEvent expose{};
        expose.xexpose.type = Expose;
        expose.xexpose.display = display_;
        expose.xexpose.window = window;
        expose.xexpose.width = 4096;
        expose.xexpose.height = 4096;
        const std::int64_t t0 = NowNs();
        XSendEvent(display_, window, False, KeyPressMask, &key);
        // The same event can be reused, since XSendEvent has already copied the press into its
        // request.
        key.xkey.type = KeyRelease;
        XSendEvent(display_, window, False, KeyReleaseMask, &key);
        XSendEvent(display_, window, False, ExposureMask, &expose);
        XFlush(display_);
        // -1 means no redraw seen yet, and is also what the caller gets after two seconds.
        double ms = -1;
        const std::int64_t deadline = t0 + 2000000000;
        while (ms < 0 && NowNs() < deadline) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                // The region isn't emptied again, so the first drawing gives the time and no
                // second event overwrites it.
                if (event.type == damageBase_ + XDamageNotify) ms = static_cast<double>(NowNs() - t0) / 1e6;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            // An event wakes poll() early; the 10 ms only bound how often the deadline is checked.
            if (ms < 0) poll(&fd, 1, 10);
        }
        XDamageDestroy(display_, damage);
        XSync(display_, False);
        return ms;
    }

private:
    Display* display_;
    int damageBase_ = -1;
    Window mapped_ = 0;
    XID root_ = 0;
    Atom atom_ = 0;
    std::string live_, session_, dir_, path_;
    int listener_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CYCLES STILL_SECONDS NAME=LIBRARY.so...\n", argv[0]);
        return 2;
    }
    const int cycles = std::atoi(argv[1]);
    const int stillSeconds = std::atoi(argv[2]);
    std::vector<Library> libraries;
    if (!kovbench::LoadLibraries(argc, argv, 3, "KOVSysProgressHandlerCreateUIW", libraries)) return 1;
    Desktop desktop;
    // Listens on the same address that the live condition announces.
    Ear ear(std::getenv("KOVSYS_ATSPI_ADDRESS"));
    if (!desktop.Ok() || !ear.Ok()) {
        std::fprintf(stderr, "needs DISPLAY, KOVSYS_ATSPI_ADDRESS and libdbus-1 (tests/with-atspi.sh)\n");
        return 1;
    }
    std::vector<Condition> conditions;
    for (const Library& l : libraries) {
        // Two libraries give six conditions: the first under each of the three bus states, then
        // the second.
        for (Bus b : {Bus::Absent, Bus::Live, Bus::Silent}) conditions.push_back({&l, b, {}, {}, {}, {}, 0, 0});
    }
    const char16_t title[] = u"Measuring";

    // Each cycle visits every condition once, so drift on the machine spreads over all of them.
    for (int cycle = 0; cycle < cycles; ++cycle) {
        for (Condition& c : conditions) {
            desktop.Use(c.bus);
            desktop.Drain();
            ear.Drain();
            void* handle = nullptr;
            const std::int64_t t0 = NowNs();
            if (c.library->create(&handle, title, 1000) != 0) return 1;
            // Read after Create has returned: a window mapped at 3 ms by a Create that returns at
            // 5 ms counts as 5 ms.
            const std::int64_t mapped = desktop.NextMapNs(10000);
            if (c.bus == Bus::Live) {
                // Waited for only with the live bus, as no event can reach the ear otherwise. It
                // is read after the map wait, so this time is never below the mapped one.
                const std::int64_t heard = ear.NextCreateNs(5000);
                if (heard < 0) return 1;
                c.registeredMs.push_back(static_cast<double>(heard - t0) / 1e6);
            }
            // Lies outside both timings, and lets the window run a little before Delete is timed.
            SleepMs(30);
            const std::int64_t t2 = NowNs();
            c.library->destroy(&handle);
            const std::int64_t t3 = NowNs();
            // Checked after Delete, so the handler is gone before the program gives up.
            if (mapped < 0) return 1;
            c.mapMs.push_back(static_cast<double>(mapped - t0) / 1e6);
            c.deleteMs.push_back(static_cast<double>(t3 - t2) / 1e6);
        }
    }
    // Keys: a window open and settled (registered, with a bus), then Return
    // pressed and the window exposed, over and over.
    for (int round = 0; round < 3; ++round) {
        for (Condition& c : conditions) {
            desktop.Use(c.bus);
            desktop.Drain();
            ear.Drain();
            void* handle = nullptr;
            if (c.library->create(&handle, title, 1000) != 0) return 1;
            Window window = 0;
            if (desktop.NextMapNs(10000, &window) < 0) return 1;
            if (c.bus == Bus::Live && ear.NextCreateNs(5000) < 0) return 1;
            SleepMs(200);
            // With CYCLES at 20, three rounds give 60 key samples per condition, against 20 for
            // mapping and Delete.
            for (int k = 0; k < cycles; ++k) {
                const double ms = desktop.KeyToRedrawMs(window);
                if (ms < 0) return 1;
                c.keyMs.push_back(ms);
                SleepMs(5);
            }
            c.library->destroy(&handle);
        }
    }
    // Still windows: a second to open and register, then the count stands still.
    for (int round = 0; round < 3 && stillSeconds > 0; ++round) {
        for (Condition& c : conditions) {
            desktop.Use(c.bus);
            void* handle = nullptr;
            if (c.library->create(&handle, title, 1000) != 0) return 1;
            c.library->update(handle, 500);
            SleepMs(1000);
            // Read after the settling second, so the cost of opening the window stays out of the
            // figure.
            const double before = CpuSeconds();
            const std::int64_t t0 = NowNs();
            SleepMs(stillSeconds * 1000);
            c.cpu += CpuSeconds() - before;
            // The measured time, as a sleep can overrun. Three rounds of 10 s that used 0.03 s of
            // CPU in all come out as 0.1 %.
            c.seconds += static_cast<double>(NowNs() - t0) / 1e9;
            c.library->destroy(&handle);
        }
    }

    std::printf("| Library | Bus | Create to mapped p50 (p90), ms | Create to heard p50 (p90), ms | Delete p50 (p90), ms "
                "| Key to redraw p50 (p90), ms | Still window CPU, %% of a core |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Condition& c : conditions) {
        char heard[64] = "-";
        if (!c.registeredMs.empty()) {
            // Nearest rank: of 10 samples, p50 is the 5th smallest and p90 the 9th.
            std::snprintf(heard, sizeof heard, "%.2f (%.2f)", kovbench::Percentile(c.registeredMs, 50),
                          kovbench::Percentile(c.registeredMs, 90));
        }
        // With STILL_SECONDS at 0 no time was added up, and the CPU column prints 0 instead of
        // dividing by zero.
        std::printf("| %s | %s | %.2f (%.2f) | %s | %.2f (%.2f) | %.3f (%.3f) | %.3f |\n", c.library->name.c_str(),
                    BusName(c.bus), kovbench::Percentile(c.mapMs, 50), kovbench::Percentile(c.mapMs, 90), heard,
                    kovbench::Percentile(c.deleteMs, 50), kovbench::Percentile(c.deleteMs, 90),
                    kovbench::Percentile(c.keyMs, 50), kovbench::Percentile(c.keyMs, 90),
                    c.seconds > 0 ? 100.0 * c.cpu / c.seconds : 0.0);
    }
    return 0;
}
