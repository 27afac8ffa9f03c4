// SPDX-License-Identifier: MIT
// A host in C++98: the public header must serve compilers before char16_t.
#include "KOVSysProgressHandler.h"

#include <cstdio>

// C++98 has no static_assert: a negative array size stops the build.
typedef char TitleUnitsAreTwoBytes[sizeof(KOVSysWideChar) == 2 ? 1 : -1];
typedef char TitleUnitsAreUnsigned[static_cast<KOVSysWideChar>(-1) > 0 ? 1 : -1];

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    static const KOVSysWideChar title[] = {'C', '+', '+', '9', '8', 0};
    KOVSysProgressHandle handle = NULL;

    check(QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler() == 1, "marker");
    check(KOVSysProgressHandlerCreateSHW(&handle, title, 2) == 0, "create");
    check(KOVSysProgressHandlerUpdate(handle, 1) == 0, "update");
    check(KOVSysProgressHandlerDelete(&handle) == 0, "delete");
    check(handle == NULL, "handle cleared");

    if (failures == 0) std::printf("c++98 host: ok\n");
    return failures == 0 ? 0 : 1;
}
