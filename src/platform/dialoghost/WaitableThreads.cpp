// SPDX-License-Identifier: MIT
// Threads with waitable handles, as Win32 has them, on POSIX threads: what
// the dialog runs its updater on. The worker's thread object is
// ZULThreads, which has no handle to wait on or close early.
#include "platform/dialoghost/DialogHost.h"

#include "platform/dialoghost/HandleList.h"
#include "platform/dialoghost/HostLock.h"
#include "platform/linux/MonotonicClock.h"

#include <new>

namespace kov::dialoghost {

namespace {

struct ThreadRecord {
    std::uintptr_t handle = 0;
    pthread_t thread{};
    LPTHREAD_START_ROUTINE routine = nullptr;
    LPVOID argument = nullptr;
    bool ended = false;
    bool detached = false;  // its handle was closed while it ran: it frees itself
    ThreadRecord* next = nullptr;
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_ended;  // signalled whenever a thread ends
bool g_endedReady = false;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
ThreadRecord* g_threads = nullptr;  // the threads whose handles are open

void InitOnce() { g_endedReady = InitMonotonicCond(g_ended); }

// Under g_lock.
ThreadRecord* Find(HANDLE handle) noexcept {
    return FindByHandle(g_threads, reinterpret_cast<std::uintptr_t>(handle));
}

void* Entry(void* argument) {
    auto* record = static_cast<ThreadRecord*>(argument);
    record->routine(record->argument);
    bool freeSelf = false;
    {
        HostLock lock(g_lock);
        record->ended = true;
        freeSelf = record->detached;
        pthread_cond_broadcast(&g_ended);
    }
    if (freeSelf) delete record;
    return nullptr;
}

}  // namespace

HANDLE StartThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept {
    if (routine == nullptr) return nullptr;
    pthread_once(&g_once, &InitOnce);
    if (!g_endedReady) return nullptr;
    auto* record = new (std::nothrow) ThreadRecord;
    if (record == nullptr) return nullptr;
    record->routine = routine;
    record->argument = argument;
    record->handle = NewHandleValue();
    // Registered before it can end, so its end always finds it.
    HostLock lock(g_lock);
    if (pthread_create(&record->thread, nullptr, &Entry, record) != 0) {
        lock.Unlock();
        delete record;
        return nullptr;
    }
    record->next = g_threads;
    g_threads = record;
    return reinterpret_cast<HANDLE>(record->handle);
}

DWORD WaitThread(HANDLE handle, DWORD milliseconds) noexcept {
    pthread_once(&g_once, &InitOnce);
    const std::uint64_t deadline = MonotonicNs() + static_cast<std::uint64_t>(milliseconds) * 1000000u;
    HostLock lock(g_lock);
    for (;;) {
        // Looked up again after every wait: the handle may have been closed meanwhile.
        ThreadRecord* record = Find(handle);
        if (record == nullptr) return WAIT_FAILED;
        if (record->ended) return WAIT_OBJECT_0;
        if (milliseconds == INFINITE) {
            pthread_cond_wait(&g_ended, lock.get());
            continue;
        }
        if (MonotonicNs() >= deadline) return WAIT_TIMEOUT;
        const timespec until = AsTimespec(deadline);
        pthread_cond_timedwait(&g_ended, lock.get(), &until);
    }
}

BOOL CloseThread(HANDLE handle) noexcept {
    HostLock lock(g_lock);
    ThreadRecord* record = Find(handle);
    if (record == nullptr) return FALSE;
    Unlink(g_threads, record);
    if (record->ended) {
        lock.Unlock();
        pthread_join(record->thread, nullptr);
        delete record;
    } else {
        pthread_detach(record->thread);
        record->detached = true;
    }
    return TRUE;
}

}  // namespace kov::dialoghost
