// SPDX-License-Identifier: MIT
// A display that one handler at a time shows on: the console, the window.
// A handler takes it with one compare-exchange and lets it go from its own
// worker; one that finds it taken shows nothing and tries again on its next
// pass. A forked child starts with every claim free, since the parent's
// handlers have no worker there.
#pragma once

#include "platform/ZULThreads.h"

#include <atomic>

namespace kov {

class ProgressHandler;

class DisplayClaim {
public:
    DisplayClaim() noexcept { Register(this); }
    DisplayClaim(const DisplayClaim&) = delete;
    DisplayClaim& operator=(const DisplayClaim&) = delete;

    // Acquire: the previous holder's last writes to the display come before ours.
    bool Take(const ProgressHandler* handler) noexcept {
        const ProgressHandler* idle = nullptr;
        return owner_.compare_exchange_strong(idle, handler, std::memory_order_acquire, std::memory_order_relaxed);
    }
    // Only the holder's own worker ever stores its address here.
    bool HeldBy(const ProgressHandler* handler) const noexcept {
        return owner_.load(std::memory_order_relaxed) == handler;
    }
    bool Taken() const noexcept { return owner_.load(std::memory_order_acquire) != nullptr; }
    void Release() noexcept { owner_.store(nullptr, std::memory_order_release); }

private:
    static constexpr int kMost = 4;

    // Claims are globals, made while the library loads, one thread only.
    static void Register(DisplayClaim* claim) noexcept {
        if (Count() == 0) ZULThreads::OnForkedChild(&ReleaseAllInChild);
        if (Count() < kMost) All()[Count()++] = claim;
    }
    static void ReleaseAllInChild() {
        for (int i = 0; i < Count(); ++i) All()[i]->owner_.store(nullptr, std::memory_order_relaxed);
    }
    static DisplayClaim** All() noexcept {
        static DisplayClaim* all[kMost] = {};
        return all;
    }
    static int& Count() noexcept {
        static int count = 0;
        return count;
    }

    std::atomic<const ProgressHandler*> owner_{nullptr};
};

}  // namespace kov
