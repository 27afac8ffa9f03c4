// SPDX-License-Identifier: MIT
// The wrapper's calls into the C functions, counted through a seam that
// can also make Create fail the two ways the library fails: with nothing
// stored, or with a handle stored whose worker did not start. Built as a
// program of its own, because the seam renames the functions for the
// header's code in this file only.
#include <KOVSysProgressHandler.h>

#include <cstdint>

namespace seam {

// Counts the calls that the wrapper makes into the C library and can make creation fail. The C
// header is included first, under the real names; macros then turn the wrapper's calls into seam
// functions, and once they are undefined the seam functions forward to the library. Results are
// kept in plain globals, so a test calls Reset, uses Progress or track, and then reads the
// counters. The last test repeats this with standard output sent to different kinds of stream, to
// check when a console bar is created at all.
enum class CreateMode { Pass, FailNothingStored, FailHandleStored };

CreateMode mode = CreateMode::Pass;
// Counted since the last Reset. These are plain integers, so the wrapper may be used from one
// thread at a time here.
int creates = 0, updates = 0, deletes = 0;
// Kept signed, just as the C function receives it, so a count above 2147483647 reads as negative.
std::int32_t lastUpdate = 0;
KOVSysProgressHandle stored = nullptr;   // what a failing Create left behind
KOVSysProgressHandle deleted = nullptr;  // what the last Delete was given
std::int32_t deleteResult = 0;

// Declared before the wrapper's header, whose renamed calls need them, and defined after it, when
// the real names are reachable again.
std::int32_t CreateSHW(KOVSysProgressHandle* out, const KOVSysWideChar* title, std::int32_t total);
std::int32_t CreateUIW(KOVSysProgressHandle* out, const KOVSysWideChar* title, std::int32_t total);
std::int32_t Update(KOVSysProgressHandle handle, std::int32_t value);
std::int32_t Delete(KOVSysProgressHandle* handle);

// Forgets handles without deleting them. A bar of an earlier case must be finished before this, or
// its Delete would be counted in the next one.
void Reset(CreateMode next) {
    mode = next;
    creates = updates = deletes = 0;
    lastUpdate = 0;
    stored = deleted = nullptr;
    deleteResult = 0;
}

}  // namespace seam

