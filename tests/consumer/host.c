// SPDX-License-Identifier: MIT
/*
 * A host built against the installed library only: by the CMake package in
 * this folder's project, and on Linux by `pkg-config --cflags --libs`.
 * Prints "consumer: ok" when every call behaved.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <KOVSysProgressHandler.h>

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
static void pause_ms(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
static void pause_ms(unsigned ms) {
    struct timespec t;
    t.tv_sec = 0;
    t.tv_nsec = (long)ms * 1000000L;
    nanosleep(&t, NULL);
}
#endif

#if defined(KOVSYS_BUILDING)
#error "the installed package leaks the library's own build definition"
#endif

#define KOV_QUOTE(x) #x
#define KOV_EXPANDED(x) KOV_QUOTE(x)

static int failures = 0;

/* Each step on standard error, unbuffered, as it is reached: a host that
 * dies without a word still shows how far it got. */
static void step(const char* what) { fprintf(stderr, "consumer: %s\n", what); }

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static void run(int32_t (*create)(KOVSysProgressHandle*, const KOVSysWideChar*, int32_t),
                const KOVSysWideChar* title, int32_t total, const char* what) {
    KOVSysProgressHandle handle = NULL;
    int32_t i;
    const int32_t created = create(&handle, title, total);
    check(created == 0, what);
    check(handle != NULL, "handle stored");
    /* Slow enough for the worker to draw a few passes. */
    for (i = 1; i <= total; ++i) {
        pause_ms(30);
        check(KOVSysProgressHandlerUpdate(handle, i) == 0, "update");
    }
    if (handle != NULL) check(KOVSysProgressHandlerDelete(&handle) == 0, "delete");
    check(handle == NULL, "delete clears the handle");
    check(KOVSysProgressHandlerDelete(&handle) == -1, "second delete refused");
}

int main(void) {
    static const KOVSysWideChar console[] = {'C', 'o', 'n', 's', 'u', 'm', 'e', 'r', 0};
    static const KOVSysWideChar window[] = {'C', 'o', 'n', 's', 'u', 'm', 'e', 'r', ' ', 'w', 'i', 'n', 'd', 'o', 'w', 0};

    step("started");
#if defined(_WIN32)
    /* The functions must come in through the import table. */
    check(strstr(KOV_EXPANDED(KOVSYS_API), "dllimport") != NULL, "header compiled on its import side");
#else
    check(strlen(KOV_EXPANDED(KOVSYS_API)) == 0, "header compiled on its consumer side");
#endif
    check(QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler() == 1, "marker");
    check(KOVSysProgressHandlerUpdate(NULL, 1) == -1, "update without a handle");

    run(KOVSysProgressHandlerCreateSHW, console, 4, "create with the console display");
    step("the console handler has ended");
    run(KOVSysProgressHandlerCreateUIW, window, 2, "create with the progress window");
    step("the window handler has ended");

    if (failures == 0) printf("consumer: ok\n");
    return failures == 0 ? 0 : 1;
}
