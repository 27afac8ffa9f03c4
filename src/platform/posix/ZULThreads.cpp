// SPDX-License-Identifier: MIT
#include "platform/ZULThreads.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace kov {

// The memcpy calls below move a pthread_t's bytes into native_ and back, so a wider type would not
// fit.
static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "pthread_t must fit the native slot");

struct ZULThreadsAccess {
    static void* Start(void* self) {
        // A write to a closed pipe must fail with EPIPE on this thread, not end
        // the host through SIGPIPE; the host's own threads keep their masks.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        static_cast<ZULThreads*>(self)->Invoke();
        return nullptr;
    }
};

bool ZULThreads::StartNative() noexcept {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    // A size of 0 keeps the system's default; a size the system refuses makes the start fail
    // before a thread exists.
    bool ok = stackSize_ == 0 || pthread_attr_setstacksize(&attr, static_cast<size_t>(stackSize_)) == 0;
    pthread_t thread{};
    ok = ok && pthread_create(&thread, &attr, &ZULThreadsAccess::Start, this) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    // The new thread may be inside Invoke before this line runs, so code there can't rely on
    // native_.
    std::memcpy(&native_, &thread, sizeof thread);
    return true;
}

// For one call after a successful StartNative, and instead of DetachNative: either one gives the
// thread up.
void ZULThreads::JoinNative() noexcept {
    pthread_t thread{};
    std::memcpy(&thread, &native_, sizeof thread);
    pthread_join(thread, nullptr);
    native_ = 0;
}

void ZULThreads::DetachNative() noexcept {
    pthread_t thread{};
    std::memcpy(&thread, &native_, sizeof thread);
    pthread_detach(thread);
    native_ = 0;
}

std::uint64_t ZULThreads::CurrentProcess() noexcept { return static_cast<std::uint64_t>(getpid()); }

// A pthread_atfork handler can't be taken back, so a second call with the same reset makes it run
// twice in a forked child.
void ZULThreads::OnForkedChild(void (*reset)()) noexcept {
    if (reset != nullptr) pthread_atfork(nullptr, nullptr, reset);
}

}  // namespace kov
