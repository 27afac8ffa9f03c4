// SPDX-License-Identifier: MIT
/* A host written in plain C: the public header must serve it as it stands. */
#include "KOVSysProgressHandler.h"

#include <stdio.h>

// Drives one progress handler from creation to deletion through the exported C functions, with
// null arguments tried first. Each result goes to check, which counts failures and carries on, so
// one run reports them all and the exit code is 1 if the count isn't zero.
static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    static const KOVSysWideChar title[] = {'C', ' ', 'h', 'o', 's', 't', 0};
    KOVSysProgressHandle handle = NULL;
    int32_t i;

    check(QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler() == 1, "marker");
    check(KOVSysProgressHandlerUpdate(NULL, 1) == -1, "update null");
    check(KOVSysProgressHandlerDelete(NULL) == -1, "delete null");
    check(KOVSysProgressHandlerCreateSHW(NULL, title, 1) == -1, "create null");

    check(KOVSysProgressHandlerCreateSHW(&handle, title, 3) == 0, "create");
    check(handle != NULL, "handle set");
    for (i = 1; i <= 3; ++i) check(KOVSysProgressHandlerUpdate(handle, i) == 0, "update");
    check(KOVSysProgressHandlerDelete(&handle) == 0, "delete");
    check(handle == NULL, "handle cleared");
    // The first delete set handle to NULL, so this passes a valid address holding no handler,
    // unlike the NULL address above.
    check(KOVSysProgressHandlerDelete(&handle) == -1, "second delete");

    if (failures == 0) printf("c host: ok\n");
    return failures == 0 ? 0 : 1;
}
