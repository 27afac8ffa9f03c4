// The window-system types and constants the dialog code is written against:
// the real ones on Windows, the headless host's elsewhere.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <commctrl.h>
#else
#include "platform/headless/WinTypes.h"
#endif
