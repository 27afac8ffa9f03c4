// SPDX-License-Identifier: MIT
#include "support/RecordedModal.h"

#include "dialog/ProgressDialog.h"
#include "platform/Services.h"

namespace kovtest {
namespace {

// Runs the template's modal loop on a thread of its own, while the test's thread follows it
// through atomics. The dialog procedure reaches the current Record through this pointer, set by
// the constructor and cleared only after the run has been joined. Start returns true when
// WM_INITDIALOG has stored the window. The counts add up over several runs, since Start doesn't
// reset them.
RecordedModal::Record* g_record = nullptr;

INT_PTR CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    RecordedModal::Record& r = *g_record;
    if (!pthread_equal(pthread_self(), r.modalThread)) r.offThread = true;
    switch (message) {
    case WM_INITDIALOG:
        r.window = window;
        return TRUE;
    case WM_COMMAND: {
        const WORD id = LOWORD(wParam);
        ++r.commands[id == IDOK || id == IDCANCEL ? id : 0];
        return TRUE;
    }
    case WM_CLOSE:
        ++r.closes;
        kov::SystemDisplay().dialog.windows.EndDialog(window, 7);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

RecordedModal::RecordedModal() { g_record = &record; }

RecordedModal::~RecordedModal() {
    Join();
    g_record = nullptr;
}

bool RecordedModal::Start(const char16_t* caption) {
    Join();
    dialog_ = std::make_unique<kov::ProgressDialog>(kov::SystemDisplay().dialog);
    if (dialog_->BuildTemplate(caption, u"status", u"message") != 0) return false;
    done_ = false;
    result_ = -3;
    record.window = nullptr;
    thread_ = std::make_unique<TestThread>([this] {
        record.modalThread = pthread_self();
        result_ = kov::SystemDisplay().dialog.windows.DialogBoxIndirectParamW(
            nullptr, static_cast<LPCDLGTEMPLATEW>(dialog_->block()), nullptr, &RecordingProc, 0);
        // Set after result_, so Result() is final once Finished() is true.
        done_ = true;
    });
    return Eventually([this] { return record.window.load() != nullptr; });
}

void RecordedModal::Join() {
    if (!thread_) return;
    // A run that hasn't ended within 100 ms is closed with -2; destroying the thread then joins
    // it.
    if (!Eventually([this] { return done_.load(); }, 100) && record.window.load() != nullptr) {
        kov::SystemDisplay().dialog.windows.EndDialog(record.window.load(), -2);
    }
    thread_.reset();
}

bool RecordedModal::Finished(unsigned ms) {
    return Eventually([this] { return done_.load(); }, ms);
}

}  // namespace kovtest
