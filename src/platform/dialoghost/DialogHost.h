// SPDX-License-Identifier: MIT
// The dialog host: what stands in for user32 where there is no Windows.
// Modal dialogs from in-memory templates, their controls, posted and sent
// messages, timers, and threads with waitable handles, with the meanings of
// the Win32 calls they stand in for. A surface draws the windows; which one
// is chosen by the platform's composition file (platform/compose/).
// Handles are numbers checked against a registry of live objects, so a
// stale one is refused rather than followed.
#pragma once

#include "platform/WinApi.h"
#include "platform/dialoghost/Surface.h"

#include <cstddef>
#include <cstdint>

namespace kov::dialoghost {

// The modal call never reads further than this from a template's start: the
// size of the block the library writes its templates into.
inline constexpr std::size_t kTemplateBytes = 4096;

BOOL InitCommonControls(const INITCOMMONCONTROLSEX* classes) noexcept;

// -1 for a null or malformed template, a null procedure, or when the window
// or its surface can't be made; otherwise the EndDialog result. Without a
// factory the window lives in the model alone.
INT_PTR RunModal(LPCDLGTEMPLATEW dialogTemplate, DLGPROC procedure, LPARAM initParam,
                 SurfaceFactory surfaces = nullptr) noexcept;
BOOL EndModal(HWND window, INT_PTR result) noexcept;
BOOL IsWindow(HWND window) noexcept;
// Brings a live window to the front once it is shown, from any thread.
BOOL SetForeground(HWND window) noexcept;

// The surfaces this build draws with; null for none. Defined once per
// platform by its composition file.
SurfaceFactory PlatformSurfaces() noexcept;
// The surfaces of the windows opened from now on: the platform's until a
// caller picks others (a test choosing a font, say); null for none.
void UseSurfaces(SurfaceFactory surfaces) noexcept;
SurfaceFactory SurfacesInUse() noexcept;

// A routine, when given, is called in place of WM_TIMER reaching the procedure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine) noexcept;
BOOL KillTimer(HWND window, UINT_PTR id) noexcept;

// Served at once on the window's own thread; from any other thread it waits
// until the window's loop has served it. 0 for a window that is gone or goes
// while the sender waits, and for a control that isn't there.
LRESULT SendItemMessage(HWND window, int item, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// Only DWLP_USER is kept; any other index, or a window that isn't there, gives 0.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) noexcept;
LONG_PTR GetWindowLongPtrW(HWND window, int index) noexcept;

HANDLE StartThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) noexcept;
DWORD WaitThread(HANDLE handle, DWORD milliseconds) noexcept;
BOOL CloseThread(HANDLE handle) noexcept;

// Shared by windows and threads, so a handle of one kind is never taken for
// the other; never 0 and never reused.
std::uintptr_t NewHandleValue() noexcept;

}  // namespace kov::dialoghost
