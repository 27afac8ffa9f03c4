// SPDX-License-Identifier: MIT
// The Wayland window against the X11 window on XWayland, in one sway of its
// own (headless, XWayland started with it), as one timed run, the two
// interleaved cycle by cycle:
//   - Create until sway maps the window (its IPC's window "new", which sway
//     sends when the window's first buffer is committed, Wayland or X);
//   - Delete until it returns;
//   - the process's CPU while the window stays open with a still count;
//   - the process's resident memory with the window open, and before any.
// The library is loaded by path.
//   kovsys_wayland_measure LIBRARY.so CYCLES STILL_SECONDS
#include "LoadedLibraries.h"
#include "Stats.h"

#include "support/PrivateCompositor.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kovbench::CpuSeconds;
using kovbench::ResidentKb;
std::int64_t NowNs() { return kovbench::MonotonicNs(); }
void SleepMs(int ms) { kovbench::SleepFor(ms); }

// sway's IPC: a subscription to its window events.
class SwayEvents {
public:
    // Connects and subscribes in one go. When the socket or the connection fails it returns with
    // ok_ still false, so the caller has to ask Ok() first; the destructor closes whatever
    // descriptor was opened.
    explicit SwayEvents(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        const std::string payload = "[\"window\"]";
        Send(2, payload);  // SUBSCRIBE
        // The first message back is the reply to the subscription. Taking it here leaves events
        // alone for the later calls of Next.
        ok_ = Next(5000).find("\"success\": true") != std::string::npos;
    }
    ~SwayEvents() {
        if (fd_ >= 0) close(fd_);
    }
    bool Ok() const { return ok_; }
    // The time of the next window event with this change, or -1.
    std::int64_t NextNs(const char* change, int timeoutMs) {
        // One deadline covers the whole search, so events with other changes don't start the
        // timeout afresh. The cast comes before the product because 10000 ms is 10,000,000,000 ns,
        // more than 32 bits hold.
        const std::int64_t deadline = NowNs() + static_cast<std::int64_t>(timeoutMs) * 1000000;
        const std::string wanted = std::string("\"change\": \"") + change + "\"";
        for (;;) {
            // The division rounds down, so with 999,999 ns left this is 0 and the search ends.
            const int left = static_cast<int>((deadline - NowNs()) / 1000000);
            if (left <= 0) return -1;
            const std::string event = Next(left);
            // Stamped as soon as the message is read, so the text search below adds nothing to the
            // time.
            const std::int64_t at = NowNs();
            // Next gives an empty string for a timeout, an error and a closed connection alike;
            // all of them end the search.
            if (event.empty()) return -1;
            if (event.find(wanted) != std::string::npos) return at;
        }
    }
    // With a timeout of 0, Next takes what has already arrived and returns empty as soon as
    // nothing is waiting.
    void Drain() {
        while (!Next(0).empty()) {
        }
    }

private:
    void Send(std::uint32_t type, const std::string& payload) {
        // A message is six bytes of magic, the payload's length and the type as 32-bit words in
        // the machine's byte order, then the payload. For the subscription the words are 10 and 2,
        // and the whole message is 6 + 8 + 10 = 24 bytes.
        std::string m = "i3-ipc";
        const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
        m.append(reinterpret_cast<const char*>(header), sizeof header);
        m += payload;
        (void)!write(fd_, m.data(), m.size());
    }
    // Reads exactly n bytes, since a stream may hand over a message in pieces. The caller's
    // timeout holds until the first byte; after that each wait gets 5 s, because giving up inside
    // a message would leave the next read starting in its middle. A timeout, an error or the end
    // of the stream gives false.
    bool ReadAll(char* to, std::size_t n, int timeoutMs) {
        std::size_t got = 0;
        while (got < n) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, got == 0 ? timeoutMs : 5000) != 1) return false;
            const ssize_t r = read(fd_, to + got, n - got);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
    std::string Next(int timeoutMs) {
        char header[14];
        if (!ReadAll(header, sizeof header, timeoutMs)) return {};
        std::uint32_t length = 0;
        // The length stands after the six magic bytes, where a 32-bit word isn't aligned, hence
        // the copy. The type in the last four bytes isn't looked at.
        std::memcpy(&length, header + 6, 4);
        std::string body(length, '\0');
        if (length > 0 && !ReadAll(body.data(), length, 5000)) return {};
        return body;
    }
    int fd_ = -1;
    bool ok_ = false;
};

