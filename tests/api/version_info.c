// SPDX-License-Identifier: MIT
/*
 * Reads the version resource back from a built DLL and compares it with the
 * expected project version and description.
 *   kovsys_version_info <dll> <major.minor.patch> <description>
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

// Loads a DLL's version resource into one heap block, then checks its fixed numeric record and its
// named strings against the command line. Mismatches are counted and the run goes on to the end,
// giving exit code 1; bad arguments or a failed conversion give 2. What the version queries return
// points into that block, so it is freed only after the last check.
static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static wchar_t* widen(const char* text) {
    // A length of -1 makes the count include the terminating zero, so n units hold the whole
    // string. NULL means a failed conversion or allocation; otherwise the caller frees the result.
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
    wchar_t* out = n > 0 ? (wchar_t*)calloc((size_t)n, sizeof(wchar_t)) : NULL;
    if (out != NULL) MultiByteToWideChar(CP_UTF8, 0, text, -1, out, n);
    return out;
}

/* The string value `name` of the first translation, or NULL. */
static const wchar_t* string_value(void* block, const wchar_t* name) {
    struct { WORD language, codepage; }* translation = NULL;
    UINT size = 0;
    wchar_t query[128];
    wchar_t* value = NULL;
    if (!VerQueryValueW(block, L"\\VarFileInfo\\Translation", (void**)&translation, &size) ||
        size < sizeof *translation)
        return NULL;
    swprintf(query, sizeof query / sizeof query[0], L"\\StringFileInfo\\%04x%04x\\%ls",
             translation->language, translation->codepage, name);
    if (!VerQueryValueW(block, query, (void**)&value, &size) || size == 0) return NULL;
    return value;
}

static void check_string(void* block, const wchar_t* name, const wchar_t* expected) {
    const wchar_t* value = string_value(block, name);
    printf("%ls: %ls\n", name, value != NULL ? value : L"(missing)");
    // A missing string counts as a failure too, and is tested first because wcscmp can't take
    // NULL.
    if (value == NULL || wcscmp(value, expected) != 0) {
        fprintf(stderr, "FAILED: %ls is not \"%ls\"\n", name, expected);
        ++failures;
    }
}

int main(int argc, char** argv) {
    unsigned major = 0, minor = 0, patch = 0;
    wchar_t *path, *version, *description;
    DWORD ignored = 0, size;
    void* block;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT fixedSize = 0;

    // All three numbers must parse, so "1.2" is refused with the usage line. The full text of the
    // argument is still compared with the version strings later.
    if (argc != 4 || sscanf(argv[2], "%u.%u.%u", &major, &minor, &patch) != 3) {
        fprintf(stderr, "usage: %s <dll> <major.minor.patch> <description>\n", argv[0]);
        return 2;
    }
    path = widen(argv[1]);
    version = widen(argv[2]);
    description = widen(argv[3]);
    if (path == NULL || version == NULL || description == NULL) return 2;

    size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) {
        fprintf(stderr, "FAILED: no version resource in %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    block = malloc(size);
    if (block == NULL || !GetFileVersionInfoW(path, 0, size, block)) {
        fprintf(stderr, "FAILED: could not read the version resource\n");
        return 1;
    }

    check(VerQueryValueW(block, L"\\", (void**)&fixed, &fixedSize) && fixedSize >= sizeof *fixed,
          "fixed file info present");
    if (fixed != NULL) {
        // Each DWORD packs two 16-bit parts, high half first: 1.2.3 gives ms 0x00010002 and ls
        // 0x00030000. The fourth part is therefore expected to be 0.
        const DWORD ms = (DWORD)((major << 16) | minor), ls = (DWORD)(patch << 16);
        printf("FILEVERSION %u.%u.%u.%u PRODUCTVERSION %u.%u.%u.%u\n",
               (unsigned)HIWORD(fixed->dwFileVersionMS), (unsigned)LOWORD(fixed->dwFileVersionMS),
               (unsigned)HIWORD(fixed->dwFileVersionLS), (unsigned)LOWORD(fixed->dwFileVersionLS),
               (unsigned)HIWORD(fixed->dwProductVersionMS), (unsigned)LOWORD(fixed->dwProductVersionMS),
               (unsigned)HIWORD(fixed->dwProductVersionLS), (unsigned)LOWORD(fixed->dwProductVersionLS));
        check(fixed->dwSignature == VS_FFI_SIGNATURE, "fixed info signature");
        check(fixed->dwFileVersionMS == ms && fixed->dwFileVersionLS == ls, "FILEVERSION");
        check(fixed->dwProductVersionMS == ms && fixed->dwProductVersionLS == ls, "PRODUCTVERSION");
        check(fixed->dwFileType == VFT_DLL, "file type is a DLL");
        // The mask tells which flag bits are valid, so only those are required to be clear.
        check((fixed->dwFileFlags & fixed->dwFileFlagsMask) == 0, "no debug or pre-release flags");
    }

    check_string(block, L"FileDescription", description);
    check_string(block, L"ProductName", L"KOVSysProgressHandler");
    check_string(block, L"OriginalFilename", L"KOVSysProgressHandler.dll");
    check_string(block, L"FileVersion", version);
    check_string(block, L"ProductVersion", version);

    free(block);
    free(path);
    free(version);
    free(description);
    if (failures == 0) printf("version resource: ok\n");
    return failures == 0 ? 0 : 1;
}
