// SPDX-License-Identifier: MIT
/* 500 dlopen/dlclose cycles of the library, each with a console handler made
 * and deleted, in a process that has no other hold on the library: the heap
 * in use after the last cycle is what it was after the first, within two
 * pages. Its own watchdog ends it if a cycle hangs. */
#include "KOVSysProgressHandler.h"

#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/* The sanitizer's allocator takes malloc's place; its runtime has this. */
size_t __sanitizer_get_current_allocated_bytes(void);
static size_t HeapInUse(void) { return __sanitizer_get_current_allocated_bytes(); }
#else
static size_t HeapInUse(void) {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#endif

typedef int32_t (*CreateFn)(KOVSysProgressHandle*, const KOVSysWideChar*, int32_t);
typedef int32_t (*DeleteFn)(KOVSysProgressHandle*);

static int Cycle(const char* path) {
    static const KOVSysWideChar title[] = {'C', 'y', 'c', 'l', 'e', 0};
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 0;
    }
    CreateFn create = (CreateFn)dlsym(library, "KOVSysProgressHandlerCreateSHW");
    DeleteFn destroy = (DeleteFn)dlsym(library, "KOVSysProgressHandlerDelete");
    KOVSysProgressHandle handle = NULL;
    const int ok = create != NULL && destroy != NULL && create(&handle, title, 10) == 0 && destroy(&handle) == 0;
    dlclose(library);
    return ok;
}

int main(int argc, char** argv) {
    enum { kCycles = 500, kSlack = 2 * 4096 };
    size_t first;
    size_t last;
    int i;
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY.so\n", argv[0]);
        return 2;
    }
    alarm(120);
    if (!Cycle(argv[1])) return 3;
    first = HeapInUse();
    for (i = 1; i < kCycles; ++i) {
        if (!Cycle(argv[1])) return 3;
    }
    last = HeapInUse();
    fprintf(stderr, "heap in use after cycle 1: %zu bytes; after cycle %d: %zu bytes (%+ld)\n", first, kCycles, last,
            (long)last - (long)first);
    return last <= first + kSlack ? 0 : 1;
}
