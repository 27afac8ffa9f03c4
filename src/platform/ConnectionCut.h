// SPDX-License-Identifier: MIT
// The connections one handler's display waits on. When the display has
// stopped answering, Delete cuts them: each is shut down, so that every wait
// on it returns, and the display's thread ends. Only this handler's
// connections, never another's or the host's. A connection added after the
// cut is shut down at once.
#pragma once

#include <atomic>

namespace kov {

class ConnectionCut {
public:
    ConnectionCut() noexcept = default;
    ConnectionCut(const ConnectionCut&) = delete;
    ConnectionCut& operator=(const ConnectionCut&) = delete;

    // From the display's thread, right after the socket is made. False when
    // there is no room, or the cut has come: the caller gives the connection up.
    bool Add(int descriptor) noexcept;
    // Before the descriptor is closed, so that the cut can never reach a
    // number the process has reused.
    void Remove(int descriptor) noexcept;
    // From Delete's thread.
    void Cut() noexcept;
    bool IsCut() const noexcept { return cut_.load(std::memory_order_acquire); }

private:
    static constexpr int kMost = 8;

    // A spin lock: held for a few stores at a time, by two threads at most.
    void Lock() noexcept {
        while (lock_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void Unlock() noexcept { lock_.clear(std::memory_order_release); }

    std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
    std::atomic<bool> cut_{false};
    int descriptors_[kMost] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// Shuts a connection down in both directions; nothing where connections
// aren't descriptors (platform/<p>/ConnectionCut.cpp).
void ShutDownConnection(int descriptor) noexcept;

inline bool ConnectionCut::Add(int descriptor) noexcept {
    if (descriptor < 0) return false;
    Lock();
    bool added = false;
    for (int& slot : descriptors_) {
        if (slot == -1) {
            slot = descriptor;
            added = true;
            break;
        }
    }
    const bool cut = cut_.load(std::memory_order_acquire);
    if (added && cut) ShutDownConnection(descriptor);
    Unlock();
    return added && !cut;
}

inline void ConnectionCut::Remove(int descriptor) noexcept {
    Lock();
    for (int& slot : descriptors_) {
        if (slot == descriptor) slot = -1;
    }
    Unlock();
}

inline void ConnectionCut::Cut() noexcept {
    Lock();
    cut_.store(true, std::memory_order_release);
    for (int slot : descriptors_) {
        if (slot >= 0) ShutDownConnection(slot);
    }
    Unlock();
}

}  // namespace kov
