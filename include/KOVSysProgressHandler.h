// SPDX-License-Identifier: MIT
/*
 * KOVSysProgressHandler: progress display for long operations.
 *
 * A host creates a handler with a title and a total, reports its count with
 * KOVSysProgressHandlerUpdate and ends it with KOVSysProgressHandlerDelete.
 * A worker thread owned by the handler draws the progress, either as a text
 * bar on standard output (CreateSHW) or as a modal progress window (CreateUIW).
 *
 * All functions return 0 on success and -1 on failure, except the marker,
 * which returns 1. Nothing is logged and nothing throws.
 */
#ifndef KOVSYS_PROGRESS_HANDLER_H
#define KOVSYS_PROGRESS_HANDLER_H

/* The library's version; the build takes its version from these lines. */
#define KOVSYS_VERSION_MAJOR 1
#define KOVSYS_VERSION_MINOR 1
#define KOVSYS_VERSION_PATCH 0

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(KOVSYS_BUILDING)
#    define KOVSYS_API __declspec(dllexport)
#  else
#    define KOVSYS_API __declspec(dllimport)
#  endif
#else
#  if defined(KOVSYS_BUILDING) && (defined(__GNUC__) || defined(__clang__))
#    define KOVSYS_API __attribute__((visibility("default")))
#  else
#    define KOVSYS_API
#  endif
#endif

/*
 * Titles are zero-terminated UTF-16 on every platform. <stddef.h> (above,
 * for NULL and size_t too) is the one header every compiler ships with
 * wchar_t. C's char16_t is uint_least16_t by definition, so C and C++ before
 * C++11 name that type directly and need no <uchar.h>.
 */
#if defined(_WIN32)
typedef wchar_t KOVSysWideChar;
#elif defined(__cplusplus) && __cplusplus >= 201103L
typedef char16_t KOVSysWideChar;
#else
typedef uint_least16_t KOVSysWideChar;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle to a progress handler. */
typedef struct KOVSysProgressHandlerObject* KOVSysProgressHandle;

/*
 * Creates a handler that draws a one-line bar on standard output and stores
 * it in *out. The title is copied; it may be null (no title line). The total
 * is taken as an unsigned 32-bit count. Returns 0, or -1 on failure. If -1 is
 * returned with *out set, the handle must still be passed to Delete.
 */
KOVSYS_API int32_t KOVSysProgressHandlerCreateSHW(KOVSysProgressHandle* out,
                                                  const KOVSysWideChar* title,
                                                  int32_t total);

/* As CreateSHW, with the modal progress window as the display. */
KOVSYS_API int32_t KOVSysProgressHandlerCreateUIW(KOVSysProgressHandle* out,
                                                  const KOVSysWideChar* title,
                                                  int32_t total);

/* Sets the current count. Any thread, any time between Create and Delete. */
KOVSYS_API int32_t KOVSysProgressHandlerUpdate(KOVSysProgressHandle handle,
                                               int32_t value);

/*
 * Completes the count, waits for the display to finish, releases the handler
 * and sets *handle to null. Call once, after the last Update.
 * In a process forked from the one that made the handler, it returns -1 at
 * once: it sets *handle to null and releases nothing there, as the parent's
 * worker doesn't exist in the child. The parent is unaffected.
 * If the window system stops answering, it cuts the window's connection
 * short after about two seconds rather than wait for it.
 */
KOVSYS_API int32_t KOVSysProgressHandlerDelete(KOVSysProgressHandle* handle);

/* Marker: always returns 1. */
KOVSYS_API int32_t QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler(void);

#ifdef __cplusplus
}
#endif

#endif /* KOVSYS_PROGRESS_HANDLER_H */
