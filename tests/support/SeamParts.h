// SPDX-License-Identifier: MIT
// The seam's parts as a test hands them to the library: the fake itself for
// each part it derives from, the system's for the rest.
#pragma once

#include "handler/ProgressHandler.h"
#include "platform/Services.h"

#include <cstdint>
#include <type_traits>

namespace kovtest {

// Chooses, part by part and at compile time, between a test's fake and the system's
// implementation. PartOf decides from the fake's base classes, WorkersOf and DisplayOf apply it to
// the parts the library takes, and the Create functions pass the result on. A fake derived from
// WindowCalls alone replaces the windows and leaves the rest to the system. The parts refer to the
// fake itself, so it has to outlive a handler made with it.
template <class Part, class Fake>
Part& PartOf(Fake& fake, Part& system) noexcept {
    // if constexpr, since the cast wouldn't compile for a fake without this base.
    if constexpr (std::is_base_of_v<Part, Fake>) {
        return static_cast<Part&>(fake);
    } else {
        return system;
    }
}

template <class Fake>
kov::WorkerFactory& WorkersOf(Fake& fake) noexcept {
    return PartOf<kov::WorkerFactory>(fake, kov::SystemWorkers());
}

template <class Fake>
kov::DisplayParts DisplayOf(Fake& fake) noexcept {
    const kov::DisplayParts& system = kov::SystemDisplay();
    // Looked up once because dialog and console both take it, so a faked shell stands in for both.
    kov::ShellCalls& shell = PartOf<kov::ShellCalls>(fake, system.dialog.shell);
    return {{PartOf<kov::TemplateCalls>(fake, system.dialog.templates),
             PartOf<kov::WindowCalls>(fake, system.dialog.windows),
             PartOf<kov::ThreadCalls>(fake, system.dialog.threads), PartOf<kov::LookCalls>(fake, system.dialog.look),
             shell},
            {PartOf<kov::ConsoleCalls>(fake, system.console.console), shell}};
}

template <class Fake>
kov::DialogParts DialogOf(Fake& fake) noexcept {
    // Taken from DisplayOf, so dialog-only tests get the same choice of parts as whole handlers.
    return DisplayOf(fake).dialog;
}

// A handler on the fake's parts, or on the system's.
template <class Fake>
int CreateHandler(KOVSysProgressHandle* out, const kov::WideChar* title, std::int32_t total, Fake& fake) noexcept {
    return kov::CreateHandler(out, title, total, WorkersOf(fake), DisplayOf(fake));
}
inline int CreateHandler(KOVSysProgressHandle* out, const kov::WideChar* title, std::int32_t total) noexcept {
    return kov::CreateHandler(out, title, total, kov::SystemWorkers(), kov::SystemDisplay());
}
template <class Fake>
std::int32_t CreateWithRenderer(KOVSysProgressHandle* out, const kov::WideChar* title, std::int32_t total,
                                kov::RendererFn renderer, Fake& fake) noexcept {
    return kov::CreateWithRenderer(out, title, total, renderer, WorkersOf(fake), DisplayOf(fake));
}
inline std::int32_t CreateWithRenderer(KOVSysProgressHandle* out, const kov::WideChar* title, std::int32_t total,
                                       kov::RendererFn renderer) noexcept {
    return kov::CreateWithRenderer(out, title, total, renderer, kov::SystemWorkers(), kov::SystemDisplay());
}

}  // namespace kovtest
