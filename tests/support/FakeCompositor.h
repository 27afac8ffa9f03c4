// SPDX-License-Identifier: MIT
// A compositor of a test's own on the Wayland wire, on a socket in a runtime
// folder of its own: one that misbehaves as a hostile or broken one would,
// or a small well-behaved one that offers what the real ones here don't
// (fractional scale, xdg-dialog) and shows what the client asked of it. One
// client at a time, served on a thread of its own.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kovtest {

enum class FakeBehaviour {
    Silent,            // accepts, reads, never answers
    DropsMidRoundtrip,  // answers part of the first roundtrip, then hangs up
    GarbageEvent,      // an event for an object that was never made
    GarbageOpcode,     // an event the display has no such opcode for
    GarbageLength,     // a string longer than its message
    ProtocolError,     // wl_display.error, as a compositor ends a client
    Compositor,        // a compositor that shows the window
};

struct FakeOptions {
    int scale120 = 0;     // wp_fractional_scale_v1's preferred scale; 0: no fractional scale offered
    bool dialog = true;   // offers xdg_wm_dialog_v1
};

class FakeCompositor {
public:
    explicit FakeCompositor(FakeBehaviour behaviour, FakeOptions options = {});
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    bool Ok() const { return listener_ >= 0; }
    const std::string& RuntimeDir() const { return runtime_; }
    const std::string& Socket() const { return socket_; }
    bool Connected() const { return connected_.load(); }
    bool HungUp() const { return hungUp_.load(); }

    // What the client asked for, as "interface.request argument..." lines.
    std::vector<std::string> Requests() const;
    bool Asked(const std::string& line) const;

    // The last buffer committed, as the compositor maps it from the pool.
    struct Shown {
        int width = 0, height = 0, bufferScale = 1;
        int destinationWidth = -1, destinationHeight = -1;  // wp_viewport.set_destination
        int damagedPixels = 0;  // what the commit's damage_buffer rectangles cover, overlaps counted twice
        std::vector<std::uint32_t> pixels;
    };
    Shown LastShown() const;
    int Commits() const { return commits_.load(); }

    // From a Compositor: the window asked to close; garbage sent now; the
    // client's connection dropped; no more answers.
    void CloseToplevel();
    void SendGarbage();
    void Drop();
    void GoSilent();
    // A new preferred fractional scale, as when the window moves to another output.
    void Rescale(int scale120);
    // The pointer comes over the window, then presses its left button there.
    void PointAndPress();

private:
    static void* Serve(void* self);
    void Run();
    bool Handle(std::uint32_t id, std::uint32_t opcode, const std::uint32_t* args, std::size_t words);
    void Send(std::uint32_t id, std::uint32_t opcode, const std::vector<std::uint32_t>& args);
    void SendString(std::vector<std::uint32_t>& args, const std::string& s);
    void Log(const std::string& line);

    FakeBehaviour behaviour_;
    FakeOptions options_;
    std::string top_, runtime_, socket_;
    int listener_ = -1;
    int client_ = -1;
    int wake_[2] = {-1, -1};
    pthread_t thread_{};
    bool started_ = false;
    std::atomic<bool> connected_{false}, hungUp_{false}, stop_{false}, silent_{false};
    std::atomic<int> commits_{0};
    std::atomic<int> command_{0};  // 1 close, 2 garbage, 3 drop, 4 rescale, 5 point and press
    std::atomic<int> rescale_{0};

    mutable pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    std::vector<std::string> requests_;
    Shown shown_;

    // The client's objects: id to interface name; the server's state.
    std::vector<std::string> objects_;
    std::vector<int> fds_;  // received, not yet taken by a request
    struct Pool {
        std::uint32_t id;
        int fd;
        std::int32_t size;
    };
    struct Buffer {
        std::uint32_t id, pool;
        std::int32_t offset, width, height, stride;
    };
    std::vector<Pool> pools_;
    std::vector<Buffer> buffers_;
    std::uint32_t toplevel_ = 0, xdgSurface_ = 0, windowSurface_ = 0, pendingBuffer_ = 0, shownBuffer_ = 0;
    std::uint32_t pointer_ = 0;
    std::vector<std::uint32_t> frames_;
    bool configured_ = false;
    std::uint32_t serial_ = 1;
    int bufferScale_ = 1, destinationWidth_ = -1, destinationHeight_ = -1, damaged_ = 0;
    std::uint32_t fractional_ = 0;
};

}  // namespace kovtest
