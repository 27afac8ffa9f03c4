// SPDX-License-Identifier: MIT
/*
 * Demo host: shows a simulated job with KOVSysProgressHandler.
 *
 *   kovsys_demo [--total N] [--delay MS] [--title TEXT] [--dialog] [--help]
 *
 * Exit status: 0 when the job ran (or for --help), 1 when the display could
 * not start (on Linux, --dialog where the X display can't be opened or
 * doesn't answer, each said on stderr), 2 for a bad command line.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L /* nanosleep, clock_gettime */
#endif
#include "KOVSysProgressHandler.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
static void sleep_ms(unsigned ms) { Sleep(ms); }
#else
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
static void sleep_ms(unsigned ms) {
    struct timespec t;
    t.tv_sec = (time_t)(ms / 1000);
    t.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}

/* The library runs the job unseen where it can't show its window, which is
 * right for a host but not for a demo that was asked for the window. So the
 * demo opens the display itself first, through libX11 as any X client does,
 * on a thread of its own: a server that takes the connection and never
 * answers holds XOpenDisplay for ever, and the wait for it has a bound. */
enum display_state { DISPLAY_OPENS, DISPLAY_REFUSED, DISPLAY_SILENT, DISPLAY_NO_LIBX11 };

struct display_check {
    pthread_mutex_t lock;
    pthread_cond_t done_changed;
    int done;
    int opened;
    void* (*open_display)(const char*);
    int (*close_display)(void*);
};

static void* open_display(void* argument) {
    struct display_check* check = (struct display_check*)argument;
    void* display = check->open_display(NULL);
    if (display != NULL) check->close_display(display);
    pthread_mutex_lock(&check->lock);
    check->opened = display != NULL;
    check->done = 1;
    pthread_cond_signal(&check->done_changed);
    pthread_mutex_unlock(&check->lock);
    return NULL;
}

static enum display_state check_display(unsigned bound_ms) {
    /* Static: a thread left waiting on a silent server still reads it. */
    static struct display_check check = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, NULL, NULL};
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    pthread_t thread;
    struct timespec deadline;
    int done;
    if (x11 == NULL) return DISPLAY_NO_LIBX11;
    /* POSIX lets a function pointer pass through dlsym's object pointer. */
    *(void**)&check.open_display = dlsym(x11, "XOpenDisplay");
    *(void**)&check.close_display = dlsym(x11, "XCloseDisplay");
    if (check.open_display == NULL || check.close_display == NULL) return DISPLAY_NO_LIBX11;
    if (pthread_create(&thread, NULL, open_display, &check) != 0) return DISPLAY_OPENS; /* the library will see */
    pthread_detach(thread);
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += (time_t)(bound_ms / 1000);
    deadline.tv_nsec += (long)(bound_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&check.lock);
    while (!check.done && pthread_cond_timedwait(&check.done_changed, &check.lock, &deadline) == 0) {
    }
    done = check.done;
    pthread_mutex_unlock(&check.lock);
    if (!done) return DISPLAY_SILENT;
    return check.opened ? DISPLAY_OPENS : DISPLAY_REFUSED;
}
#endif

#define TITLE_UNITS 1024

/* UTF-8 to UTF-16; invalid bytes become U+FFFD. Returns 0 if it didn't fit. */
static int utf8_to_title(const char* in, KOVSysWideChar* out, size_t capacity) {
    const unsigned char* s = (const unsigned char*)in;
    size_t n = 0;
    while (*s) {
        unsigned long c = 0xFFFD;
        int extra = 0;
        if (*s < 0x80) {
            c = *s;
        } else if ((*s & 0xE0) == 0xC0) {
            c = *s & 0x1F;
            extra = 1;
        } else if ((*s & 0xF0) == 0xE0) {
            c = *s & 0x0F;
            extra = 2;
        } else if ((*s & 0xF8) == 0xF0) {
            c = *s & 0x07;
            extra = 3;
        }
        ++s;
        while (extra > 0 && (*s & 0xC0) == 0x80) {
            c = (c << 6) | (*s & 0x3F);
            ++s;
            --extra;
        }
        if (extra > 0 || c > 0x10FFFF) c = 0xFFFD;
        if (n + 3 > capacity) return 0;
        if (c >= 0x10000) {
            c -= 0x10000;
            out[n++] = (KOVSysWideChar)(0xD800 + (c >> 10));
            out[n++] = (KOVSysWideChar)(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = (KOVSysWideChar)c;
        }
    }
    out[n] = 0;
    return 1;
}

static void usage(FILE* to, const char* self) {
    fprintf(to,
            "usage: %s [--total N] [--delay MS] [--title TEXT] [--dialog]\n"
            "  --total N     items to process, 0 to 2147483647 (default 120)\n"
            "  --delay MS    milliseconds per item, 0 to 60000 (default 25)\n"
            "  --title TEXT  title of the display (default \"Processing items\")\n"
            "  --dialog      show the progress window instead of the console bar\n"
            "  --help        show this and exit\n",
            self);
}

/* A whole decimal number within [low, high]; anything else is refused. */
static int parse_number(const char* text, long low, long high, long* out) {
    char* end = NULL;
    long value;
    errno = 0;
    value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < low || value > high) return 0;
    *out = value;
    return 1;
}

