// SPDX-License-Identifier: MIT
#include "platform/Services.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <memory>
#include <new>

namespace kov {

namespace {

using SetThreadDpiAwarenessContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

// Windows 10 1607 and later; looked up so that older systems still load the DLL.
SetThreadDpiAwarenessContextFn FindSetThreadDpiAwarenessContext() noexcept {
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return nullptr;
    const FARPROC found = ::GetProcAddress(user32, "SetThreadDpiAwarenessContext");
    // Through void(*)(), which GCC accepts as a cast to any function type.
    return reinterpret_cast<SetThreadDpiAwarenessContextFn>(reinterpret_cast<void (*)()>(found));
}

// Released when the library unloads: a host that loads and frees the DLL
// again and again must not collect one context per load.
class ActivationContext {
public:
    ActivationContext() noexcept : handle_(Create()) {}

    HANDLE get() const noexcept { return handle_.valid() ? handle_.get() : nullptr; }

private:
    // The module this code is linked into: the DLL, with its manifest as resource 2.
    static HANDLE Create() noexcept {
        static const char here = 0;
        HMODULE module = nullptr;
        if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  reinterpret_cast<LPCWSTR>(&here), &module)) {
            return INVALID_HANDLE_VALUE;
        }
        // The module's path as the source as well: some systems want one even
        // with the module handle given.
        constexpr DWORD kPathUnits = 32768;
        const std::unique_ptr<wchar_t[]> path(new (std::nothrow) wchar_t[kPathUnits]);
        if (path == nullptr) return INVALID_HANDLE_VALUE;
        const DWORD length = ::GetModuleFileNameW(module, path.get(), kPathUnits);
        if (length == 0 || length >= kPathUnits) return INVALID_HANDLE_VALUE;

        ACTCTXW request{};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = path.get();
        request.lpResourceName = ISOLATIONAWARE_MANIFEST_RESOURCE_ID;
        request.hModule = module;
        return ::CreateActCtxW(&request);
    }

    struct Kind {
        using Type = HANDLE;
        static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
        static void Close(Type context) noexcept { ::ReleaseActCtx(context); }
    };
    UniqueHandle<Kind> handle_;
};

}  // namespace

DPI_AWARENESS_CONTEXT LookCalls::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) noexcept {
    static const SetThreadDpiAwarenessContextFn set = FindSetThreadDpiAwarenessContext();
    return set != nullptr ? set(context) : nullptr;
}

HANDLE LookCalls::VisualStylesContext() noexcept {
    static const ActivationContext context;
    return context.get();
}

BOOL LookCalls::ActivateActCtx(HANDLE context, ULONG_PTR* cookie) noexcept { return ::ActivateActCtx(context, cookie); }

BOOL LookCalls::DeactivateActCtx(DWORD flags, ULONG_PTR cookie) noexcept { return ::DeactivateActCtx(flags, cookie); }

}  // namespace kov
