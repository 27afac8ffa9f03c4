#include "dialog/ProgressWindow.h"

#include "dialog/WindowLook.h"

#include <cstdio>
#include <new>

namespace kov {

namespace {

// Process-wide: one handler with the dialog display at a time.
ProgressDialog* g_currentDialog = nullptr;
HANDLE g_updater = nullptr;
DialogParams* g_activeParams = nullptr;  // of the open window

constexpr WideChar kDefaultMessage[] = KOV_TEXT("QUELBRAN TOSKAVIN");
constexpr WideChar kEmpty[] = KOV_TEXT("");

Services& ActiveServices() noexcept {
    return g_activeParams != nullptr && g_activeParams->services != nullptr ? *g_activeParams->services
                                                                            : SystemServices();
}

// The window has ended; the updater reads the params and the handler, so it
// must be gone before they are.
void FinishUpdater(Services& services) noexcept {
    if (g_updater == nullptr) return;
    services.WaitForSingleObject(g_updater, INFINITE);
    services.CloseHandle(g_updater);
    g_updater = nullptr;
}

}  // namespace

ProgressDialog* CurrentDialog() noexcept { return g_currentDialog; }

int TemplateDialog::DoModal(const WideChar* caption, const WideChar* text, const WideChar* message,
                            DLGPROC procedure, LPTHREAD_START_ROUTINE updater, ProgressHandler* handler) noexcept {
    if (procedure == nullptr || updater == nullptr) return -1;
    if (caption == nullptr) caption = kEmpty;
    if (text == nullptr) text = kEmpty;
    if (message == nullptr) message = kDefaultMessage;

    // Spans the registration and the modal run, which pick the classes.
    const WindowLook look(services);
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    if (!services.InitCommonControlsEx(&classes)) {
        classes.dwICC = ICC_WIN95_CLASSES;
        if (!services.InitCommonControlsEx(&classes)) return -1;
    }
    if (BuildTemplate(caption, text, message) != 0) return -1;

    DialogParams params{nullptr, handler, updater, &services};
    g_activeParams = &params;
    const INT_PTR result = services.DialogBoxIndirectParamW(
        nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(start_), nullptr, procedure, reinterpret_cast<LPARAM>(&params));
    FinishUpdater(services);
    g_activeParams = nullptr;
    return result != -1 && result != 0 ? 0 : -1;
}

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Services& services = ActiveServices();
    switch (message) {
    case WM_INITDIALOG: {
        auto* params = reinterpret_cast<DialogParams*>(lParam);
        if (params == nullptr) return FALSE;
        params->window = window;
        services.SetForegroundWindow(window);
        services.SetTimer(window, TIMER_POLL, kTimerPeriodMs, nullptr);
        g_updater = services.CreateThread(params->updater, params);
        // Nothing else would ever close the window: it has no close box and
        // ignores Enter and Escape.
        if (g_updater == nullptr) services.EndDialog(window, 0);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == ID_DIALOG_DONE) services.EndDialog(window, ID_DIALOG_DONE);
        return TRUE;
    case WM_CLOSE:
        services.EndDialog(window, LOWORD(wParam));
        return TRUE;
    case WM_TIMER:
        if (g_updater != nullptr && services.WaitForSingleObject(g_updater, 0) == WAIT_OBJECT_0) {
            services.CloseHandle(g_updater);
            g_updater = nullptr;
            services.EndDialog(window, ID_DIALOG_DONE);
        }
        return FALSE;
    case WM_DESTROY:
        services.KillTimer(window, TIMER_POLL);
        return FALSE;
    default:
        return FALSE;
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
    Services& services = params->services != nullptr ? *params->services : SystemServices();
    const HWND window = params->window;
    const std::uint32_t total = GetTotal(params->handler);
    std::uint32_t index = 0;
    // In 64 bits: with a total of 4294967295, index + 1 must not wrap to 0.
    while (static_cast<std::uint64_t>(index) + 1 < total) {
        const auto percent = static_cast<std::uint32_t>(static_cast<std::uint64_t>(index) * 100 / total + 1);
        WideChar status[kTextUnits];
        FormatStatus(status, kTextUnits, percent, total, index);
        if (window != nullptr) {
            services.SendDlgItemMessageW(window, ID_STATUS_TEXT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(status));
            services.SendDlgItemMessageW(window, ID_PROGRESS_BAR, PBM_SETPOS, percent, 0);
        }
        services.Sleep(kUpdaterPeriodMs);
        index = GetCurrent(params->handler);
    }
    return 0;
}

void DialogRenderer(std::int32_t state, std::uint32_t /*value*/, void* data) noexcept {
    auto* handler = static_cast<ProgressHandler*>(data);
    if (state == StateRunning) {
        if (g_currentDialog != nullptr || handler == nullptr) return;
        g_currentDialog = new (std::nothrow) ProgressDialog(handler->services);
        if (g_currentDialog == nullptr) return;
        WideChar title[kTextUnits];
        if (FormatTitle(title, kTextUnits, handler) != 0) return;
        g_currentDialog->DoModal(title, nullptr, nullptr, &ProgressDialogProc, &DialogUpdater, handler);
    } else if (state == StateFinishing) {
        delete g_currentDialog;
        g_currentDialog = nullptr;
    }
}

}  // namespace kov

extern "C" KOVSYS_API std::int32_t KOVSysProgressHandlerCreateUIW(KOVSysProgressHandle* out,
                                                                  const KOVSysWideChar* title,
                                                                  std::int32_t total) {
    return kov::CreateWithRenderer(out, title, total, &kov::DialogRenderer);
}
