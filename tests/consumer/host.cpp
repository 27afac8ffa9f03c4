// SPDX-License-Identifier: MIT
// A C++ host of the C header, as a C++17 program that links the library
// through KOVSys::ProgressHandler would write it. Prints "consumer c++: ok".
#include <KOVSysProgressHandler.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <type_traits>

#if defined(_WIN32)
#include <windows.h>
static void PauseMs(unsigned ms) { Sleep(ms); }
#define KOV_TITLE(s) L##s
#else
#include <time.h>
static void PauseMs(unsigned ms) {
    timespec t{0, static_cast<long>(ms) * 1000000L};
    nanosleep(&t, nullptr);
}
#define KOV_TITLE(s) u##s
#endif

static_assert(sizeof(KOVSysWideChar) == 2 && std::is_unsigned_v<KOVSysWideChar>,
              "titles are UTF-16 units");
static_assert(std::is_same_v<decltype(&KOVSysProgressHandlerUpdate),
                             std::int32_t (*)(KOVSysProgressHandle, std::int32_t)>,
              "Update keeps its C signature");

namespace {

int failures = 0;

// Each step on standard error, unbuffered, as it is reached: a host that
// dies without a word still shows how far it got.
void Step(const char* what) { std::fprintf(stderr, "consumer c++: %s\n", what); }

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// Delete on every path out, the way a C++ caller holds a C handle.
struct Deleter {
    void operator()(KOVSysProgressHandle handle) const noexcept { KOVSysProgressHandlerDelete(&handle); }
};
using Progress = std::unique_ptr<std::remove_pointer_t<KOVSysProgressHandle>, Deleter>;

Progress Create(decltype(&KOVSysProgressHandlerCreateSHW) create, const KOVSysWideChar* title, std::int32_t total) {
    KOVSysProgressHandle handle = nullptr;
    Check(create(&handle, title, total) == 0, "create");
    return Progress(handle);
}

}  // namespace

int main() {
    Step("started");
    Check(QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler() == 1, "marker");
    {
        Progress console = Create(KOVSysProgressHandlerCreateSHW, KOV_TITLE("Consumer C++"), 3);
        Check(console != nullptr, "console handle stored");
        for (std::int32_t i = 1; i <= 3; ++i) {
            PauseMs(30);
            Check(KOVSysProgressHandlerUpdate(console.get(), i) == 0, "update");
        }
        KOVSysProgressHandle raw = console.release();
        Check(KOVSysProgressHandlerDelete(&raw) == 0 && raw == nullptr, "delete clears the handle");
    }
    Step("the console handler has ended");
    {
        // Left to the guard: Delete runs as the scope ends.
        Progress window = Create(KOVSysProgressHandlerCreateUIW, KOV_TITLE("Consumer C++ window"), 2);
        Check(window != nullptr, "window handle stored");
        Check(KOVSysProgressHandlerUpdate(window.get(), 1) == 0, "update");
    }
    Step("the window handler has ended");
    if (failures == 0) std::printf("consumer c++: ok\n");
    return failures == 0 ? 0 : 1;
}
