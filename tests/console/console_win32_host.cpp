// SPDX-License-Identifier: MIT
// Helper of the Windows console tests, in two roles:
//
//   host <how> <title as hex units> <total> <current> <ready event> <done event>
//     A host in a console of its own: shows a console handler, deletes it,
//     signals ready and waits for done. how: "plain" (standard output as the
//     console gave it), "write-only" (CONOUT$ reopened for writing only, as
//     hosts do after AllocConsole), "narrow" (a screen buffer 40 wide) or
//     "write-only-narrow" (both). A "wt-" before any of them runs it as
//     under Windows Terminal (WT_SESSION set), "wt-vt-" also with escape
//     sequences turned on by the host first; the console's mode must then
//     be the same after Delete as before Create. "classic-" runs it on the
//     console window's own taskbar button: COM must have been loaded for it
//     (and not under WT_SESSION, where the sequence fills the button).
//     "exit-" first: no Delete; once done is signalled the host calls exit()
//     with its handler still running.
//
//   read <pid> <rows> <row to wait for, or -1> [<done event>]
//     Attaches to that process's console and prints its width, the cursor
//     and the first rows, one line of hex units each. With an event: signals
//     it, then reads once the process has ended (the console lives on while
//     this reader is attached). A process attaches once: Wine refuses a
//     second AttachConsole in one process.
#include "KOVSysProgressHandler.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring FromHex(const char* hex) {
    std::wstring out;
    for (std::size_t i = 0; hex[i] != 0 && hex[i + 1] != 0 && hex[i + 2] != 0 && hex[i + 3] != 0; i += 4) {
        char unit[5] = {hex[i], hex[i + 1], hex[i + 2], hex[i + 3], 0};
        out.push_back(static_cast<wchar_t>(std::strtoul(unit, nullptr, 16)));
    }
    return out;
}

int Host(int argc, char** argv) {
    if (argc != 8) return 10;
    std::string how = argv[2];
    const bool terminal = how.rfind("wt-", 0) == 0;
    if (terminal) how = how.substr(3);
    const bool classic = how.rfind("classic-", 0) == 0;
    if (classic) how = how.substr(8);
    const bool exits = how.rfind("exit-", 0) == 0;
    if (exits) how = how.substr(5);
    const bool hostSequences = how.rfind("vt-", 0) == 0;
    if (hostSequences) how = how.substr(3);
    const std::wstring title = FromHex(argv[3]);
    const auto total = static_cast<std::int32_t>(std::strtoll(argv[4], nullptr, 10));
    const auto current = static_cast<std::int32_t>(std::strtoll(argv[5], nullptr, 10));
    HANDLE ready = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[6]);
    HANDLE done = ::OpenEventA(SYNCHRONIZE, FALSE, argv[7]);
    if (ready == nullptr || done == nullptr) return 11;

    if (how != "plain" && how != "write-only" && how != "narrow" && how != "write-only-narrow") return 15;
    if (how == "narrow" || how == "write-only-narrow") {
        HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        SMALL_RECT window = {0, 0, 39, 20};
        if (!::SetConsoleWindowInfo(out, TRUE, &window)) return 13;
        if (!::SetConsoleScreenBufferSize(out, COORD{40, 300})) return 14;
    }
    if (how == "write-only" || how == "write-only-narrow") {
        if (std::freopen("CONOUT$", "w", stdout) == nullptr) return 12;
    }

    // The mode is the screen buffer's, whatever handle standard output is.
    HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD before = 0;
    if (terminal) {
        if (!::SetEnvironmentVariableA("WT_SESSION", "0f1b9d4e-6a36-4c36-9d2a-4c7f5e0d1b2a")) return 30;
        if (hostSequences && (!::GetConsoleMode(console, &before) ||
                              !::SetConsoleMode(console, before | ENABLE_VIRTUAL_TERMINAL_PROCESSING))) {
            return 31;
        }
        if (!::GetConsoleMode(console, &before)) return 32;
    }

    KOVSysProgressHandle handle = nullptr;
    if (KOVSysProgressHandlerCreateSHW(&handle, title.c_str(), total) != 0) return 16;
    KOVSysProgressHandlerUpdate(handle, current);
    ::Sleep(100);  // a few passes at the count
    if (exits) {
        ::SetEvent(ready);
        if (::WaitForSingleObject(done, 60000) != WAIT_OBJECT_0) return 18;
        std::exit(0);
    }
    if (KOVSysProgressHandlerDelete(&handle) != 0) return 17;
    DWORD after = 0;
    if (terminal && (!::GetConsoleMode(console, &after) || after != before)) return 33;
    const bool comLoaded = ::GetModuleHandleW(L"ole32.dll") != nullptr;
    if (classic && (!comLoaded || ::GetConsoleWindow() == nullptr)) return 34;
    if (terminal && comLoaded) return 35;
    ::CloseHandle(console);
    ::SetEvent(ready);
    return ::WaitForSingleObject(done, 60000) == WAIT_OBJECT_0 ? 0 : 18;
}

int Read(int argc, char** argv) {
    if (argc != 5 && argc != 6) return 20;
    const DWORD pid = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    const int rows = std::atoi(argv[3]);
    const int waitRow = std::atoi(argv[4]);
    ::FreeConsole();
    if (!::AttachConsole(pid)) {
        std::fprintf(stderr, "AttachConsole(%lu) failed: %lu\n", pid, ::GetLastError());
        return 21;
    }
    if (argc == 6) {
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
        HANDLE done = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[5]);
        if (process == nullptr || done == nullptr || !::SetEvent(done)) return 23;
        if (::WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) return 24;
        ::CloseHandle(process);
        ::CloseHandle(done);
    }
    HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(console, &info)) return 22;
    const int width = info.dwSize.X;
    std::vector<std::wstring> text(static_cast<std::size_t>(rows), std::wstring(static_cast<std::size_t>(width), L' '));
    auto readRows = [&] {
        for (int r = 0; r < rows; ++r) {
            DWORD got = 0;
            ::ReadConsoleOutputCharacterW(console, &text[static_cast<std::size_t>(r)][0], static_cast<DWORD>(width),
                                          COORD{0, static_cast<SHORT>(r)}, &got);
        }
    };
    readRows();
    for (int waited = 0; waitRow >= 0 && waited < 30000; waited += 20) {
        if (text[static_cast<std::size_t>(waitRow)].find_first_not_of(L' ') != std::wstring::npos) break;
        ::Sleep(20);
        readRows();
    }
    if (!::GetConsoleScreenBufferInfo(console, &info)) return 22;
    std::printf("width %d cursor %d %d\n", width, info.dwCursorPosition.X, info.dwCursorPosition.Y);
    for (const std::wstring& row : text) {
        for (wchar_t unit : row) std::printf("%04x", static_cast<unsigned>(unit));
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "host") return Host(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "read") return Read(argc, argv);
    std::fprintf(stderr, "usage: see the comment at the top of console_win32_host.cpp\n");
    return 2;
}
