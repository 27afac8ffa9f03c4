// SPDX-License-Identifier: MIT
#include "platform/Services.h"

// No DPI awareness and no activation contexts outside Windows: the window
// keeps the one look it has.
namespace kov {

DPI_AWARENESS_CONTEXT LookCalls::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT) noexcept { return nullptr; }

HANDLE LookCalls::VisualStylesContext() noexcept { return nullptr; }

BOOL LookCalls::ActivateActCtx(HANDLE, ULONG_PTR*) noexcept { return FALSE; }

BOOL LookCalls::DeactivateActCtx(DWORD, ULONG_PTR) noexcept { return FALSE; }

}  // namespace kov
