// SPDX-License-Identifier: MIT
// The object behind a handle, its worker thread, and the renderer contract.
#pragma once

#include "KOVSysProgressHandler.h"
#include "platform/ConnectionCut.h"
#include "platform/Environment.h"
#include "platform/Services.h"
#include "platform/WakeEvent.h"
#include "platform/ZULThreads.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kov {

using WideChar = KOVSysWideChar;

// A wide string literal of the title type.
#if defined(_WIN32)
#define KOV_TEXT(s) L##s
#else
#define KOV_TEXT(s) u##s
#endif

enum HandlerState : std::int32_t {
    StateUnset = -1,
    StateReady = 0,
    StateRunning = 1,
    StateFinishing = 2,
};

// Called by the worker on every pass with the state and value it just read.
using RendererFn = void (*)(std::int32_t state, std::uint32_t value, void* data);

// Worker period between passes.
inline constexpr std::uint32_t kPollPeriodMs = 20;

// How long Delete lets the display end by itself before it cuts the
// handler's connections, and how long it waits after that before it leaves
// the worker to end on its own.
inline constexpr std::uint32_t kDeleteBoundMs = 2000;
inline constexpr std::uint32_t kAbandonBoundMs = 500;

class ThreadHolder {
public:
    explicit ThreadHolder(WorkerFactory& workers_) noexcept : workers(workers_) {}
    // Joins the worker, then releases its thread object.
    virtual ~ThreadHolder();

    ThreadHolder(const ThreadHolder&) = delete;
    ThreadHolder& operator=(const ThreadHolder&) = delete;

    // Makes the thread object and sets its function. 0, -1, or SetFunction's result.
    int PrepareThread(ZULThreads::Function function, void* argument) noexcept;

    std::unique_ptr<ZULThreads> thread;
    WorkerFactory& workers;
};

// Everything the worker reads. It is the handler's first base, so it is built
// before the ThreadHolder part and destroyed after it: the worker has been
// joined before the title or the wake event go, whoever deletes the handler.
struct HandlerFields {
    explicit HandlerFields(const DisplayParts& display_) noexcept : display(display_) {}

    std::atomic<std::int32_t> state{StateUnset};
    std::unique_ptr<WideChar[]> title;
    void* rendererData = nullptr;
    RendererFn renderer = nullptr;
    std::atomic<std::uint32_t> current{0};
    std::uint32_t total = 0;

    // The wait between passes; tests stretch it to show that Delete doesn't wait it out.
    std::uint32_t pollPeriodMs = kPollPeriodMs;
    // Delete's bounds; tests shorten them.
    std::uint32_t deleteBoundMs = kDeleteBoundMs;
    std::uint32_t abandonBoundMs = kAbandonBoundMs;
    // What the display runs on; the handler calls none of it.
    const DisplayParts display;
    // The host's environment at Create: the displays read it, never the process's.
    Environment environment;
    // The connections the display waits on, which Delete may cut.
    ConnectionCut cut;
    // Whichever of Delete and the worker comes here second frees the handler:
    // Delete when the worker has ended, the worker when Delete has given up on it.
    std::atomic<bool> released{false};
    // Ends the worker's wait between passes early once Delete has run.
    WakeEvent wake;
    // Signalled by the worker as its last act, so Delete can bound its wait.
    WakeEvent ended;
    // The process that made the handler: its worker exists only there.
    std::uint64_t process = ZULThreads::CurrentProcess();

protected:
    ~HandlerFields() = default;
};

class ProgressHandler : public HandlerFields, public ThreadHolder {
public:
    ProgressHandler(WorkerFactory& workers_, const DisplayParts& display_) noexcept
        : HandlerFields(display_), ThreadHolder(workers_) {}
    ~ProgressHandler() override = default;
};

// The worker comes from `workers`; `display` is kept for the display.
int CreateHandler(KOVSysProgressHandle* out, const WideChar* title, std::int32_t total, WorkerFactory& workers,
                  const DisplayParts& display) noexcept;
int StartHandler(ProgressHandler* handler, RendererFn renderer, void* data) noexcept;

std::uint32_t GetCurrent(const ProgressHandler* handler) noexcept;
std::uint32_t GetTotal(const ProgressHandler* handler) noexcept;

// Copies the title into buffer; 0 only for titles of 1 to capacity - 1 units.
int FormatTitle(WideChar* buffer, std::size_t capacity, const ProgressHandler* handler) noexcept;

int PollLoop(void* argument) noexcept;

inline ProgressHandler* FromHandle(KOVSysProgressHandle handle) noexcept {
    return reinterpret_cast<ProgressHandler*>(handle);
}
inline KOVSysProgressHandle ToHandle(ProgressHandler* handler) noexcept {
    return reinterpret_cast<KOVSysProgressHandle>(handler);
}

// Both Create exports: build, then start with the given renderer.
std::int32_t CreateWithRenderer(KOVSysProgressHandle* out, const WideChar* title, std::int32_t total,
                                RendererFn renderer, WorkerFactory& workers, const DisplayParts& display) noexcept;

}  // namespace kov
