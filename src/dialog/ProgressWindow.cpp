// SPDX-License-Identifier: MIT
#include "dialog/ProgressWindow.h"

#include "dialog/WindowLook.h"
#include "dialog/WindowTaskbar.h"
#include "handler/DisplayClaim.h"
#include "platform/WindowContext.h"
#include "platform/WindowSystem.h"

#include <atomic>
#include <cstdio>
#include <new>

namespace kov {

namespace {

// One window at a time: a handler shows one only after claiming the display.
// The owner alone touches the current dialog, from its first running pass
// to its finishing pass.
DisplayClaim g_claim;
std::atomic<ProgressDialog*> g_currentDialog{nullptr};
// Set only in a forked child: its copy of the parent's dialog, which no
// thread runs in this process. Kept as it is, never touched.
std::atomic<ProgressDialog*> g_parentsDialog{nullptr};

constexpr WideChar kDefaultMessage[] = KOV_TEXT("QUELBRAN TOSKAVIN");
constexpr WideChar kEmpty[] = KOV_TEXT("");

// The window calls of the modal run on this thread: the procedure is handed
// only its window, and reads its params through the calls that made it.
thread_local WindowCalls* t_modalWindows = nullptr;

class ModalRun {
public:
    explicit ModalRun(WindowCalls& windows) noexcept : previous_(t_modalWindows) { t_modalWindows = &windows; }
    ~ModalRun() { t_modalWindows = previous_; }
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

private:
    WindowCalls* previous_;
};

// The window has ended; the updater reads the params and the handler, so it
// must be gone before they are. It may be inside a send to this thread that
// came too late for the modal loop: serve it, or both wait for ever.
void FinishUpdater(DialogParams& params) noexcept {
    if (params.updaterThread == nullptr) return;
    params.threads->WaitServingSentMessages(params.updaterThread, INFINITE);
    params.threads->CloseHandle(params.updaterThread);
    params.updaterThread = nullptr;
}

// The timer's check, also run when the updater says it has ended: its
// thread may not have finished yet, so its word counts as the end.
void CloseOnceTheUpdaterHasEnded(HWND window) noexcept {
    DialogParams* params = ParamsOf(window);
    if (params == nullptr || params->updaterThread == nullptr) return;
    if (params->updaterEnded.load(std::memory_order_acquire) ||
        params->threads->WaitForSingleObject(params->updaterThread, 0) == WAIT_OBJECT_0) {
        // The handle goes once the thread is gone, after the modal loop.
        params->windows->EndDialog(window, ID_DIALOG_DONE);
    }
}

// Ends the window, which may have no params (its data slot kept nothing).
void EndWindow(HWND window, INT_PTR result) noexcept {
    if (t_modalWindows != nullptr) t_modalWindows->EndDialog(window, result);
}

}  // namespace

DialogParams* ParamsOf(HWND window) noexcept {
    if (t_modalWindows == nullptr) return nullptr;
    return reinterpret_cast<DialogParams*>(t_modalWindows->GetWindowLongPtrW(window, DWLP_USER));
}

ProgressDialog* CurrentDialog() noexcept { return g_currentDialog.load(std::memory_order_acquire); }

int ProgressDialog::DoModal(const WideChar* caption, const WideChar* text, const WideChar* message,
                            DLGPROC procedure, LPTHREAD_START_ROUTINE updater, ProgressHandler* handler) noexcept {
    if (procedure == nullptr || updater == nullptr) return -1;
    if (caption == nullptr) caption = kEmpty;
    if (text == nullptr) text = kEmpty;
    if (message == nullptr) message = kDefaultMessage;

    // Spans the registration and the modal run, which pick the classes.
    const WindowLook look(parts_.look);
    WindowCalls& windows = parts_.windows;
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    if (!windows.InitCommonControlsEx(&classes)) {
        classes.dwICC = ICC_WIN95_CLASSES;
        if (!windows.InitCommonControlsEx(&classes)) return -1;
    }
    if (BuildTemplate(caption, text, message) != 0) return -1;

    TaskbarButton taskbar(parts_.shell);  // COM, if the button ever comes, ends with the window
    DialogParams params{nullptr, handler, updater, &windows, &parts_.threads};
    params.taskbar = &taskbar;
    const ModalRun run(windows);
    const INT_PTR result = windows.DialogBoxIndirectParamW(nullptr, Template(), nullptr, procedure,
                                                           reinterpret_cast<LPARAM>(&params));
    FinishUpdater(params);
    return result != -1 && result != 0 ? 0 : -1;
}

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* params = reinterpret_cast<DialogParams*>(lParam);
        if (params == nullptr) return FALSE;
        WindowCalls& windows = *params->windows;
        params->window = window;
        windows.SetWindowLongPtrW(window, DWLP_USER, lParam);
        // Without its params, the timer or the updater nothing would ever
        // close the window: it has no close box and ignores Enter and Escape.
        if (windows.GetWindowLongPtrW(window, DWLP_USER) != lParam ||
            windows.SetTimer(window, TIMER_POLL, kTimerPeriodMs, nullptr) == 0) {
            windows.EndDialog(window, 0);
            return TRUE;
        }
        params->updaterThread = params->threads->CreateThread(params->updater, params);
        if (params->updaterThread == nullptr) {
            windows.EndDialog(window, 0);
            return TRUE;
        }
        // On the screen now, not once the modal loop first finds its queue
        // empty; brought to the front once there, as it would only hold the
        // window back before.
        TaskbarOnInit(*params);
        windows.ShowWindow(window, SW_SHOWNORMAL);
        windows.SetForegroundWindow(window);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == ID_DIALOG_DONE) EndWindow(window, ID_DIALOG_DONE);
        return TRUE;
    case WM_CLOSE:
        EndWindow(window, LOWORD(wParam));
        return TRUE;
    case WM_TIMER:
        CloseOnceTheUpdaterHasEnded(window);
        return FALSE;
    case WM_UPDATER_ENDED:
        CloseOnceTheUpdaterHasEnded(window);
        return TRUE;
    case WM_DESTROY:
        TaskbarOnDestroy(window);
        if (t_modalWindows != nullptr) t_modalWindows->KillTimer(window, TIMER_POLL);
        return FALSE;
    default:
        return TaskbarOnMessage(window, message, wParam) ? TRUE : FALSE;
    }
}

