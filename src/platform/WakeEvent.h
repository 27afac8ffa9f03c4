// SPDX-License-Identifier: MIT
// A one-way, manual-reset signal with a timed wait. On POSIX systems it is a
// descriptor as well, so that a loop can wait on it beside its window
// system's with one poll.
#pragma once

#include "platform/UniqueHandle.h"

#include <cstdint>

namespace kov {

class WakeEvent {
public:
    WakeEvent() noexcept;

    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // False when the system could not provide the event; nothing else works then.
    bool Valid() const noexcept;

    // Wakes every current and later wait, until Reset.
    void Signal() noexcept;
    void Reset() noexcept;

    // Waits up to the given milliseconds; true once signalled.
    bool WaitFor(std::uint32_t milliseconds) noexcept;

#if !defined(_WIN32)
    // Readable while signalled; never 0, 1 or 2.
    int Descriptor() const noexcept { return fd_.get(); }

private:
    struct DescriptorKind {
        using Type = int;
        static Type Invalid() noexcept { return -1; }
        static void Close(Type fd) noexcept;
    };
    UniqueHandle<DescriptorKind> fd_;
#else
private:
    struct EventKind {
        using Type = void*;  // HANDLE, without <windows.h> here
        static Type Invalid() noexcept { return nullptr; }
        static void Close(Type event) noexcept;
    };
    UniqueHandle<EventKind> event_;
#endif
};

}  // namespace kov
