// SPDX-License-Identifier: MIT
// The wrapper's calls into the C functions, counted through a seam that
// can also make Create fail the two ways the library fails: with nothing
// stored, or with a handle stored whose worker did not start. Built as a
// program of its own, because the seam renames the functions for the
// header's code in this file only.
#include <KOVSysProgressHandler.h>

#include <cstdint>

namespace seam {

// Puts counting functions between the C++ wrapper and the C library, then drives kovsys::Progress
// and kovsys::track through them to check how often each C function is called and with which
// values. Each counting function records its call and forwards to the real one, except where the
// chosen mode makes Create fail. The records are plain globals shared by all tests, so every
// scenario starts with Reset and reads them afterwards.
enum class CreateMode { Pass, FailNothingStored, FailHandleStored };

CreateMode mode = CreateMode::Pass;
int creates = 0, updates = 0, deletes = 0;
std::int32_t lastUpdate = 0;
// A copy for comparison only. The wrapper still has to delete the handle itself.
KOVSysProgressHandle stored = nullptr;   // what a failing Create left behind
KOVSysProgressHandle deleted = nullptr;  // what the last Delete was given
std::int32_t deleteResult = 0;

// Declared ahead of the wrapper's header, whose renamed calls need these names. The bodies come
// after the #undef lines; under the macros they would call themselves instead of the library.
std::int32_t CreateSHW(KOVSysProgressHandle* out, const KOVSysWideChar* title, std::int32_t total);
std::int32_t CreateUIW(KOVSysProgressHandle* out, const KOVSysWideChar* title, std::int32_t total);
std::int32_t Update(KOVSysProgressHandle handle, std::int32_t value);
std::int32_t Delete(KOVSysProgressHandle* handle);

// Clears the records only and deletes no handle. A Progress still alive at this point would add
// its later Delete to the next scenario's count.
void Reset(CreateMode next) {
    mode = next;
    creates = updates = deletes = 0;
    lastUpdate = 0;
    stored = deleted = nullptr;
    deleteResult = 0;
}

}  // namespace seam

#define KOVSysProgressHandlerCreateSHW seam::CreateSHW
#define KOVSysProgressHandlerCreateUIW seam::CreateUIW
#define KOVSysProgressHandlerUpdate seam::Update
#define KOVSysProgressHandlerDelete seam::Delete
#include <KOVSysProgressHandler.hpp>
#undef KOVSysProgressHandlerCreateSHW
#undef KOVSysProgressHandlerCreateUIW
#undef KOVSysProgressHandlerUpdate
#undef KOVSysProgressHandlerDelete

#include "Transcript.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace seam {

namespace {

// Shared by both Create functions, with the library function passed in as real. A refused call is
// counted too, and FailNothingStored returns before *out is touched.
std::int32_t Create(std::int32_t (*real)(KOVSysProgressHandle*, const KOVSysWideChar*, std::int32_t),
                    KOVSysProgressHandle* out, const KOVSysWideChar* title, std::int32_t total) {
    ++creates;
    if (mode == CreateMode::FailNothingStored) return -1;
    const std::int32_t result = real(out, title, total);
    // Only a Create that really succeeded is turned into a failure, so the caller gets -1 together
    // with a live handle that it must delete. A real failure passes through with stored still
    // null.
    if (mode == CreateMode::FailHandleStored && result == 0) {
        stored = *out;
        return -1;
    }
    return result;
}

}  // namespace

std::int32_t CreateSHW(KOVSysProgressHandle* out, const KOVSysWideChar* title, std::int32_t total) {
    return Create(&KOVSysProgressHandlerCreateSHW, out, title, total);
}
std::int32_t CreateUIW(KOVSysProgressHandle* out, const KOVSysWideChar* title, std::int32_t total) {
    return Create(&KOVSysProgressHandlerCreateUIW, out, title, total);
}
std::int32_t Update(KOVSysProgressHandle handle, std::int32_t value) {
    ++updates;
    lastUpdate = value;
    return KOVSysProgressHandlerUpdate(handle, value);
}
std::int32_t Delete(KOVSysProgressHandle* handle) {
    ++deletes;
    // Copied before the call, because a successful Delete sets the caller's handle to null.
    deleted = *handle;
    deleteResult = KOVSysProgressHandlerDelete(handle);
    return deleteResult;
}

}  // namespace seam