void FormatStatus(WideChar* buffer, std::size_t capacity, std::uint32_t percent, std::uint32_t total,
                  std::uint32_t index) noexcept {
    if (capacity == 0) return;
    char narrow[64];
    const int n = std::snprintf(narrow, sizeof narrow, "   %3u %% (%u/%u)", static_cast<unsigned>(percent),
                                static_cast<unsigned>(total), static_cast<unsigned>(index));
    std::size_t i = 0;
    for (; n > 0 && i < static_cast<std::size_t>(n) && i + 1 < capacity; ++i) {
        buffer[i] = static_cast<WideChar>(static_cast<unsigned char>(narrow[i]));
    }
    buffer[i] = 0;
}

DWORD WINAPI DialogUpdater(LPVOID argument) {
    auto* params = static_cast<DialogParams*>(argument);
    if (params == nullptr) return static_cast<DWORD>(-1);
    WindowCalls& windows = *params->windows;
    const HWND window = params->window;
    const std::uint32_t total = GetTotal(params->handler);
    std::uint32_t index = 0;
    // Each send repaints: only what differs from the last one sent goes.
    bool sentAny = false;
    std::uint32_t sentIndex = 0, sentPercent = 0;
    // In 64 bits: with a total of 4294967295, index + 1 must not wrap to 0.
    while (static_cast<std::uint64_t>(index) + 1 < total) {
        const auto percent = static_cast<std::uint32_t>(static_cast<std::uint64_t>(index) * 100 / total + 1);
        if (window != nullptr) {
            if (!sentAny || index != sentIndex) {
                WideChar status[kTextUnits];
                FormatStatus(status, kTextUnits, percent, total, index);
                windows.SendDlgItemMessageW(window, ID_STATUS_TEXT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(status));
            }
            if (!sentAny || percent != sentPercent) {
                BarPercentChanged(*params, percent);  // first: a button appearing now shows this one
                windows.SendDlgItemMessageW(window, ID_PROGRESS_BAR, PBM_SETPOS, percent, 0);
            }
            sentAny = true;
            sentIndex = index;
            sentPercent = percent;
        }
        // The period, cut short by Delete, which stores the total first.
        params->handler->wake.WaitFor(kUpdaterPeriodMs);
        index = GetCurrent(params->handler);
    }
    params->updaterEnded.store(true, std::memory_order_release);
    if (window != nullptr) windows.PostMessageW(window, WM_UPDATER_ENDED, 0, 0);
    return 0;
}

void DialogRenderer(std::int32_t state, std::uint32_t /*value*/, void* data) noexcept {
    auto* handler = static_cast<ProgressHandler*>(data);
    if (handler == nullptr) return;
    if (state == StateRunning) {
        // Shown already (or it can't be), or another handler shows: nothing
        // here. Once the owner lets go, a handler still running takes over.
        if (g_claim.Taken() || !g_claim.Take(handler)) return;
        auto* dialog = new (std::nothrow) ProgressDialog(handler->display.dialog);
        if (dialog == nullptr) {
            g_claim.Release();  // the next pass tries again
            return;
        }
        if (ProgressDialog* inherited = g_currentDialog.exchange(dialog, std::memory_order_acq_rel)) {
            g_parentsDialog.store(inherited, std::memory_order_relaxed);
        }
        WideChar title[kTextUnits];
        // A title rejected: the display stays taken, and this handler shows no window at all.
        if (FormatTitle(title, kTextUnits, handler) != 0) return;
        // The window's presenter reads the host's environment, puts its
        // connections in this handler's cut, and gives up its own waits at
        // Delete's signal.
        const WindowContext context{&handler->environment, &handler->cut, &handler->wake};
        const WindowContextScope scope(context);
        dialog->DoModal(title, nullptr, nullptr, &ProgressDialogProc, &DialogUpdater, handler);
    } else if (state == StateFinishing) {
        if (!g_claim.HeldBy(handler)) return;
        delete g_currentDialog.exchange(nullptr, std::memory_order_acq_rel);
        g_claim.Release();
    }
}

}  // namespace kov

extern "C" KOVSYS_API std::int32_t KOVSysProgressHandlerCreateUIW(KOVSysProgressHandle* out,
                                                                  const KOVSysWideChar* title,
                                                                  std::int32_t total) {
    const int created = kov::CreateHandler(out, title, total, kov::SystemWorkers(), kov::SystemDisplay());
    if (created != 0 || out == nullptr) return created;
    kov::ProgressHandler* handler = kov::FromHandle(*out);
    kov::PrepareWindowSystem(handler->environment);
    return kov::StartHandler(handler, &kov::DialogRenderer, *out);
}
