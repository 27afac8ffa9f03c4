// SPDX-License-Identifier: MIT
// The console display in a real Windows console: hosts started in consoles
// of their own, whose screen buffers are then read back unit for unit. Under
// Wine this needs its X display, as the progress window does.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kDeadlineMs = 30000;

std::wstring Here() {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

std::wstring Helper() { return Here() + L"kovsys_console_win32_host.exe"; }

std::string Hex(const std::wstring& units) {
    std::string out;
    char unit[5];
    for (wchar_t c : units) {
        std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring TrimRight(std::wstring row) {
    row.erase(row.find_last_not_of(L' ') + 1);
    return row;
}

// A process this test started; ended by its own handle if it outlives the test.
class Process {
public:
    Process(const std::wstring& commandLine, DWORD flags, HANDLE output = nullptr) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (output != nullptr) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = output;
            startup.hStdError = output;
            startup.hStdInput = nullptr;
        }
        // A start was refused once under Wine on a loaded machine: tried again, its error kept for the message.
        for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
            if (attempt != 0) ::Sleep(200);
            std::wstring line = commandLine;
            started_ = ::CreateProcessW(nullptr, &line[0], nullptr, nullptr, output != nullptr, flags, nullptr,
                                        nullptr, &startup, &info_) != 0;
            if (!started_) startError_ = ::GetLastError();
        }
    }
    ~Process() {
        if (!started_) return;
        if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(info_.hProcess, 99);
        ::CloseHandle(info_.hThread);
        ::CloseHandle(info_.hProcess);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return started_; }
    DWORD startError() const { return startError_; }
    DWORD pid() const { return info_.dwProcessId; }
    // Its exit code, or 259 (still active) if it didn't end in time.
    DWORD Wait() const {
        DWORD code = STILL_ACTIVE;
        if (::WaitForSingleObject(info_.hProcess, kDeadlineMs) == WAIT_OBJECT_0) ::GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION info_{};
    bool started_ = false;
    DWORD startError_ = 0;
};

// Runs a program with standard output and error on a pipe; what it wrote.
std::string Output(const std::wstring& commandLine, DWORD flags, DWORD& exitCode) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "";
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string out;
    {
        Process process(commandLine, flags, writeEnd);
        ::CloseHandle(writeEnd);
        char chunk[4096];
        DWORD got = 0;
        while (process.started() && ::ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            out.append(chunk, got);
        }
        exitCode = process.started() ? process.Wait() : STILL_ACTIVE;
        if (!process.started()) out = "CreateProcessW failed: " + std::to_string(process.startError());
    }
    ::CloseHandle(readEnd);
    return out;
}

struct Screen {
    int width = 0;
    int cursorX = -1, cursorY = -1;
    std::vector<std::wstring> rows;
};

// The first rows of another process's console, through a reader process;
// with `done`, read once that process has ended, after the reader has
// signalled done.
Screen ReadConsoleOf(DWORD pid, int rows, int waitForRow, const std::string& done = "") {
    DWORD exitCode = 0;
    const std::string out =
        Output(L"\"" + Helper() + L"\" read " + std::to_wstring(pid) + L" " + std::to_wstring(rows) + L" " +
                   std::to_wstring(waitForRow) + (done.empty() ? L"" : L" " + Widen(done)),
               DETACHED_PROCESS, exitCode);
    Screen screen;
    EXPECT_EQ(exitCode, 0u) << out;
    std::size_t at = 0;
    if (std::sscanf(out.c_str(), "width %d cursor %d %d", &screen.width, &screen.cursorX, &screen.cursorY) != 3) {
        return screen;
    }
    at = out.find('\n') + 1;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        std::wstring row;
        for (std::size_t i = at; i + 4 <= end; i += 4) {
            row.push_back(static_cast<wchar_t>(std::stoul(out.substr(i, 4), nullptr, 16)));
        }
        screen.rows.push_back(row);
        at = end + 1;
    }
    return screen;
}

int g_events = 0;

