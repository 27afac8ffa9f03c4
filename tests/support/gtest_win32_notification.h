// SPDX-License-Identifier: MIT
// GoogleTest's Notification needs std::mutex, which the win32 thread model
// of mingw-w64 lacks. This stands in for it on a Win32 event; it is included
// ahead of every source that sees GoogleTest's headers.
#pragma once

#if defined(_WIN32)
#include <windows.h>

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { ::CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    void Notify() { ::SetEvent(event_); }
    void WaitForNotification() { ::WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace internal
}  // namespace testing

#define GTEST_HAS_NOTIFICATION_ 1
#endif