// The casts from dlsym check nothing, so these signatures must match the exported functions.
// Create writes the handle through its first argument, and destroy takes the address of that same
// handle.
struct Library {
    int (*create)(void**, const char16_t*, int) = nullptr;
    int (*update)(void*, int) = nullptr;
    int (*destroy)(void**) = nullptr;
};

// The vectors get one value per counted cycle, for the percentiles. CPU and elapsed time are
// summed instead, so the CPU figure is one share over all the still periods together.
struct Condition {
    const char* name;
    bool wayland;
    std::vector<double> mapMs, deleteMs, rssKb;
    double cpu = 0, seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIBRARY.so CYCLES STILL_SECONDS\n", argv[0]);
        return 2;
    }
    const int cycles = std::atoi(argv[2]);
    const double still = std::atof(argv[3]);
    // Read before dlopen, so that the difference from `loaded` shows what loading the library
    // adds.
    const long before = ResidentKb();
    // RTLD_NOW binds the library's functions here: a missing symbol fails the load, and no lazy
    // binding falls into a timed call.
    void* so = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (so == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    Library lib;
    lib.create = reinterpret_cast<int (*)(void**, const char16_t*, int)>(dlsym(so, "KOVSysProgressHandlerCreateUIW"));
    lib.update = reinterpret_cast<int (*)(void*, int)>(dlsym(so, "KOVSysProgressHandlerUpdate"));
    lib.destroy = reinterpret_cast<int (*)(void**)>(dlsym(so, "KOVSysProgressHandlerDelete"));
    if (lib.create == nullptr || lib.update == nullptr || lib.destroy == nullptr) return 1;
    const long loaded = ResidentKb();

    kovtest::PrivateCompositor sway(kovtest::CompositorKind::Sway, kovtest::CompositorOptions{1, true});
    if (!sway.Ok() || sway.XDisplay().empty()) {
        std::fprintf(stderr, "no sway with XWayland\n");
        return 1;
    }
    SwayEvents events(sway.IpcSocket());
    if (!events.Ok()) {
        std::fprintf(stderr, "no sway IPC\n");
        return 1;
    }
    // The X11 window's runtime folder holds no compositor's socket.
    char empty[] = "/tmp/kovsys-no-compositor-XXXXXX";
    if (mkdtemp(empty) == nullptr) return 1;

    // The ratios at the end take the first entry as Wayland and the second as X11, so the order
    // matters.
    Condition conditions[] = {{"Wayland, native", true, {}, {}, {}}, {"X11, on XWayland", false, {}, {}, {}}};
    // Leaves one kind of display named in the environment, and so must run before create. The
    // setting is the whole process's, which is why the two windows take turns and aren't open
    // together.
    const auto use = [&](const Condition& c) {
        if (c.wayland) {
            setenv("WAYLAND_DISPLAY", sway.Socket().c_str(), 1);
            setenv("XDG_RUNTIME_DIR", sway.RuntimeDir().c_str(), 1);
            unsetenv("DISPLAY");
        } else {
            unsetenv("WAYLAND_DISPLAY");
            // Unsetting WAYLAND_DISPLAY isn't enough: libwayland then tries wayland-0 in the
            // runtime folder, so that folder has to be an empty one.
            setenv("XDG_RUNTIME_DIR", empty, 1);
            setenv("DISPLAY", sway.XDisplay().c_str(), 1);
        }
    };
    const std::u16string title = u"Measured";
    // One of each first, not counted: XWayland's first client, the first faces.
    for (int round = -1; round < cycles; ++round) {
        for (Condition& c : conditions) {
            use(c);
            // Done before the clock starts, so that an event left from the previous window can't
            // be taken for this one's.
            events.Drain();
            void* handle = nullptr;
            const std::int64_t t0 = NowNs();
            if (lib.create(&handle, title.c_str(), 1000) != 0) return 1;
            // The span from t0 includes create itself. An event that arrives while create still
            // runs waits in the socket and is stamped when it is read here.
            const std::int64_t mapped = events.NextNs("new", 10000);
            if (mapped < 0) {
                std::fprintf(stderr, "%s: no window mapped\n", c.name);
                lib.destroy(&handle);
                return 1;
            }
            lib.update(handle, 500);
            // Lets the redraw for the new count finish, so that it isn't charged to the still
            // period.
            SleepMs(300);
            const double cpu0 = CpuSeconds();
            const std::int64_t s0 = NowNs();
            // The uncounted round skips the hold, as its figures are dropped below.
            if (round >= 0) SleepMs(static_cast<int>(still * 1000));
            const double cpu1 = CpuSeconds();
            const std::int64_t s1 = NowNs();
            const long rss = ResidentKb();
            const std::int64_t d0 = NowNs();
            lib.destroy(&handle);
            const std::int64_t d1 = NowNs();
            // Waited for after d1, so it isn't part of Delete's time; it keeps this window's
            // closing out of the next cycle. A timeout here is let pass.
            events.NextNs("close", 2000);
            if (round < 0) continue;
            c.mapMs.push_back(static_cast<double>(mapped - t0) / 1e6);
            c.deleteMs.push_back(static_cast<double>(d1 - d0) / 1e6);
            c.rssKb.push_back(static_cast<double>(rss));
            c.cpu += cpu1 - cpu0;
            c.seconds += static_cast<double>(s1 - s0) / 1e9;
        }
    }
    rmdir(empty);

    std::printf("One sway 1.7 (headless, pixman), XWayland started with it; %d interleaved cycles, %.0f s still each.\n\n",
                cycles, still);
    std::printf("| Window | Create to mapped p50 (p90), ms | Delete p50 (p90), ms | Still window CPU, %% of a core | RSS with it open, MB |\n");
    std::printf("|---|---|---|---|---|\n");
    for (Condition& c : conditions) {
        // CPU seconds over elapsed seconds: 0.03 s of CPU in 30 s of stillness prints as 0.10.
        std::printf("| %s | %.1f (%.1f) | %.2f (%.2f) | %.2f | %.1f |\n", c.name, kovbench::Percentile(c.mapMs, 50),
                    kovbench::Percentile(c.mapMs, 90), kovbench::Percentile(c.deleteMs, 50),
                    kovbench::Percentile(c.deleteMs, 90), 100.0 * c.cpu / c.seconds,
                    kovbench::Percentile(c.rssKb, 50) / 1024.0);
    }
    const Condition& w = conditions[0];
    const Condition& x = conditions[1];
    // Below 1 means that the Wayland window took less. Both kinds of window live in one process,
    // so memory it keeps from earlier cycles counts in both RSS figures.
    std::printf("\nRatios, Wayland / X11: Create to mapped %.2f, Delete %.2f, still CPU %.2f, RSS %.2f.\n",
                kovbench::Percentile(w.mapMs, 50) / kovbench::Percentile(x.mapMs, 50),
                kovbench::Percentile(w.deleteMs, 50) / kovbench::Percentile(x.deleteMs, 50),
                (w.cpu / w.seconds) / (x.cpu / x.seconds),
                kovbench::Percentile(w.rssKb, 50) / kovbench::Percentile(x.rssKb, 50));
    std::printf("RSS before the library: %.1f MB; loaded, before any window: %.1f MB.\n", static_cast<double>(before) / 1024.0,
                static_cast<double>(loaded) / 1024.0);
    return 0;
}
