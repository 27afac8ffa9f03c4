// SPDX-License-Identifier: MIT
// Several handlers at once: started together, watched, and deleted in the
// orders that tell.
#pragma once

#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace kovtest {

// Runs body(i) on n threads that all wait for the last one to start, so
// that the bodies begin as nearly at once as threads can. The wait yields:
// under valgrind only one thread runs at a time.
inline void RunAtOnce(int n, const std::function<void(int)>& body) {
    std::atomic<int> ready{0};
    RunOnThreads(n, [&](int i) {
        for (++ready; ready.load() < n;) SleepMs(0);
        body(i);
    });
}

// The most that count() has given, sampled every millisecond on a thread of
// its own from construction until Most() or destruction.
class MostAtOnce {
public:
    explicit MostAtOnce(std::function<int()> count)
        : count_(std::move(count)), thread_([this] {
              while (!stop_.load()) {
                  const int now = count_();
                  if (now > most_.load()) most_ = now;
                  SleepMs(1);
              }
          }) {}
    ~MostAtOnce() { Most(); }
    MostAtOnce(const MostAtOnce&) = delete;
    MostAtOnce& operator=(const MostAtOnce&) = delete;

    int Most() {
        stop_ = true;
        thread_.Join();
        return most_.load();
    }

private:
    std::function<int()> count_;
    std::atomic<bool> stop_{false};
    std::atomic<int> most_{0};
    TestThread thread_;
};

// As ranks: 0 is the handler whose display shows when the deleting starts,
// 1 to n - 1 the others in the order they were created. Every order for up
// to 4 handlers; for more, the shown one first and last, the reverse, and
// shuffles from a fixed seed.
inline std::vector<std::vector<int>> DeletionOrders(int n) {
    std::vector<int> ranks(static_cast<std::size_t>(n));
    std::iota(ranks.begin(), ranks.end(), 0);
    std::vector<std::vector<int>> orders;
    if (n <= 4) {
        do orders.push_back(ranks);
        while (std::next_permutation(ranks.begin(), ranks.end()));
        return orders;
    }
    orders.push_back(ranks);
    std::vector<int> shownLast(ranks.begin() + 1, ranks.end());
    shownLast.push_back(0);
    orders.push_back(shownLast);
    orders.emplace_back(ranks.rbegin(), ranks.rend());
    // A small linear congruential generator: the same shuffles on every platform.
    std::uint32_t state = 12345;
    for (int k = 0; k < 5; ++k) {
        std::vector<int> shuffled = ranks;
        for (std::size_t i = shuffled.size() - 1; i > 0; --i) {
            state = state * 1664525u + 1013904223u;
            std::swap(shuffled[i], shuffled[(state >> 8) % (i + 1)]);
        }
        orders.push_back(shuffled);
    }
    return orders;
}

// The handler indexes in the order the ranks ask for, once the shown one is known.
inline std::vector<int> IndexesByRank(const std::vector<int>& order, int shown) {
    std::vector<int> byRank{shown};
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        if (i != shown) byRank.push_back(i);
    }
    std::vector<int> indexes;
    for (int rank : order) indexes.push_back(byRank[static_cast<std::size_t>(rank)]);
    return indexes;
}

inline std::string OrderName(const std::vector<int>& order) {
    std::string name = "ranks";
    for (int rank : order) name += " " + std::to_string(rank);
    return name;
}

}  // namespace kovtest
