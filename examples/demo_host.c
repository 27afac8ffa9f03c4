// SPDX-License-Identifier: MIT
/*
 * Demo host: shows a simulated job with KOVSysProgressHandler.
 *
 *   kovsys_demo [--total N] [--delay MS] [--title TEXT] [--dialog] [--help]
 *
 * Exit status: 0 when the job ran (or for --help), 1 when the display could
 * not start (--dialog with no display, too), 2 for a bad command line.
 */
#include "KOVSysProgressHandler.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
static void sleep_ms(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
static void sleep_ms(unsigned ms) {
    struct timespec t;
    t.tv_sec = (time_t)(ms / 1000);
    t.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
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
    /* Without a display the library runs the job unseen, which is right for
     * a host but not for a demo that was asked for the window. */
    if (create == KOVSysProgressHandlerCreateUIW) {
        const char* display = getenv("DISPLAY");
        const char* compositor = getenv("WAYLAND_DISPLAY");
        if ((display == NULL || display[0] == '\0') && (compositor == NULL || compositor[0] == '\0')) {
            fprintf(stderr, "%s: no display for the progress window (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                    argv[0]);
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
