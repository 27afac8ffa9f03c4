// The system services the library calls, behind one interface so that a test
// can hand a component services that fail.
#pragma once

#include <cstddef>

namespace kov {

class ZULThreads;

class Services {
public:
    virtual ~Services() = default;

    // A worker thread object; null when it can't be made.
    virtual ZULThreads* NewThreads(const char* name, void* argument, int priority, int stackSize,
                                   int flags) noexcept;

    // A zero-filled block that stays put; null on failure.
    virtual void* AllocateBlock(std::size_t bytes) noexcept;
    // The block's start address for writing; null on failure.
    virtual void* LockBlock(void* block) noexcept;
    // Unlocks and frees a block from AllocateBlock.
    virtual void ReleaseBlock(void* block) noexcept;

    // The stop-icon beep; true when the system reports success.
    virtual bool StopBeep() noexcept;
};

// The real services of this platform.
Services& SystemServices() noexcept;

}  // namespace kov