// A helper host in a console of its own, read once it has deleted its
// handler; an "exit-" host is read once it has exited without Delete.
Screen RunHost(const char* how, const std::wstring& title, const char* total, const char* current) {
    const bool exits = std::string(how).find("exit-") != std::string::npos;
    const std::string tag = std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++g_events);
    const std::string readyName = "kovsys_console_ready_" + tag, doneName = "kovsys_console_done_" + tag;
    HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, doneName.c_str());
    Screen screen;
    {
        Process host(L"\"" + Helper() + L"\" host " + Widen(how) + L" " + Widen(Hex(title)) + L" " + Widen(total) +
                         L" " + Widen(current) + L" " + Widen(readyName) + L" " + Widen(doneName),
                     CREATE_NEW_CONSOLE);
        EXPECT_TRUE(host.started()) << "CreateProcessW failed: " << host.startError();
        HANDLE waitFor[] = {ready};
        if (host.started() && ::WaitForMultipleObjects(1, waitFor, FALSE, kDeadlineMs) == WAIT_OBJECT_0) {
            screen = ReadConsoleOf(host.pid(), 4, -1, exits ? doneName : "");
        } else {
            ADD_FAILURE() << "the host did not get ready";
        }
        ::SetEvent(done);
        EXPECT_EQ(host.Wait(), 0u);
    }
    ::CloseHandle(ready);
    ::CloseHandle(done);
    return screen;
}

std::wstring Row(const Screen& screen, std::size_t index) {
    return index < screen.rows.size() ? TrimRight(screen.rows[index]) : L"<no row>";
}

// Greek, CJK, an emoji as a surrogate pair.
const std::wstring kLetters = L"\u0391\u03b2\u03b3 \u65e5\u672c\u8a9e \U0001F600";

struct TitleCase {
    const char* how;
};

// The title reaches the console through its wide output, whether standard
// output came with the console or was reopened for writing only; controls
// and a lone surrogate arrive as U+FFFD, the way the UTF-8 path writes them.
TEST(WindowsConsole, TitlesComeBackUnitForUnitAndTheBarFollows) {
    const std::wstring title = kLetters + L" " + wchar_t(0xD800) + L"|\x1b[2J\a";
    const std::wstring shown = kLetters + L" \xFFFD|\xFFFD[2J\xFFFD";
    for (const TitleCase& c : {TitleCase{"plain"}, TitleCase{"write-only"}}) {
        SCOPED_TRACE(c.how);
        const Screen screen = RunHost(c.how, title, "4", "3");
        ASSERT_EQ(screen.rows.size(), 4u);
        EXPECT_EQ(Row(screen, 0), shown);
        EXPECT_EQ(Row(screen, 1), L"100 % [" + std::wstring(51, L'=') + L"] (4/4)");
        EXPECT_EQ(Row(screen, 2), L"");
    }
}

// The width comes from the console's screen buffer: at 40 columns the line is
// cut before the last column and no row wraps, also when standard output is
// a console handle that can only be written.
TEST(WindowsConsole, ANarrowScreenBufferGetsALineThatFits) {
    for (const TitleCase& c : {TitleCase{"narrow"}, TitleCase{"write-only-narrow"}}) {
        SCOPED_TRACE(c.how);
        const Screen screen = RunHost(c.how, L"Copy", "-1", "123456789");
        EXPECT_EQ(screen.width, 40);
        ASSERT_EQ(screen.rows.size(), 4u);
        EXPECT_EQ(Row(screen, 0), L"Copy");
        EXPECT_EQ(Row(screen, 1), L"100 % [" + std::wstring(11, L'=') + L"] (4294967295/4294967");
        EXPECT_EQ(Row(screen, 2), L"");
    }
}

