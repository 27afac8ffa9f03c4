// SPDX-License-Identifier: MIT
#include "platform/Services.h"
#include "platform/TaskbarList.h"

#include <atomic>

namespace kov {

// No taskbar here: no button shows a progress, and the window works without.
bool ShellCalls::InitializeCom() noexcept { return false; }

void ShellCalls::UninitializeCom() noexcept {}

TaskbarList* ShellCalls::CreateTaskbarList() noexcept { return nullptr; }

namespace {

bool SameName(const KOVSysWideChar* a, const KOVSysWideChar* b) noexcept {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

}  // namespace

// The window host's messages from a name, as the window system hands them
// out: one number per name, from 0xC000 up. The names are constants that
// live as long as the process.
UINT ShellCalls::RegisterWindowMessageW(const KOVSysWideChar* name) noexcept {
    static constexpr int kNames = 16;
    static std::atomic<const KOVSysWideChar*> names[kNames];
    if (name == nullptr || *name == 0) return 0;
    for (int i = 0; i < kNames; ++i) {
        const KOVSysWideChar* held = names[i].load(std::memory_order_acquire);
        if (held == nullptr && names[i].compare_exchange_strong(held, name, std::memory_order_acq_rel)) {
            return 0xC000u + static_cast<UINT>(i);
        }
        if (held != nullptr && SameName(held, name)) return 0xC000u + static_cast<UINT>(i);
    }
    return 0;
}

}  // namespace kov
