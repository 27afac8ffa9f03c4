// SPDX-License-Identifier: MIT
#include "handler/ProgressHandler.h"

#include "platform/WideLength.h"

#include <new>

namespace kov {

// Joins before freeing, so a running thread function never outlives its thread object.
// CreateHandler's early returns come through here too, with a thread that was made but not yet
// run.
ThreadHolder::~ThreadHolder() {
    if (thread) {
        thread->Join();
        thread.reset();
    }
}

int ThreadHolder::PrepareThread(ZULThreads::Function function, void* argument) noexcept {
    if (thread) return -1;
    thread.reset(workers.NewThreads(nullptr, argument, -1, 0, 0));
    if (!thread) return -1;
    return thread->SetFunction(function);
}

int CreateHandler(KOVSysProgressHandle* out, const WideChar* title, std::int32_t total, WorkerFactory& workers,
                  const DisplayParts& display) noexcept {
    if (out == nullptr) return -1;
    std::unique_ptr<ProgressHandler> handler(new (std::nothrow) ProgressHandler(workers, display));
    if (!handler || !handler->wake.Valid() || !handler->ended.Valid()) return -1;
    // Here, on the host's thread, once: see platform/Environment.h.
    if (!handler->environment.Capture()) return -1;
    if (handler->PrepareThread(&PollLoop, handler.get()) != 0) return -1;
    if (title != nullptr) {
        const std::size_t length = WideLength(title);
        handler->title.reset(new (std::nothrow) WideChar[length + 1]);
        if (!handler->title) return -1;
        for (std::size_t i = 0; i <= length; ++i) handler->title[i] = title[i];
    }
    handler->total = static_cast<std::uint32_t>(total);
    handler->state.store(StateReady, std::memory_order_release);
    *out = ToHandle(handler.release());
    return 0;
}

// Renderer, data and state must be in place before Run: PollLoop reads the first two once, at its
// start, and its first pass should find StateRunning.
int StartHandler(ProgressHandler* handler, RendererFn renderer, void* data) noexcept {
    if (handler == nullptr || renderer == nullptr) return -1;
    handler->rendererData = data;
    handler->renderer = renderer;
    handler->state.store(StateRunning, std::memory_order_release);
    if (!handler->thread) return -1;
    return handler->thread->Run(0) == 0 ? 0 : -1;
}

std::int32_t CreateWithRenderer(KOVSysProgressHandle* out, const WideChar* title, std::int32_t total,
                                RendererFn renderer, WorkerFactory& workers, const DisplayParts& display) noexcept {
    const int created = CreateHandler(out, title, total, workers, display);
    if (created != 0 || out == nullptr) return created;
    return StartHandler(FromHandle(*out), renderer, *out);
}

std::uint32_t GetCurrent(const ProgressHandler* handler) noexcept {
    return handler != nullptr ? handler->current.load(std::memory_order_acquire) : 0;
}

std::uint32_t GetTotal(const ProgressHandler* handler) noexcept {
    return handler != nullptr ? handler->total : 0;
}

// Succeeds only with a whole, non-empty title. With a capacity of 512, 511 units fit; a title of
// 512 leaves its first 511 in the buffer and returns -1.
int FormatTitle(WideChar* buffer, std::size_t capacity, const ProgressHandler* handler) noexcept {
    if (handler == nullptr || buffer == nullptr || !handler->title) return -1;
    if (capacity == 0) return -1;
    const WideChar* title = handler->title.get();
    std::size_t written = 0;
    while (written + 1 < capacity && title[written] != 0) {
        buffer[written] = title[written];
        ++written;
    }
    buffer[written] = 0;
    const bool whole = title[written] == 0;
    return written > 0 && whole ? 0 : -1;
}

int PollLoop(void* argument) noexcept {
    auto* handler = static_cast<ProgressHandler*>(argument);
    if (handler == nullptr) return -1;
    void* const data = handler->rendererData;
    const RendererFn renderer = handler->renderer;
    if (renderer == nullptr) return -1;
    for (;;) {
        // Count before state, so the value passed may predate Delete's store
        // even in the finishing pass; renderers read GetCurrent again, after
        // the state, and see the total then.
        const std::uint32_t value = handler->current.load(std::memory_order_acquire);
        const std::int32_t state = handler->state.load(std::memory_order_acquire);
        renderer(state, value, data);
        if (state == StateFinishing) break;
        handler->wake.WaitFor(handler->pollPeriodMs);
    }
    if (handler->released.exchange(true, std::memory_order_acq_rel)) {
        // Delete has given up on this worker and returned: the handler is ours.
        handler->thread->Detach();
        delete handler;
        return 0;
    }
    handler->ended.Signal();
    return 0;
}

}  // namespace kov

using kov::FromHandle;

extern "C" {

// The value isn't checked against the total. With a total of 100, 99 already ends the updater's
// loop, and so does -1, stored as 4294967295.
KOVSYS_API std::int32_t KOVSysProgressHandlerUpdate(KOVSysProgressHandle handle, std::int32_t value) {
    if (handle == nullptr) return -1;
    FromHandle(handle)->current.store(static_cast<std::uint32_t>(value), std::memory_order_release);
    return 0;
}

KOVSYS_API std::int32_t KOVSysProgressHandlerDelete(KOVSysProgressHandle* address) {
    if (address == nullptr || *address == nullptr) return -1;
    kov::ProgressHandler* handler = FromHandle(*address);
    if (handler->process != kov::ZULThreads::CurrentProcess()) {
        // A forked child's copy of its parent's handler: no worker runs here to
        // wait for, and its locks and descriptors are the parent's.
        *address = nullptr;
        return -1;
    }
    // The count before the state, both released: whoever acquires
    // StateFinishing and then reads the count gets the total.
    handler->current.store(handler->total, std::memory_order_release);
    handler->state.store(kov::StateFinishing, std::memory_order_release);
    handler->wake.Signal();
    if (handler->thread && handler->thread->Started()) {
        // A display that has stopped answering must not hold the host: its
        // connections are cut, and a worker that still doesn't end is left
        // to end on its own, and to free the handler then.
        if (!handler->ended.WaitFor(handler->deleteBoundMs)) {
            handler->cut.Cut();
            if (!handler->ended.WaitFor(handler->abandonBoundMs) &&
                !handler->released.exchange(true, std::memory_order_acq_rel)) {
                *address = nullptr;
                return -1;
            }
        }
        handler->thread->Join();
    }
    delete handler;
    *address = nullptr;
    return 0;
}

KOVSYS_API std::int32_t QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler(void) { return 1; }

}  // extern "C"