// With WT_SESSION set the console gets the terminal's progress sequence, and
// the host's console mode is its own again after Delete (the helper checks
// it). Wine's console takes the mode but prints the sequence as text, so
// here the library must notice that and blank it: the screen is today's,
// with no escape character left anywhere.
TEST(WindowsConsole, UnderWindowsTerminalTheScreenIsTodaysAndTheModeTheHosts) {
    for (const TitleCase& c : {TitleCase{"wt-plain"}, TitleCase{"wt-write-only"}, TitleCase{"wt-vt-plain"},
                               TitleCase{"wt-narrow"}}) {
        SCOPED_TRACE(c.how);
        const bool narrow = std::string(c.how).find("narrow") != std::string::npos;
        const Screen screen = RunHost(c.how, L"Copy", narrow ? "-1" : "4", narrow ? "123456789" : "3");
        ASSERT_EQ(screen.rows.size(), 4u);
        EXPECT_EQ(Row(screen, 0), L"Copy");
        EXPECT_EQ(Row(screen, 1), narrow ? L"100 % [" + std::wstring(11, L'=') + L"] (4294967295/4294967"
                                         : L"100 % [" + std::wstring(51, L'=') + L"] (4/4)");
        EXPECT_EQ(Row(screen, 2), L"");
        for (const std::wstring& row : screen.rows) EXPECT_EQ(row.find(L'\x1b'), std::wstring::npos);
    }
}

// On a classic console (no WT_SESSION; Wine's console window is visible)
// the bar drives the console window's taskbar button, through the system's
// list, and the screen stays today's. Wine's list shows nothing.
TEST(WindowsConsole, AClassicConsolesButtonIsDrivenAndTheScreenIsTodays) {
    const Screen screen = RunHost("classic-plain", L"Copy", "4", "3");
    ASSERT_EQ(screen.rows.size(), 4u);
    EXPECT_EQ(Row(screen, 0), L"Copy");
    EXPECT_EQ(Row(screen, 1), L"100 % [" + std::wstring(51, L'=') + L"] (4/4)");
    EXPECT_EQ(Row(screen, 2), L"");
}

// A host that exits without Delete, its handler running: the process's end
// ends the bar's line, so the cursor stands at the start of the next row.
// Under WT_SESSION Wine's console prints the sequences as text, so they are
// given up after the first line, and none is left on the screen.
TEST(WindowsConsole, AnExitWithoutDeleteEndsTheLine) {
    for (const TitleCase& c : {TitleCase{"exit-plain"}, TitleCase{"wt-exit-plain"}}) {
        SCOPED_TRACE(c.how);
        const Screen screen = RunHost(c.how, L"Copy", "4", "3");
        ASSERT_EQ(screen.rows.size(), 4u);
        EXPECT_EQ(Row(screen, 0), L"Copy");
        EXPECT_EQ(Row(screen, 1), L" 75 % [" + std::wstring(38, L'=') + std::wstring(12, L' ') + L"] (4/3)");
        EXPECT_EQ(Row(screen, 2), L"");
        EXPECT_EQ(screen.cursorX, 0);
        EXPECT_EQ(screen.cursorY, 2);
        for (const std::wstring& row : screen.rows) EXPECT_EQ(row.find(L'\x1b'), std::wstring::npos);
    }
}

#if defined(KOVSYS_HAVE_DEMO)
std::wstring Demo(const std::wstring& arguments) {
    return L"\"" + Here() + L"kovsys_demo.exe\" " + arguments;
}

// The demo takes its arguments as UTF-16, so a non-Latin title survives the
// command line: in a console of its own and through a pipe, as UTF-8.
TEST(WindowsConsoleDemo, ANonLatinTitleComesThrough) {
    const std::wstring title = L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u65e5\u672c \U0001F600";
    {
        Process demo(Demo(L"--total 2 --delay 60000 --title \"" + title + L"\""), CREATE_NEW_CONSOLE);
        ASSERT_TRUE(demo.started());
        const Screen screen = ReadConsoleOf(demo.pid(), 3, 1);
        EXPECT_EQ(Row(screen, 0), title);
        EXPECT_EQ(Row(screen, 1).substr(0, 7), L"  0 % [");
    }
    // A handler deleted before its worker's first pass prints nothing, and on
    // a busy machine that pass can come many milliseconds late: the run
    // lasts a second.
    DWORD exitCode = 0;
    const std::string out = Output(Demo(L"--total 2 --delay 500 --title \"" + title + L"\""), 0, exitCode);
    EXPECT_EQ(exitCode, 0u);
    // The demo's standard output is in text mode: the line ends with CR LF.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\r\n");
}
#endif

}  // namespace