namespace {

using kovsys::Progress;

// Holds a function, not a Progress, so that the test can set the mode before each creation.
struct Factory {
    const char* what;
    std::function<Progress()> make;
};

const std::vector<Factory>& Factories() {
    static const std::vector<Factory> factories = {
        {"console, UTF-8", [] { return Progress::console("Seam", 3); }},
        {"console, UTF-16", [] { return Progress::console(u"Seam", 3); }},
        {"window, UTF-8", [] { return Progress::window("Seam", 3); }},
        {"window, UTF-16", [] { return Progress::window(u"Seam", 3); }},
#if defined(_WIN32)
        {"console, wide", [] { return Progress::console(L"Seam", 3); }},
        {"window, wide", [] { return Progress::window(L"Seam", 3); }},
#endif
    };
    return factories;
}

TEST(CreateFailure, ThrowsAndDeletesWhatWasStored) {
    kovtest::Transcript out;
    for (const Factory& factory : Factories()) {
        SCOPED_TRACE(factory.what);
        for (seam::CreateMode mode : {seam::CreateMode::FailNothingStored, seam::CreateMode::FailHandleStored}) {
            seam::Reset(mode);
            try {
                factory.make();
                ADD_FAILURE() << "no exception";
            } catch (const kovsys::Error& error) {
                EXPECT_NE(std::string(error.what()).find("could not create"), std::string::npos) << error.what();
            }
            EXPECT_EQ(seam::creates, 1);
            if (mode == seam::CreateMode::FailHandleStored) {
                // Stops the test here if the library itself failed, since two null handles would
                // compare equal below.
                ASSERT_NE(seam::stored, nullptr);
                EXPECT_EQ(seam::deletes, 1);
                EXPECT_EQ(seam::deleted, seam::stored);
                EXPECT_EQ(seam::deleteResult, 0);
            } else {
                EXPECT_EQ(seam::deletes, 0);
            }
        }
        // The display is free again.
        seam::Reset(seam::CreateMode::Pass);
        // The temporary's destructor runs right after finish(), so a count of 1 also shows that it
        // does not delete again.
        factory.make().finish();
        EXPECT_EQ(seam::deletes, 1);
        EXPECT_EQ(seam::deleteResult, 0);
    }
}

TEST(Calls, FinishDeletesOnceAndMovesCarryTheHandle) {
    kovtest::Transcript out;
    seam::Reset(seam::CreateMode::Pass);
    {
        auto first = Progress::console("Calls", 4);
        first.update(1);
        EXPECT_EQ(seam::updates, 1);
        EXPECT_EQ(seam::lastUpdate, 1);

        Progress second(std::move(first));
        first.update(2);
        first.finish();
        EXPECT_EQ(seam::updates, 1) << "a moved-from object calls nothing";
        EXPECT_EQ(seam::deletes, 0);

        // 4000000000 does not fit in an int32_t: 4000000000 - 4294967296 = -294967296.
        second.update(4000000000u);
        EXPECT_EQ(seam::lastUpdate, static_cast<std::int32_t>(-294967296)) << "the count's bits, unchanged";
        second.finish();
        second.finish();
        second.update(3);
        EXPECT_EQ(seam::deletes, 1);
        EXPECT_EQ(seam::deleteResult, 0);
        // The updates with 1 and 4000000000; the one after finish() never reached the library.
        EXPECT_EQ(seam::updates, 2);
    }
    EXPECT_EQ(seam::deletes, 1) << "neither destructor deletes again";
}

// About one Update per element, and one Delete at the end.
TEST(Calls, TrackUpdatesOncePerElement) {
    kovtest::Transcript out;
    seam::Reset(seam::CreateMode::Pass);
    const std::vector<int> numbers(1000, 1);
    long sum = 0;
    for (int n : kovsys::track(numbers, "Per element")) sum += n;
    EXPECT_EQ(sum, 1000);
    EXPECT_EQ(seam::creates, 1);
    EXPECT_EQ(seam::updates, 1000);
    EXPECT_EQ(seam::lastUpdate, 1000);
    EXPECT_EQ(seam::deletes, 1);

    seam::Reset(seam::CreateMode::Pass);
    std::uint32_t passed = 0;
    for (int n : kovsys::track(numbers, "Broken off", 1000)) {
        // Breaks in the eleventh element's body, when the loop has moved past ten, so ten updates
        // are expected. Leaving the loop destroys the view, which brings the single Delete.
        if (passed == 10) break;
        sum += n;
        ++passed;
    }
    EXPECT_EQ(seam::updates, 10);
    EXPECT_EQ(seam::lastUpdate, 10);
    EXPECT_EQ(seam::deletes, 1);
}

}  // namespace
