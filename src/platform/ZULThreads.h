// SPDX-License-Identifier: MIT
// Thread object that runs one function on a thread of its own.
#pragma once

#include <cstdint>

namespace kov {

class ZULThreads {
public:
    using Function = int (*)(void* argument);

    // name: optional, not copied or used by these backends.
    // priority: -1 keeps the system default; other values are accepted and ignored.
    // stackSize: bytes, 0 for the system default.
    // flags: reserved, pass 0.
    ZULThreads(const char* name, void* argument, int priority, int stackSize, int flags) noexcept;
    virtual ~ZULThreads();

    ZULThreads(const ZULThreads&) = delete;
    ZULThreads& operator=(const ZULThreads&) = delete;

    // 0 when set. Fails for a null function or once the thread has started.
    virtual int SetFunction(Function function) noexcept;

    // mode 0 starts the thread now; 0 when it started. Fails without a function,
    // for a second Run, for any other mode, or when the system refuses.
    virtual int Run(int mode) noexcept;

    // Returns once the function has returned; at once if the thread never
    // started or has already been joined.
    virtual void Join() noexcept;
    // The thread goes on alone and is never joined; the object may go before
    // it ends, even from the thread itself, as long as the function touches
    // the object no more.
    void Detach() noexcept;
    bool Started() const noexcept { return started_; }

    // The calling process; a forked child differs from its parent, where
    // none of the parent's threads exist.
    static std::uint64_t CurrentProcess() noexcept;
    // Runs reset in a forked child before fork returns there; nothing where
    // processes are never forked.
    static void OnForkedChild(void (*reset)()) noexcept;

protected:
    // For the backends' start routines.
    int Invoke() noexcept { return function_(argument_); }

private:
    bool StartNative() noexcept;
    void JoinNative() noexcept;
    void DetachNative() noexcept;

    void* argument_;
    Function function_ = nullptr;
    int stackSize_;
    bool started_ = false;
    bool joined_ = false;
    std::uintptr_t native_ = 0;  // HANDLE or pthread_t

    friend struct ZULThreadsAccess;
};

}  // namespace kov
