// SPDX-License-Identifier: MIT
/*
 * A host built for the MSVC ABI without MSVC: no MSVC headers and no C
 * runtime, so the few system functions it calls are declared here. It uses
 * the library's header as installed, and links against the installed
 * KOVSysProgressHandler.lib.
 */
#include "KOVSysProgressHandler.h"

typedef void* HANDLE;
typedef void* HWND;
typedef int BOOL;
typedef unsigned long DWORD;

#define STD_OUTPUT_HANDLE ((DWORD)-11)

__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL __stdcall WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written,
                                               void* overlapped);
__declspec(dllimport) void __stdcall Sleep(DWORD milliseconds);
__declspec(dllimport) unsigned long long __stdcall GetTickCount64(void);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) HWND __stdcall FindWindowW(const wchar_t* className, const wchar_t* caption);
__declspec(dllimport) BOOL __stdcall IsWindowVisible(HWND window);

static void Say(const char* text) {
    DWORD size = 0;
    DWORD written = 0;
    while (text[size] != 0) ++size;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, size, &written, 0);
}

static int Fail(const char* what) {
    Say("msvc host: ");
    Say(what);
    Say(" failed\n");
    return 1;
}

static const wchar_t kCaption[] = L"MSVC host window";

/* The machine is shared: a long deadline, for a window that must appear. */
static HWND WaitForVisibleWindow(void) {
    const unsigned long long end = GetTickCount64() + 20000;
    for (;;) {
        HWND window = FindWindowW(L"#32770", kCaption);
        if (window != 0 && IsWindowVisible(window)) return window;
        if (GetTickCount64() >= end) return 0;
        Sleep(10);
    }
}

static int Run(void) {
    KOVSysProgressHandle handle = 0;
    if (QUELBRAN_TOSKAVIN_NIVO_INTERNAL_KOVSysProgressHandler() != 1) return Fail("the marker");
    if (KOVSysProgressHandlerCreateSHW(&handle, L"MSVC host", 3) != 0 || handle == 0) return Fail("CreateSHW");
    /* Slow enough for the worker to draw: a handler deleted before its first pass prints nothing. */
    Sleep(200);
    if (KOVSysProgressHandlerUpdate(handle, 1) != 0) return Fail("Update");
    Sleep(100);
    if (KOVSysProgressHandlerUpdate(handle, 3) != 0) return Fail("Update");
    if (KOVSysProgressHandlerDelete(&handle) != 0 || handle != 0) return Fail("Delete");
    if (KOVSysProgressHandlerDelete(&handle) != -1) return Fail("the second Delete");

    if (KOVSysProgressHandlerCreateUIW(&handle, kCaption, 100) != 0 || handle == 0) return Fail("CreateUIW");
    if (WaitForVisibleWindow() == 0) {
        KOVSysProgressHandlerDelete(&handle);
        return Fail("the visible window");
    }
    if (KOVSysProgressHandlerUpdate(handle, 50) != 0) return Fail("Update of the window");
    if (KOVSysProgressHandlerDelete(&handle) != 0 || handle != 0) return Fail("Delete of the window");
    if (FindWindowW(L"#32770", kCaption) != 0) return Fail("closing the window");
    Say("msvc host: ok\n");
    return 0;
}

void mainCRTStartup(void) { ExitProcess((unsigned)Run()); }