static int run(int argc, char** argv) {
    long total = 120;
    long delay = 25;
    const char* title = "Processing items";
    int i;
    static KOVSysWideChar wide[TITLE_UNITS];
    KOVSysProgressHandle handle = NULL;
    int32_t (*create)(KOVSysProgressHandle*, const KOVSysWideChar*, int32_t) = KOVSysProgressHandlerCreateSHW;

    for (i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (strcmp(option, "--help") == 0 || strcmp(option, "-h") == 0) {
            usage(stdout, argv[0]);
            return 0;
        } else if (strcmp(option, "--dialog") == 0) {
            create = KOVSysProgressHandlerCreateUIW;
        } else if (strcmp(option, "--total") == 0 || strcmp(option, "--delay") == 0 ||
                   strcmp(option, "--title") == 0) {
            const char* value;
            if (i + 1 >= argc) {
                fprintf(stderr, "%s: %s needs a value (see --help)\n", argv[0], option);
                return 2;
            }
            value = argv[++i];
            if (strcmp(option, "--title") == 0) {
                title = value;
            } else if (strcmp(option, "--total") == 0 ? !parse_number(value, 0, 2147483647L, &total)
                                                      : !parse_number(value, 0, 60000L, &delay)) {
                fprintf(stderr, "%s: %s takes a whole number from 0 to %s, not '%s'\n", argv[0], option,
                        strcmp(option, "--total") == 0 ? "2147483647" : "60000", value);
                return 2;
            }
        } else {
            fprintf(stderr, "%s: unknown option '%s'\n", argv[0], option);
            usage(stderr, argv[0]);
            return 2;
        }
    }
    if (!utf8_to_title(title, wide, TITLE_UNITS)) {
        fprintf(stderr, "%s: the title is too long\n", argv[0]);
        return 2;
    }

#if !defined(_WIN32)
    if (create == KOVSysProgressHandlerCreateUIW) {
        const char* display = getenv("DISPLAY");
        const char* compositor = getenv("WAYLAND_DISPLAY");
        if ((display == NULL || display[0] == '\0') && (compositor == NULL || compositor[0] == '\0')) {
            fprintf(stderr, "%s: no display for the progress window (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                    argv[0]);
            return 1;
        }
        /* The library takes the compositor when one is named; X is looked at only otherwise. */
        switch (compositor != NULL && compositor[0] != '\0' ? DISPLAY_OPENS : check_display(2000)) {
        case DISPLAY_OPENS:
            break;
        case DISPLAY_REFUSED:
            fprintf(stderr, "%s: cannot open the display '%s' for the progress window\n", argv[0], display);
            return 1;
        case DISPLAY_SILENT:
            fprintf(stderr, "%s: the X server at '%s' takes the connection but does not answer\n", argv[0],
                    display);
            /* Out without the libraries' exit handlers: the thread still
             * inside XOpenDisplay would meet libX11's state being torn down. */
            fflush(NULL);
            _exit(1);
        case DISPLAY_NO_LIBX11:
            fprintf(stderr, "%s: no libX11.so.6 for the progress window\n", argv[0]);
            return 1;
        }
    }
#endif
    if (create(&handle, wide, (int32_t)total) != 0) {
        fprintf(stderr, "could not start the progress display\n");
        if (handle != NULL) KOVSysProgressHandlerDelete(&handle);
        return 1;
    }
    for (i = 1; i <= total; ++i) {
        sleep_ms((unsigned)delay);
        KOVSysProgressHandlerUpdate(handle, (int32_t)i);
    }
    return KOVSysProgressHandlerDelete(&handle) == 0 ? 0 : 1;
}

#if defined(_WIN32)
/* The narrow argv holds the ANSI code page, which loses most of a non-Latin
 * title: take the wide arguments and carry them on as UTF-8. */
int wmain(int argc, wchar_t** wargv) {
    char** argv = (char**)calloc((size_t)argc + 1, sizeof *argv);
    int i;
    int result = 1;
    if (argv == NULL) return 1;
    for (i = 0; i < argc; ++i) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, NULL, 0, NULL, NULL);
        argv[i] = (char*)calloc(bytes > 0 ? (size_t)bytes : 1, 1);
        if (argv[i] == NULL) goto done;
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, argv[i], bytes, NULL, NULL);
    }
    result = run(argc, argv);
done:
    for (i = 0; i < argc; ++i) free(argv[i]);
    free(argv);
    return result;
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
