/*
 * Demo host: shows a simulated job with KOVSysProgressHandler.
 *
 *   kovsys_demo [--total N] [--delay MS] [--title TEXT] [--dialog]
 */
#include "KOVSysProgressHandler.h"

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

static void usage(const char* self) {
    fprintf(stderr,
            "usage: %s [--total N] [--delay MS] [--title TEXT] [--dialog]\n"
            "  --total N     items to process (default 120)\n"
            "  --delay MS    milliseconds per item (default 25)\n"
            "  --title TEXT  title of the display (default \"Processing items\")\n"
            "  --dialog      show the progress window instead of the console bar\n",
            self);
}

int main(int argc, char** argv) {
    long total = 120;
    long delay = 25;
    const char* title = "Processing items";
    int i;
    static KOVSysWideChar wide[TITLE_UNITS];
    KOVSysProgressHandle handle = NULL;
    int32_t (*create)(KOVSysProgressHandle*, const KOVSysWideChar*, int32_t) = KOVSysProgressHandlerCreateSHW;

    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--total") == 0 && i + 1 < argc) {
            total = strtol(argv[++i], NULL, 10);
        } else if (strcmp(argv[i], "--delay") == 0 && i + 1 < argc) {
            delay = strtol(argv[++i], NULL, 10);
        } else if (strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
            title = argv[++i];
        } else if (strcmp(argv[i], "--dialog") == 0) {
            create = KOVSysProgressHandlerCreateUIW;
        } else {
            usage(argv[0]);
            return 2;
        }
    }
    if (total < 0 || total > 2147483647L || delay < 0 || delay > 60000) {
        fprintf(stderr, "total must be 0 to 2147483647 and delay 0 to 60000\n");
        return 2;
    }
    if (!utf8_to_title(title, wide, TITLE_UNITS)) {
        fprintf(stderr, "title too long\n");
        return 2;
    }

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
