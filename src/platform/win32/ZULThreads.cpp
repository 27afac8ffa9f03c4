// SPDX-License-Identifier: MIT
#include "platform/ZULThreads.h"

#include <windows.h>

namespace kov {

// Runs ZULThreads::Invoke on a native thread: StartNative passes `this` through CreateThread to
// Start, and JoinNative waits on the handle kept in native_.
struct ZULThreadsAccess {
    static DWORD WINAPI Start(LPVOID self) {
        return static_cast<DWORD>(static_cast<ZULThreads*>(self)->Invoke());
    }
};

bool ZULThreads::StartNative() noexcept {
    HANDLE thread = ::CreateThread(nullptr, static_cast<SIZE_T>(stackSize_), &ZULThreadsAccess::Start,
                                   this, 0, nullptr);
    if (thread == nullptr) return false;
    native_ = reinterpret_cast<std::uintptr_t>(thread);
    return true;
}

void ZULThreads::JoinNative() noexcept {
    // Needs a StartNative that succeeded, and an object that stays alive until this wait has
    // ended.
    HANDLE thread = reinterpret_cast<HANDLE>(native_);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    native_ = 0;
}

void ZULThreads::DetachNative() noexcept {
    ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = 0;
}

std::uint64_t ZULThreads::CurrentProcess() noexcept { return ::GetCurrentProcessId(); }

void ZULThreads::OnForkedChild(void (*)()) noexcept {}

}  // namespace kov
