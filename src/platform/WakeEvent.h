// A one-way, manual-reset signal with a timed wait.
#pragma once

#include <cstdint>

namespace kov {

class WakeEvent {
public:
    WakeEvent() noexcept;
    ~WakeEvent();

    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // False when the system could not provide the event; nothing else works then.
    bool Valid() const noexcept { return impl_ != nullptr; }

    // Wakes every current and later wait.
    void Signal() noexcept;

    // Waits up to the given milliseconds; true once signalled.
    bool WaitFor(std::uint32_t milliseconds) noexcept;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace kov
