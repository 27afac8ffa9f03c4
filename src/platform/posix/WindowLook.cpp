#include "platform/Services.h"

// No DPI awareness and no activation contexts outside Windows: the window
// keeps the one look it has.
namespace kov {

DPI_AWARENESS_CONTEXT Services::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT) noexcept { return nullptr; }

HANDLE Services::VisualStylesContext() noexcept { return nullptr; }

BOOL Services::ActivateActCtx(HANDLE, ULONG_PTR*) noexcept { return FALSE; }

BOOL Services::DeactivateActCtx(DWORD, ULONG_PTR) noexcept { return FALSE; }

}  // namespace kov
