// SPDX-License-Identifier: MIT
// The progress window's template run modally on a thread of its own, as the
// worker runs it, under a procedure that records what reaches it: what a
// window system delivers, seen as the dialog procedure sees it. One run at a
// time.
#pragma once

#include "platform/WinApi.h"

#include "support/Eventually.h"
#include "support/TestSupport.h"

#include <pthread.h>

#include <atomic>
#include <memory>

namespace kov {
class ProgressDialog;
}

namespace kovtest {

class RecordedModal {
public:
    // WM_CLOSE ends the dialog with 7.
    struct Record {
        std::atomic<HWND> window{nullptr};
        std::atomic<int> commands[3] = {};  // by id: 0 other, 1 IDOK, 2 IDCANCEL
        std::atomic<int> closes{0};
        std::atomic<bool> offThread{false};  // a message away from the modal run's thread
        pthread_t modalThread{};
    };

    RecordedModal();
    ~RecordedModal();  // joins
    RecordedModal(const RecordedModal&) = delete;
    RecordedModal& operator=(const RecordedModal&) = delete;

    // Ends any earlier run and starts one; true once the procedure has its window.
    bool Start(const char16_t* caption);
    // Ends a run a failed test left open, and waits for its thread.
    void Join();
    bool Finished(unsigned ms = kPatienceMs);
    INT_PTR Result() const { return result_.load(); }

    Record record;

private:
    std::unique_ptr<kov::ProgressDialog> dialog_;  // read by the modal run; replaced after its end
    std::unique_ptr<TestThread> thread_;
    std::atomic<bool> done_{false};
    std::atomic<INT_PTR> result_{-3};
};

}  // namespace kovtest
