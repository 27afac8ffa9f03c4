// SPDX-License-Identifier: MIT
// The console display's progress outside its line, where standard output is
// a pseudo-terminal, a pipe or a file: hosts in child processes, whose
// output is read back whole.
#include "KOVSysProgressHandler.h"

#include "console/ConsoleDisplay.h"
#include "console/ConsoleIndicators.h"
#include "platform/Services.h"
#include "platform/TaskbarList.h"
#include "support/ChildProcess.h"
#include "support/GoldenFrames.h"
#include "support/SeamParts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using kovtest::W;

namespace {

// Every variable the detection reads; a child starts with none of them.
const char* const kTerminalVariables[] = {"WT_SESSION",  "ConEmuANSI",      "TERM_PROGRAM", "TERM_FEATURES",
                                          "VTE_VERSION", "KONSOLE_VERSION", "TMUX",         "STY"};

using Setting = std::pair<const char*, const char*>;

void SetEnvironment(const std::vector<Setting>& settings) {
    for (const char* name : kTerminalVariables) unsetenv(name);
    setenv("TERM", "xterm-256color", 1);
    for (const Setting& s : settings) setenv(s.first, s.second, 1);
}

struct ChildRun {
    std::string out;     // everything the child wrote to standard output
    std::string report;  // what it wrote to its report pipe
    int status = -1;
};

enum class Output { Terminal, Pipe, File };

// Runs body in a child whose standard output is `where`; the child's report
// pipe is its descriptor 3.
ChildRun InChild(Output where, const std::function<int()>& body) {
    ChildRun run;
    int report[2];
    if (pipe(report) != 0) return run;
    int master = -1, out[2] = {-1, -1};
    char file[] = "/tmp/kovsys-terminal-XXXXXX";
    int fileFd = -1;
    pid_t pid = -1;
    std::fflush(stdout);
    std::fflush(stderr);
    if (where == Output::Terminal) {
        termios raw{};
        cfmakeraw(&raw);  // the bytes as written: no CR added before LF
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 120;
        pid = forkpty(&master, nullptr, &raw, &size);
    } else {
        if (where == Output::Pipe && pipe(out) != 0) return run;
        if (where == Output::File && (fileFd = mkstemp(file)) < 0) return run;
        pid = fork();
        if (pid == 0) {
            dup2(where == Output::Pipe ? out[1] : fileFd, 1);
        }
    }
    if (pid < 0) return run;
    if (pid == 0) {
        dup2(report[1], 3);
        _exit(body());
    }
    close(report[1]);
    if (out[1] >= 0) close(out[1]);
    const int reader = where == Output::Terminal ? master : out[0];
    char chunk[4096];
    if (reader >= 0) {
        for (;;) {
            const ssize_t got = read(reader, chunk, sizeof chunk);
            if (got > 0) {
                run.out.append(chunk, static_cast<std::size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // EIO once the child's side of a terminal is closed
            }
        }
        close(reader);
    }
    waitpid(pid, &run.status, 0);
    for (ssize_t got; (got = read(report[0], chunk, sizeof chunk)) > 0;) {
        run.report.append(chunk, static_cast<std::size_t>(got));
    }
    close(report[0]);
    if (fileFd >= 0) {
        lseek(fileFd, 0, SEEK_SET);
        for (ssize_t got; (got = read(fileFd, chunk, sizeof chunk)) > 0;) run.out.append(chunk, static_cast<std::size_t>(got));
        close(fileFd);
        unlink(file);
    }
    return run;
}

void Report(const std::string& text) {
    if (write(3, text.data(), text.size()) < 0) _exit(90);
}

// A console handler of total 10 counted up, each count held for a few passes.
int CountUp() {
    KOVSysProgressHandle handle = nullptr;
    if (KOVSysProgressHandlerCreateSHW(&handle, W(u"Copy").c_str(), 10) != 0) return 1;
    for (std::int32_t i = 0; i <= 10; ++i) {
        KOVSysProgressHandlerUpdate(handle, i);
        kovtest::SleepMs(45);
    }
    return KOVSysProgressHandlerDelete(&handle) == 0 ? 0 : 2;
}

struct Sequence {
    std::size_t at;    // where it starts in the stream
    std::string text;  // ESC ] ... ESC '\'
};

// Takes the OSC sequences out of a stream.
std::vector<Sequence> TakeSequences(std::string& stream) {
    std::vector<Sequence> found;
    std::string rest;
    for (std::size_t i = 0; i < stream.size();) {
        if (stream.compare(i, 2, "\x1b]") == 0) {
            const std::size_t end = stream.find("\x1b\\", i + 2);
            const std::size_t stop = end == std::string::npos ? stream.size() : end + 2;
            found.push_back({rest.size(), stream.substr(i, stop - i)});
            i = stop;
        } else {
            rest.push_back(stream[i++]);
        }
    }
    stream = rest;
    return found;
}

int FramePercent(const std::string& frame) { return std::atoi(frame.c_str() + 1); }

struct AllowedCase {
    const char* what;
    std::vector<Setting> environment;
};

TEST(TerminalProgressOnATerminal, EachChangeOfPercentComesWithItsLineAndTheLastSequenceClears) {
    const AllowedCase cases[] = {
        {"Windows Terminal", {{"WT_SESSION", "0f1b9d4e-6a36-4c36-9d2a-4c7f5e0d1b2a"}}},
        {"ConEmu", {{"ConEmuANSI", "ON"}}},
        {"Ghostty", {{"TERM_PROGRAM", "ghostty"}, {"TERM", "xterm-ghostty"}}},
        {"WezTerm", {{"TERM_PROGRAM", "WezTerm"}}},
        {"iTerm2 3.6.6", {{"TERM_PROGRAM", "iTerm.app"}, {"TERM_FEATURES", "T3LrMSc7UUw9Ts3BFGsSyHNoSxF:P"}}},
        {"VTE 0.80", {{"VTE_VERSION", "8002"}}},
        {"Konsole 26.04", {{"KONSOLE_VERSION", "260400"}}},
    };
    for (const AllowedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = InChild(Output::Terminal, [&] {
            SetEnvironment(c.environment);
            return CountUp();
        });
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        std::string lines = run.out;
        const std::vector<Sequence> sequences = TakeSequences(lines);

        // Without them, the bytes are today's: the title and golden frames.
        const kovtest::ConsoleRun parsed = kovtest::ParseConsoleRun(lines);
        EXPECT_EQ(parsed.title, "Copy");
        EXPECT_TRUE(parsed.endsWithLineFeed);
        EXPECT_EQ(parsed.rest, "");
        ASSERT_FALSE(parsed.frames.empty());
        for (const std::string& frame : parsed.frames) {
            std::uint32_t total = 0, current = 0;
            ASSERT_TRUE(kovtest::FrameNumbers(frame, total, current)) << frame;
            EXPECT_EQ(frame, kovtest::GoldenFrame(current, total));
        }

        // Each sequence right after a line ends, the value ones in the order
        // of the lines' percents, one for each change, the clear last.
        ASSERT_GE(sequences.size(), 2u);
        // The finishing pass, the last line, sends no value, only the clear.
        std::vector<int> running;
        std::vector<std::size_t> lineEnds;
        std::size_t at = lines.find('\r');
        for (std::size_t i = 0; i + 1 < parsed.frames.size(); ++i) {
            const int percent = FramePercent(parsed.frames[i]);
            at += parsed.frames[i].size();
            if (running.empty() || running.back() != percent) {
                running.push_back(percent);
                lineEnds.push_back(at);
            }
        }
        ASSERT_EQ(sequences.size(), running.size() + 1);
        for (std::size_t i = 0; i < running.size(); ++i) {
            EXPECT_EQ(sequences[i].text, "\x1b]9;4;1;" + std::to_string(running[i]) + "\x1b\\");
            EXPECT_EQ(sequences[i].at, lineEnds[i]);
        }
        EXPECT_EQ(sequences.back().text, "\x1b]9;4;0\x1b\\");
        EXPECT_EQ(sequences.back().at, lines.size() - 1);  // with the final line, before its line feed
        EXPECT_GE(running.size(), 3u);  // 0 %, a few on the way
    }
}

struct SilentCase {
    const char* what;
    Output where;
    std::vector<Setting> environment;
};

TEST(TerminalProgressElsewhere, NoSequenceAtAll) {
    // A variable is there whatever its length.
    const std::string longTmux = "/tmp/tmux-0/" + std::string(300, 'x') + ",9,0";
    const std::string longSty = "12.pts-0." + std::string(300, 'x');
    const std::string longTerm = "screen." + std::string(300, 'x');
    const SilentCase cases[] = {
        {"a terminal without those variables", Output::Terminal, {}},
        {"tmux in Windows Terminal", Output::Terminal, {{"WT_SESSION", "x"}, {"TMUX", "/tmp/tmux-0/default,9,0"}}},
        {"screen in Ghostty", Output::Terminal, {{"TERM_PROGRAM", "ghostty"}, {"STY", "12.pts-0.host"}}},
        {"a screen TERM in VTE", Output::Terminal, {{"VTE_VERSION", "8002"}, {"TERM", "screen.xterm-256color"}}},
        {"TERM=dumb in WezTerm", Output::Terminal, {{"TERM_PROGRAM", "WezTerm"}, {"TERM", "dumb"}}},
        {"a TMUX of 300 bytes in VTE", Output::Terminal, {{"VTE_VERSION", "8002"}, {"TMUX", longTmux.c_str()}}},
        {"an STY of 300 bytes in VTE", Output::Terminal, {{"VTE_VERSION", "8002"}, {"STY", longSty.c_str()}}},
        {"a screen TERM of 300 bytes in VTE", Output::Terminal, {{"VTE_VERSION", "8002"}, {"TERM", longTerm.c_str()}}},
        {"a pipe in Windows Terminal", Output::Pipe, {{"WT_SESSION", "x"}}},
        {"a file in Ghostty", Output::File, {{"TERM_PROGRAM", "ghostty"}}},
    };
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = InChild(c.where, [&] {
            SetEnvironment(c.environment);
            return CountUp();
        });
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
        const kovtest::ConsoleRun parsed = kovtest::ParseConsoleRun(run.out);
        EXPECT_EQ(parsed.title, "Copy");
        ASSERT_FALSE(parsed.frames.empty());
        EXPECT_EQ(parsed.frames.back(), kovtest::GoldenFrame(10, 10));
    }
}

// A host that exits without Delete, its handler still running: the exit
// clears the terminal's progress where it was sent, and ends the bar's line.
TEST(TerminalProgressOnATerminal, AnExitWithoutDeleteClearsTheProgressAndEndsTheLine) {
    struct Case {
        const char* what;
        std::vector<Setting> environment;
        bool sequences;
    };
    const Case cases[] = {
        {"VTE 0.80", {{"VTE_VERSION", "8000"}}, true},
        {"a terminal without the sequence", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = InChild(Output::Terminal, [&] {
            SetEnvironment(c.environment);
            KOVSysProgressHandle handle = nullptr;
            if (KOVSysProgressHandlerCreateSHW(&handle, W(u"Copy").c_str(), 10) != 0) return 1;
            KOVSysProgressHandlerUpdate(handle, 4);
            kovtest::SleepMs(100);
            std::exit(0);
        });
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        std::string lines = run.out;
        const std::vector<Sequence> sequences = TakeSequences(lines);
        const kovtest::ConsoleRun parsed = kovtest::ParseConsoleRun(lines);
        EXPECT_EQ(parsed.title, "Copy");
        ASSERT_FALSE(parsed.frames.empty()) << run.out;
        EXPECT_EQ(parsed.frames.back(), kovtest::GoldenFrame(4, 10));
        EXPECT_TRUE(parsed.endsWithLineFeed) << run.out;
        EXPECT_EQ(parsed.rest, "");
        if (!c.sequences) {
            EXPECT_TRUE(sequences.empty()) << run.out;
            continue;
        }
        ASSERT_GE(sequences.size(), 2u) << run.out;
        EXPECT_EQ(sequences.front().text.rfind("\x1b]9;4;1;", 0), 0u);
        EXPECT_EQ(sequences.back().text, "\x1b]9;4;0\x1b\\");
        EXPECT_EQ(sequences.back().at, lines.size() - 1);  // just before the line feed
    }
}

// A terminal that stops reading: the bar's own lines fill it, and then it
// refuses them, but no write waits past its bounds, not even the one that
// finds room for part of a line only; the host's descriptor stays blocking.
TEST(ConsoleStreamOnATerminal, ATerminalThatStopsReadingNeverHoldsAWrite) {
    kovtest::ChildProcess child([] {
        termios raw{};
        cfmakeraw(&raw);
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return 2;
        std::FILE* host = fdopen(slave, "w");
        kov::ConsoleStream out;
        if (host == nullptr || !out.Open(host)) return 3;
        char line[kov::kConsoleLineCapacity];
        const std::size_t n = kov::FormatConsoleBar(line, 50, 100, kov::kConsoleBarWidth);
        // Some 64 kB of them fill it; the master side is never read.
        int written = 0;
        while (written < 100000 && out.Write(line, n, 0) == kov::ConsoleStream::Result::Written) ++written;
        if (written == 100000) return 4;
        if (out.Write(line, n, 0) == kov::ConsoleStream::Result::Written) return 5;
        return (fcntl(slave, F_GETFL) & O_NONBLOCK) == 0 ? 0 : 6;
    });
    EXPECT_EQ(child.Wait(), 0) << "killed (-1): a write waited for the terminal";
}

// A still count: Ghostty gets it again each period, Windows Terminal once.
TEST(TerminalProgressOnATerminal, AStillCountIsSentAgainOnlyWhereTheTerminalForgetsIt) {
    struct Case {
        const char* what;
        std::vector<Setting> environment;
        bool again;
    };
    const Case cases[] = {
        {"Ghostty", {{"TERM_PROGRAM", "ghostty"}}, true},
        {"Windows Terminal", {{"WT_SESSION", "x"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = InChild(Output::Terminal, [&] {
            SetEnvironment(c.environment);
            kov::SetTerminalResendPeriod(60);
            KOVSysProgressHandle handle = nullptr;
            if (KOVSysProgressHandlerCreateSHW(&handle, W(u"Copy").c_str(), 10) != 0) return 1;
            KOVSysProgressHandlerUpdate(handle, 3);
            kovtest::SleepMs(900);  // fifteen periods and more
            return KOVSysProgressHandlerDelete(&handle) == 0 ? 0 : 2;
        });
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        std::string lines = run.out;
        int of31 = 0;
        for (const Sequence& s : TakeSequences(lines)) of31 += s.text == "\x1b]9;4;1;31\x1b\\";
        if (c.again) {
            EXPECT_GE(of31, 3);
        } else {
            EXPECT_EQ(of31, 1);
        }
    }
}

// The shell's list, recording its calls as text.
class ListRecord final : public kov::TaskbarList {
public:
    explicit ListRecord(std::string& log) : log_(log) {}
    ~ListRecord() override { log_ += "release;"; }
    bool SetProgressState(HWND window, kov::TaskbarState state) noexcept override {
        log_ += "state " + std::to_string(reinterpret_cast<std::uintptr_t>(window)) + " " +
                std::to_string(static_cast<int>(state)) + ";";
        return true;
    }
    bool SetProgressValue(HWND window, std::uint64_t completed, std::uint64_t total) noexcept override {
        log_ += "value " + std::to_string(reinterpret_cast<std::uintptr_t>(window)) + " " + std::to_string(completed) +
                "/" + std::to_string(total) + ";";
        return true;
    }

private:
    std::string& log_;
};

// A process with a visible console window of its own, as on a classic console.
class ClassicConsole final : public kov::ShellCalls, public kov::ConsoleCalls {
public:
    bool InitializeCom() noexcept override {
        log += "com;";
        return true;
    }
    void UninitializeCom() noexcept override { log += "uncom;"; }
    kov::TaskbarList* CreateTaskbarList() noexcept override { return new ListRecord(log); }
    HWND VisibleConsoleWindow() noexcept override { return reinterpret_cast<HWND>(std::uintptr_t{77}); }
    std::string log;
};

int CountUpOn(ClassicConsole& services) {
    KOVSysProgressHandle handle = nullptr;
    if (kovtest::CreateWithRenderer(&handle, W(u"Copy").c_str(), 4, &kov::ConsoleRenderer, services) != 0) return 1;
    for (std::int32_t i = 0; i <= 2; ++i) {
        KOVSysProgressHandlerUpdate(handle, i);
        kovtest::SleepMs(80);
    }
    return KOVSysProgressHandlerDelete(&handle) == 0 ? 0 : 2;
}

// The console window's own button follows the line's percent and is cleared
// on the finishing pass; under Windows Terminal, or off a console, it is left alone.
TEST(ClassicConsoleTaskbar, TheButtonFollowsTheLineAndIsClearedAtTheEnd) {
    const ChildRun shown = InChild(Output::Terminal, [] {
        SetEnvironment({});
        ClassicConsole services;
        const int result = CountUpOn(services);
        Report(services.log);
        return result;
    });
    ASSERT_TRUE(WIFEXITED(shown.status) && WEXITSTATUS(shown.status) == 0) << shown.status;
    // One value for each change of the running lines' percent: 0, 25, 50 of 4.
    const kovtest::ConsoleRun lines = kovtest::ParseConsoleRun(shown.out);
    ASSERT_FALSE(lines.frames.empty());
    std::string values;
    int last = -1;
    for (std::size_t i = 0; i + 1 < lines.frames.size(); ++i) {
        const int percent = FramePercent(lines.frames[i]);
        if (percent != last) values += "value 77 " + std::to_string(percent) + "/100;";
        last = percent;
    }
    EXPECT_EQ(shown.report, "com;state 77 2;" + values + "state 77 0;release;uncom;");
    EXPECT_NE(values.find("value 77 0/100;"), std::string::npos);
    EXPECT_EQ(lines.frames.back(), kovtest::GoldenFrame(4, 4));
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);

    const SilentCase silent[] = {
        {"Windows Terminal draws it from the sequence", Output::Terminal, {{"WT_SESSION", "x"}}},
        {"not on a console", Output::Pipe, {}},
    };
    for (const SilentCase& c : silent) {
        SCOPED_TRACE(c.what);
        const ChildRun run = InChild(c.where, [&] {
            SetEnvironment(c.environment);
            ClassicConsole services;
            const int result = CountUpOn(services);
            Report(services.log.empty() ? "none" : services.log);
            return result;
        });
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        EXPECT_EQ(run.report, "none");
    }
}

}  // namespace
