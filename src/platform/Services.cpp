// SPDX-License-Identifier: MIT
#include "platform/Services.h"

#include "platform/ZULThreads.h"

#include <new>

namespace kov {

// Hands out the system's parts as objects shared by the whole process, each made on the first call
// and kept until the process ends. DisplayParts holds references, so what it names must live as
// long; the dialog and the console get the same shell object.
ZULThreads* WorkerFactory::NewThreads(const char* name, void* argument, int priority, int stackSize,
                                      int flags) noexcept {
    return new (std::nothrow) ZULThreads(name, argument, priority, stackSize, flags);
}

WorkerFactory& SystemWorkers() noexcept {
    static WorkerFactory workers;
    return workers;
}

const DisplayParts& SystemDisplay() noexcept {
    static TemplateCalls templates;
    static WindowCalls windows;
    static ThreadCalls threads;
    static LookCalls look;
    static ShellCalls shell;
    static ConsoleCalls console;
    static const DisplayParts parts{{templates, windows, threads, look, shell}, {console, shell}};
    return parts;
}

}  // namespace kov
