// SPDX-License-Identifier: MIT
// The one owner of system handles, on a kind that counts its closes.
#include "platform/UniqueHandle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

// Closes are kept in call order and shared by both tests, so each test clears the list before it
// makes a handle.
std::vector<int> g_closed;

// Its close fails, as close() may, and says so in errno.
struct CountedKind {
    using Type = int;
    static Type Invalid() noexcept { return -1; }
    static void Close(Type handle) noexcept {
        g_closed.push_back(handle);
        errno = EBADF;
    }
};
using Handle = kov::UniqueHandle<CountedKind>;

TEST(UniqueHandle, ClosesWhatItHoldsOnceAndNeverTheInvalidValue) {
    g_closed.clear();
    {
        const Handle none;
        EXPECT_FALSE(none.valid());
        const Handle failed(-1);
        const Handle zero(0);  // a valid descriptor
        EXPECT_TRUE(zero.valid());
    }
    // Checked after the inner scope so the destructors have run: the two handles holding -1 add
    // nothing, and 0 is listed once.
    EXPECT_EQ(g_closed, std::vector<int>{0});
}

TEST(UniqueHandle, AMoveHandsItOnAndAResetClosesTheOldOne) {
    g_closed.clear();
    {
        Handle first(3);
        Handle second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), 3);
        Handle third(4);
        third = std::move(second);  // 4 closes, 3 moves
        EXPECT_EQ(g_closed, std::vector<int>{4});
        third.reset(5);  // 3 closes
        EXPECT_EQ(third.release(), 5);
        EXPECT_FALSE(third.valid());
    }
    // All three handles are empty when the scope ends, so their destructors add nothing: 3 is not
    // closed a second time through second, and 5 is missing.
    EXPECT_EQ(g_closed, (std::vector<int>{4, 3})) << "a released handle is the caller's";
}

// A caller that closes what it made after a call failed reports that call's error.
TEST(UniqueHandle, ClosingKeepsTheErrorBeforeIt) {
    g_closed.clear();
    {
        Handle held(6);
        errno = ETIMEDOUT;
        held.reset();
        EXPECT_EQ(errno, ETIMEDOUT);
        Handle other(7);
        errno = ECONNREFUSED;
        other = Handle(8);
        EXPECT_EQ(errno, ECONNREFUSED);
        errno = EAGAIN;
    }
    EXPECT_EQ(errno, EAGAIN) << "by the destructor too";
    EXPECT_EQ(g_closed, (std::vector<int>{6, 7, 8}));
}

}  // namespace
