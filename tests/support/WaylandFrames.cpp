// SPDX-License-Identifier: MIT
#include "WaylandFrames.h"

#include "Eventually.h"

#include <pthread.h>

namespace kovtest {

namespace {

// Keeps a copy of the last committed frame and a count of commits, and answers questions about the
// frame's pixels. The library calls Record with a commit; Frames, on the test's side, reads the
// same globals, and g_lock guards both. Last() gives a copy, so a test can examine it while
// further commits arrive.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
Frame g_last;
int g_commits = 0;

void Record(const kov::wayland::Commit& commit) noexcept {
    pthread_mutex_lock(&g_lock);
    g_last.commit = commit;
    // The pointer is dropped so that nothing reads the buffer after this call; the pixels are
    // copied below.
    g_last.commit.pixels = nullptr;
    g_last.width = commit.width;
    g_last.height = commit.height;
    g_last.pixels.assign(commit.pixels, commit.pixels + static_cast<std::size_t>(commit.width) * commit.height);
    ++g_commits;
    pthread_mutex_unlock(&g_lock);
}

}  // namespace

std::uint32_t Frame::At(int x, int y) const {
    // No masked pixel can equal this value, so parts of a box outside the frame match no 24-bit
    // colour.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
    return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFFu;
}

int Frame::Count(std::uint32_t colour) const { return Count(colour, Box{0, 0, width, height}); }

int Frame::Count(std::uint32_t colour, const Box& in) const {
    int n = 0;
    for (int y = in.top; y < in.top + in.height; ++y) {
        for (int x = in.left; x < in.left + in.width; ++x) n += At(x, y) == colour;
    }
    return n;
}

int Frame::CountDark(const Box& in) const {
    int n = 0;
    for (int y = in.top; y < in.top + in.height; ++y) {
        for (int x = in.left; x < in.left + in.width; ++x) {
            const std::uint32_t p = At(x, y);
            if (p == 0xFFFFFFFFu) continue;
            // Weighted 3:6:1 and compared with 80: grey 0x404040 gives 64 and counts, 0x808080
            // gives 128 and doesn't.
            const unsigned luma = ((p >> 16 & 0xFF) * 3 + (p >> 8 & 0xFF) * 6 + (p & 0xFF)) / 10;
            n += luma < 0x50;
        }
    }
    return n;
}

Box Frame::BoxOf(std::uint32_t colour) const {
    // The bounds start inside out; if no pixel matches, right stays -1 and the box is empty.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (At(x, y) != colour) continue;
            if (x < left) left = x;
            if (x > right) right = x;
            if (y < top) top = y;
            if (y > bottom) bottom = y;
        }
    }
    if (right < 0) return Box{};
    return Box{left, top, right - left + 1, bottom - top + 1};
}

Frames::Frames() {
    // Cleared before watching, or a commit arriving in between would be lost.
    Clear();
    kov::wayland::WatchCommits(&Record);
}

Frames::~Frames() { kov::wayland::WatchCommits(nullptr); }

void Frames::Clear() {
    pthread_mutex_lock(&g_lock);
    g_last = Frame{};
    g_commits = 0;
    pthread_mutex_unlock(&g_lock);
}

int Frames::Commits() const {
    pthread_mutex_lock(&g_lock);
    const int n = g_commits;
    pthread_mutex_unlock(&g_lock);
    return n;
}

bool Frames::WaitForCommits(int n) const {
    return Eventually([&] { return Commits() >= n; }, 3 * kPatienceMs);
}

Frame Frames::Last() const {
    pthread_mutex_lock(&g_lock);
    Frame f = g_last;
    pthread_mutex_unlock(&g_lock);
    return f;
}

}  // namespace kovtest