// The macros must be gone before the seam functions are defined. Otherwise the real names in those
// bodies would be renamed too, and Update and Delete would call themselves without end.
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

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>  // after the wrapper: its own declarations must agree with these
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace seam {

namespace {

// Takes the real function as a pointer, so that the console and the window share the counting and
// the failures. An attempt is counted even if it fails.
std::int32_t Create(std::int32_t (*real)(KOVSysProgressHandle*, const KOVSysWideChar*, std::int32_t),
                    KOVSysProgressHandle* out, const KOVSysWideChar* title, std::int32_t total) {
    ++creates;
    // Returns before the library is called, so `out` is left as the wrapper set it.
    if (mode == CreateMode::FailNothingStored) return -1;
    const std::int32_t result = real(out, title, total);
    // The handle is real and its display is running; only the result is turned into a failure. If
    // the library itself fails, its own result goes through and `stored` stays null.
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
    // Noted before the call, because the library gets a pointer to the handle and can change it.
    deleted = *handle;
    deleteResult = KOVSysProgressHandlerDelete(handle);
    return deleteResult;
}

}  // namespace seam

namespace {

using kovsys::Progress;

// `make` builds a new Progress at each call, so one entry serves both failure modes and the
// success after them.
struct Factory {
    const char* what;
    std::function<Progress()> make;
};

// Show::Always matters for the console entries: under a Transcript standard output is no terminal,
// so Auto would skip Create and nothing could fail.
const std::vector<Factory>& Factories() {
    static const std::vector<Factory> factories = {
        {"console, UTF-8", [] { return Progress::console("Seam", 3, kovsys::Show::Always); }},
        {"console, UTF-16", [] { return Progress::console(u"Seam", 3, kovsys::Show::Always); }},
        {"window, UTF-8", [] { return Progress::window("Seam", 3); }},
        {"window, UTF-16", [] { return Progress::window(u"Seam", 3); }},
#if defined(_WIN32)
        {"console, wide", [] { return Progress::console(L"Seam", 3, kovsys::Show::Always); }},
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
                // If this does not throw, the temporary Progress ends right here, and the line
                // below reports the missing exception.
                factory.make();
                ADD_FAILURE() << "no exception";
            } catch (const kovsys::Error& error) {
                EXPECT_NE(std::string(error.what()).find("could not create"), std::string::npos) << error.what();
            }
            EXPECT_EQ(seam::creates, 1);
            if (mode == seam::CreateMode::FailHandleStored) {
                // Stops the test on null, as comparing `deleted` with `stored` would then prove
                // nothing: both would be null if no Delete came.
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
        // The temporary is finished and then destroyed, so a count of one also shows that its
        // destructor doesn't delete again.
        factory.make().finish();
        EXPECT_EQ(seam::deletes, 1);
        EXPECT_EQ(seam::deleteResult, 0);
    }
}

TEST(Calls, FinishDeletesOnceAndMovesCarryTheHandle) {
    kovtest::Transcript out;
    seam::Reset(seam::CreateMode::Pass);
    {
        auto first = Progress::console("Calls", 4, kovsys::Show::Always);
        first.set(1);
        EXPECT_EQ(seam::updates, 1);
        EXPECT_EQ(seam::lastUpdate, 1);

        Progress second(std::move(first));
        first.set(2);
        first.finish();
        EXPECT_EQ(seam::updates, 1) << "a moved-from object calls nothing";
        EXPECT_EQ(seam::deletes, 0);

        // 4000000000 does not fit a signed 32-bit value; less 4294967296 it is -294967296, which
        // has the same bits.
        second.set(4000000000u);
        EXPECT_EQ(seam::lastUpdate, static_cast<std::int32_t>(-294967296)) << "the count's bits, unchanged";
        second.finish();
        second.finish();
        second.set(3);
        EXPECT_EQ(seam::deletes, 1);
        EXPECT_EQ(seam::deleteResult, 0);
        // The two are set(1) on `first` and set(4000000000) on `second`. The set(2) after the move
        // and the set(3) after finish() never reach the library.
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
    for (int n : kovsys::track(numbers, "Per element", kovsys::Show::Always)) sum += n;
    EXPECT_EQ(sum, 1000);
    EXPECT_EQ(seam::creates, 1);
    EXPECT_EQ(seam::updates, 1000);
    EXPECT_EQ(seam::lastUpdate, 1000);
    EXPECT_EQ(seam::deletes, 1);

    // The first loop's view ended with its loop, so no bar is alive when the counters go back to
    // zero.
    seam::Reset(seam::CreateMode::Pass);
    std::uint32_t passed = 0;
    for (int n : kovsys::track(numbers, "Broken off", 1000, kovsys::Show::Always)) {
        // Leaves at the eleventh element. It was reached but not moved past, so ten updates are
        // expected, and the view's end brings the single Delete.
        if (passed == 10) break;
        sum += n;
        ++passed;
    }
    EXPECT_EQ(seam::updates, 10);
    EXPECT_EQ(seam::lastUpdate, 10);
    EXPECT_EQ(seam::deletes, 1);
}

// Standard output on another stream for a while. POSIX: descriptor 1;
// Windows: the standard output handle.
class StdoutOn {
public:
#if defined(_WIN32)
    explicit StdoutOn(HANDLE to) : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) { ::SetStdHandle(STD_OUTPUT_HANDLE, to); }
    ~StdoutOn() { ::SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

private:
    HANDLE saved_;
#else
    // dup keeps the old stream open under another number while dup2 puts `to` in its place. The
    // caller still owns `to` and closes it after this object has gone.
    explicit StdoutOn(int to) : saved_(::dup(1)) { ::dup2(to, 1); }
    ~StdoutOn() {
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
#endif
};

// `with` runs the body while standard output goes to this sink. When it returns false for a sink
// that can't be set up, the body has not run, so the counters say nothing.
struct Sink {
    const char* what;
    bool terminal;
    std::function<bool(const std::function<void()>&)> with;  // false: not to be had here
};

std::vector<Sink> Sinks() {
    std::vector<Sink> sinks;
    // A file: the transcript's own.
    sinks.push_back({"a file", false, [](const std::function<void()>& body) {
                         body();
                         return true;
                     }});
#if defined(_WIN32)
    sinks.push_back({"a console", true, [](const std::function<void()>& body) {
                         // A console of the process's own, if it can have one here.
                         ::FreeConsole();
                         // A process can have one console at most, so the old one is given up
                         // before a new one is asked for.
                         if (!::AllocConsole()) return false;
                         // CONOUT$ names the console's screen buffer even while standard output is
                         // redirected. Read access is asked for as well because GetConsoleMode
                         // needs it.
                         HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                                        nullptr, OPEN_EXISTING, 0, nullptr);
                         if (console == INVALID_HANDLE_VALUE) return false;
                         {
                             // The block puts the old handle back before the console's own is
                             // closed.
                             StdoutOn on(console);
                             body();
                         }
                         ::CloseHandle(console);
                         ::FreeConsole();
                         return true;
                     }});
#else
    sinks.push_back({"a pipe", false, [](const std::function<void()>& body) {
                         int fds[2];
                         if (::pipe(fds) != 0) return false;
                         {
                             // The read end stays open while the body runs, since writing to a
                             // pipe without a reader raises SIGPIPE. Nothing empties the pipe, so
                             // the body must write less than it holds.
                             StdoutOn on(fds[1]);
                             body();
                         }
                         ::close(fds[1]);
                         ::close(fds[0]);
                         return true;
                     }});
    // A character device like a terminal, but isatty says no. It tells a real terminal check from
    // one that only asks for a device.
    sinks.push_back({"/dev/null, a device but no terminal", false, [](const std::function<void()>& body) {
                         const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                         if (null < 0) return false;
                         {
                             StdoutOn on(null);
                             body();
                         }
                         ::close(null);
                         return true;
                     }});
    sinks.push_back({"a pseudo-terminal", true, [](const std::function<void()>& body) {
                         const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                         // The terminal side can be opened only after grantpt and unlockpt have
                         // succeeded on the master.
                         if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
                         const char* name = ::ptsname(master);
                         // A missing name becomes -1, so one test below covers both failures.
                         // O_NOCTTY keeps the terminal from becoming the process's controlling
                         // one.
                         const int terminal = name != nullptr ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
                         if (terminal < 0) return false;
                         {
                             // The master stays open until the body is done; closing it earlier
                             // would hang up the terminal being written to.
                             StdoutOn on(terminal);
                             body();
                         }
                         ::close(terminal);
                         ::close(master);
                         return true;
                     }});
#endif
    return sinks;
}

// A console bar is created only where it can be seen, unless asked for
// anyway or never; one not created still counts. The window is unaffected.
TEST(Show, TheConsoleBarIsCreatedWhereStandardOutputIsATerminal) {
    kovtest::Transcript out;
    using kovsys::Show;
    for (const Sink& sink : Sinks()) {
        SCOPED_TRACE(sink.what);
        for (Show show : {Show::Auto, Show::Always, Show::Never}) {
            // Always creates the bar on any sink, Never on none, and Auto only where the sink is a
            // terminal.
            const bool created = show == Show::Always || (show == Show::Auto && sink.terminal);
            SCOPED_TRACE(show == Show::Auto ? "Auto" : show == Show::Always ? "Always" : "Never");
            seam::Reset(seam::CreateMode::Pass);
            const bool had = sink.with([&] {
                // Built inside the body, because the choice depends on where standard output goes
                // when the bar is made.
                auto progress = Progress::console("Shown?", 3, show);
                progress.update();
                progress.set(3);
                EXPECT_EQ(progress.count(), 3u);
                progress.finish();
                std::uint32_t walked = 0;
                for (int n : kovsys::track(std::vector<int>{1, 2}, "Tracked?", show)) walked += static_cast<std::uint32_t>(n);
                for (int n : kovsys::track(std::vector<int>{4}, "Total given?", 1, show)) walked += static_cast<std::uint32_t>(n);
                // 1 + 2 from the first loop and 4 from the second: the elements come through
                // whether or not a bar is drawn.
                EXPECT_EQ(walked, 7u);
            });
            if (!had) {
                std::fprintf(stderr, "(%s can't be had here: not checked)\n", sink.what);
                break;
            }
            EXPECT_EQ(seam::creates, created ? 3 : 0);
            // Two from update() and set(), two from the loop over two elements, one from the loop
            // over one. The three creates and deletes are the direct bar and the two loops.
            EXPECT_EQ(seam::updates, created ? 2 + 2 + 1 : 0);
            EXPECT_EQ(seam::deletes, created ? 3 : 0);
        }
        seam::Reset(seam::CreateMode::Pass);
        sink.with([] { Progress::window("Window", 2).finish(); });
        EXPECT_EQ(seam::creates, 1) << "the window is made wherever standard output goes";
    }
}

}  // namespace
