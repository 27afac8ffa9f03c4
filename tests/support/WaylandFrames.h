// SPDX-License-Identifier: MIT
// The frames a Wayland window of this process commits, copied as they are
// handed to the compositor (kov::wayland::WatchCommits), for pixel checks.
#pragma once

#include "platform/wayland/WaylandSurface.h"

#include <cstdint>
#include <vector>

namespace kovtest {

struct Box {
    int left = 0, top = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

struct Frame {
    kov::wayland::Commit commit{};  // its pixels pointer is not kept
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const;
    // Pixels of this colour (0x00RRGGBB), in the box or the whole buffer.
    int Count(std::uint32_t colour) const;
    int Count(std::uint32_t colour, const Box& in) const;
    // Pixels darker than the controls' shades: text.
    int CountDark(const Box& in) const;
    // The smallest box holding every pixel of the colour.
    Box BoxOf(std::uint32_t colour) const;
};

// Watches while it lives; one at a time.
class Frames {
public:
    Frames();
    ~Frames();
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    void Clear();
    int Commits() const;
    bool WaitForCommits(int n) const;
    Frame Last() const;
};

}  // namespace kovtest
