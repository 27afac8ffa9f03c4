// SPDX-License-Identifier: MIT
// The console display where standard output is a terminal or a pipe that
// goes away: hosts in child processes, their output read back through a
// pseudo-terminal and drawn on a small screen model.
#include "KOVSysProgressHandler.h"

#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/GoldenFrames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using kovtest::W;

namespace {

constexpr unsigned kDeadlineMs = 30000;

std::string Bar(const char* head, int equals, int blanks, const char* tail) {
    return std::string(head) + std::string(static_cast<std::size_t>(equals), '=') +
           std::string(static_cast<std::size_t>(blanks), ' ') + tail;
}

// A terminal screen: CR, LF and printable ASCII. A character written in the
// last column counts as a wrap, as on a console that moves to the next row
// there; the display must never get that far.
class Screen {
public:
    explicit Screen(int columns) : columns_(columns) {}

    void Resize(int columns) {
        columns_ = columns;
        for (std::string& row : rows_) {
            if (row.size() > static_cast<std::size_t>(columns)) row.resize(static_cast<std::size_t>(columns));
        }
        if (col_ >= columns) col_ = columns - 1;
    }

    void Feed(const std::string& bytes) {
        for (char byte : bytes) Put(byte);
    }

    int wraps = 0;
    int strangeBytes = 0;
    int row = 0;
    int col() const { return col_; }

    // A row without its trailing blanks; empty past the last row written.
    std::string Row(int index) const {
        if (index >= static_cast<int>(rows_.size())) return "";
        std::string text = rows_[static_cast<std::size_t>(index)];
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    int RowsUsed() const { return static_cast<int>(rows_.size()); }

private:
    void Put(char byte) {
        if (byte == '\r') {
            col_ = 0;
        } else if (byte == '\n') {
            ++row;
        } else if (byte >= 0x20 && byte < 0x7F) {
            if (rows_.size() <= static_cast<std::size_t>(row)) rows_.resize(static_cast<std::size_t>(row) + 1);
            std::string& line = rows_[static_cast<std::size_t>(row)];
            if (line.size() <= static_cast<std::size_t>(col_)) line.resize(static_cast<std::size_t>(col_) + 1, ' ');
            line[static_cast<std::size_t>(col_)] = byte;
            if (++col_ >= columns_) {
                ++wraps;
                ++row;
                col_ = 0;
            }
        } else {
            ++strangeBytes;
        }
    }

    int columns_;
    int col_ = 0;
    std::vector<std::string> rows_;
};

// Frames of a stream: each from a '\r' up to the next '\r' or '\n'.
std::vector<std::pair<std::size_t, std::string>> Frames(const std::string& stream) {
    std::vector<std::pair<std::size_t, std::string>> frames;
    for (std::size_t at = stream.find('\r'); at != std::string::npos;) {
        const std::size_t next = stream.find_first_of("\r\n", at + 1);
        const std::size_t end = next == std::string::npos ? stream.size() : next;
        if (end > at + 1) frames.emplace_back(at, stream.substr(at, end - at));
        at = next == std::string::npos ? next : stream.find('\r', next);
    }
    return frames;
}

void SleepMs(unsigned ms) { kovtest::SleepMs(ms); }

// A host in a child process of its own (fork: the test binary is
// single-threaded between tests), with standard output on `out`. It talks to
// the test through two pipes, one byte at a time.
class Child {
public:
    using Body = std::function<int(Child&)>;

    Child(int out, const Body& body) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) std::abort();
        std::fflush(stdout);
        std::fflush(stderr);
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            fromParent_ = down[0];
            toParent_ = up[1];
            if (dup2(out, 1) < 0) _exit(120);
            close(out);
            _exit(body(*this));
        }
        close(down[0]);
        close(up[1]);
        toChild_ = down[1];
        fromChild_ = up[0];
    }

    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
    }

    // In the child.
    void Tell(char what) {
        if (write(toParent_, &what, 1) != 1) _exit(121);
    }
    void Wait() {
        char what;
        if (read(fromParent_, &what, 1) != 1) _exit(122);
    }

    // In the test.
    void Go() { ASSERT_EQ(write(toChild_, "g", 1), 1); }
    int statusPipe() const { return fromChild_; }

    // The wait status; the child is killed if it hasn't ended by the deadline.
    int Reap() {
        int status = 0;
        const bool ended = kovtest::Eventually(
            [&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, kDeadlineMs);
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int toChild_ = -1, fromChild_ = -1;
    int toParent_ = -1, fromParent_ = -1;
};

// A child host whose standard output is the slave side of a pseudo-terminal.
// Nothing is allocated while the child starts: under valgrind the child's
// exit is checked for leaks too.
class TerminalHost {
public:
    TerminalHost(int columns, const Child::Body& body)
        : master_(OpenTerminal(columns, slave_)), child_(slave_, body) {
        close(slave_);
        fcntl(child_.statusPipe(), F_SETFL, O_NONBLOCK);
    }
    ~TerminalHost() { close(master_); }

    // Reads the terminal until the child says something: its byte, or '?' if
    // it ended without a word.
    char Await() {
        char what = '?';
        Pump([&] {
            const ssize_t got = read(child_.statusPipe(), &what, 1);
            return got == 1 || got == 0;
        });
        return what;
    }

    // Reads the terminal until the stream from `from` on satisfies condition.
    bool ReadUntil(std::size_t from, const std::function<bool(const std::string&)>& condition) {
        return Pump([&] { return condition(stream.substr(std::min(from, stream.size()))); });
    }

    void SetColumns(int columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
        resizes.emplace_back(stream.size(), columns);
    }

    // Lets the child go on, reads to the end of its output and reaps it.
    int Finish() {
        child_.Go();
        Pump([&] { return closed_; });
        return child_.Reap();
    }

    std::string stream;
    std::vector<std::pair<std::size_t, int>> resizes;  // stream offset, new width

private:
    // Reads whatever the terminal has until done(), within the deadline.
    bool Pump(const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kDeadlineMs)) {
            if (!closed_) {
                pollfd fd{master_, POLLIN, 0};
                if (poll(&fd, 1, 10) > 0) {
                    char chunk[4096];
                    const ssize_t got = read(master_, chunk, sizeof chunk);
                    if (got > 0) {
                        stream.append(chunk, static_cast<std::size_t>(got));
                    } else {
                        closed_ = true;  // every slave side is closed: the child is gone
                    }
                }
            } else {
                SleepMs(10);
            }
            if (done()) return true;
        }
        return false;
    }

    static int OpenTerminal(int columns, int& slave) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        int master = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
        return master;
    }

    bool closed_ = false;
    int slave_ = -1;
    int master_;
    Child child_;
};

// Host side: a console handler at total, moved to current, then Delete once
// the test says so. Tells 'u' after the update and 'd' after Delete returned 0.
Child::Body CountTo(std::int32_t total, std::int32_t current) {
    return [=](Child& self) {
        KOVSysProgressHandle handle = nullptr;
        if (KOVSysProgressHandlerCreateSHW(&handle, W(u"Copy").c_str(), total) != 0) return 1;
        KOVSysProgressHandlerUpdate(handle, current);
        self.Tell('u');
        self.Wait();
        if (KOVSysProgressHandlerDelete(&handle) != 0) return 2;
        self.Tell('d');
        return 0;
    };
}

// Frames after `from` in a stream: true once one of them is `frame`.
std::function<bool(const std::string&)> Shows(const std::string& frame) {
    return [frame](const std::string& stream) {
        for (const auto& f : Frames(stream)) {
            if (f.second == frame) return true;
        }
        return false;
    };
}

// The stream on a screen that takes each resize at the first frame after it
// that was drawn for the new width: the pass in flight at the resize was
// measured before it, as on any terminal.
Screen Replay(const std::string& stream, int columns, const std::vector<std::pair<std::size_t, int>>& resizes) {
    std::vector<std::pair<std::size_t, int>> switches;
    const auto frames = Frames(stream);
    int width = columns;
    for (const auto& resize : resizes) {
        std::size_t at = resize.first;
        if (resize.second < width) {
            for (const auto& f : frames) {
                if (f.first >= resize.first && f.second.size() - 1 < static_cast<std::size_t>(resize.second)) {
                    at = f.first;
                    break;
                }
            }
        }
        switches.emplace_back(at, resize.second);
        width = resize.second;
    }
    Screen screen(columns);
    std::size_t done = 0;
    for (const auto& s : switches) {
        screen.Feed(stream.substr(done, s.first - done));
        screen.Resize(s.second);
        done = s.first;
    }
    screen.Feed(stream.substr(done));
    return screen;
}

struct TerminalCase {
    const char* what;
    int columns;
    std::int32_t total, current;
    std::string running;  // a frame drawn while the count is at current
    std::string last;     // the final row
};

TEST(ConsoleOnATerminal, NoRowEverWrapsAtAnyWidth) {
    const char* big = "] (4294967295/4294967295)";
    const char* mid = "] (4294967295/123456789)";
    const TerminalCase cases[] = {
        {"80 columns, 9-digit counts", 80, -1, 123456789, Bar("\r  3 % [", 2, 46, mid),
         Bar("100 % [", 47, 0, big)},
        {"60 columns, 9-digit counts", 60, -1, 123456789, Bar("\r  3 % [", 1, 27, mid),
         Bar("100 % [", 27, 0, big)},
        {"40 columns: even the narrowest bar is cut", 40, -1, 123456789,
         Bar("\r  3 % [", 1, 9, "] (4294967295/12345678"), Bar("100 % [", 11, 0, "] (4294967295/4294967")},
        {"60 columns, above the total", 60, 100, 150, Bar("\r150 % [", 41, 0, "] (100/150)"),
         Bar("100 % [", 41, 0, "] (100/100)")},
        {"80 columns, wide enough: today's line", 80, 100, 50, Bar("\r 50 % [", 26, 24, "] (100/50)"),
         Bar("100 % [", 51, 0, "] (100/100)")},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalHost host(c.columns, CountTo(c.total, c.current));
        ASSERT_EQ(host.Await(), 'u');
        const std::size_t updated = host.stream.size();
        EXPECT_TRUE(host.ReadUntil(updated, Shows(c.running))) << host.stream.substr(updated);
        const int status = host.Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        const Screen screen = Replay(host.stream, c.columns, {});
        EXPECT_EQ(screen.wraps, 0);
        EXPECT_EQ(screen.strangeBytes, 0);
        EXPECT_EQ(screen.Row(0), "Copy");
        EXPECT_EQ(screen.Row(1), c.last);
        EXPECT_EQ(screen.RowsUsed(), 2);
        EXPECT_EQ(screen.row, 2);
    }
}

TEST(ConsoleOnATerminal, AResizeTakesEffectAtTheNextPasses) {
    TerminalHost host(80, CountTo(-1, 123456789));
    ASSERT_EQ(host.Await(), 'u');
    const char* mid = "] (4294967295/123456789)";
    ASSERT_TRUE(host.ReadUntil(0, Shows(Bar("\r  3 % [", 2, 46, mid))));
    host.SetColumns(50);
    EXPECT_TRUE(host.ReadUntil(host.resizes.back().first, Shows(Bar("\r  3 % [", 1, 17, mid))))
        << host.stream.substr(host.resizes.back().first);
    host.SetColumns(120);
    // Wide enough again: the full line, byte for byte.
    EXPECT_TRUE(host.ReadUntil(host.resizes.back().first, Shows(Bar("\r  3 % [", 2, 48, mid))))
        << host.stream.substr(host.resizes.back().first);
    const int status = host.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const Screen screen = Replay(host.stream, 80, host.resizes);
    EXPECT_EQ(screen.wraps, 0);
    EXPECT_EQ(screen.Row(0), "Copy");
    EXPECT_EQ(screen.Row(1), Bar("100 % [", 51, 0, "] (4294967295/4294967295)"));
    EXPECT_EQ(screen.RowsUsed(), 2);
}

struct PipeCase {
    const char* what;
    bool hostWritesAfterwards;
};

// The reader of the host's standard output is gone before the first pass.
// The worker's writes fail with EPIPE; the host's own SIGPIPE is untouched.
TEST(ConsoleOnAClosedPipe, TheHostRunsToItsEndAndKeepsItsOwnSigpipe) {
    const PipeCase cases[] = {
        {"the host ends normally", false},
        {"the host's own write still raises SIGPIPE", true},
    };
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.what);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        close(out[0]);
        Child child(out[1], [&](Child& self) {
            signal(SIGPIPE, SIG_DFL);
            KOVSysProgressHandle handle = nullptr;
            if (KOVSysProgressHandlerCreateSHW(&handle, W(u"Copy").c_str(), 10) != 0) return 1;
            for (std::int32_t i = 1; i <= 10; ++i) {
                KOVSysProgressHandlerUpdate(handle, i);
                SleepMs(15);
            }
            if (KOVSysProgressHandlerDelete(&handle) != 0) return 2;
            self.Tell('d');
            struct sigaction action {};
            sigaction(SIGPIPE, nullptr, &action);
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            self.Tell(action.sa_handler == SIG_DFL && !sigismember(&mask, SIGPIPE) ? 'k' : 'x');
            if (c.hostWritesAfterwards && write(1, "x", 1) < 0) return 3;
            return 0;
        });
        close(out[1]);
        const int status = child.Reap();
        char said[3] = {};
        EXPECT_EQ(read(child.statusPipe(), said, 2), 2);
        EXPECT_STREQ(said, "dk");
        if (c.hostWritesAfterwards) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << (WIFSIGNALED(status) ? "killed by signal " : "exit ")
                << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        }
    }
}

// Whether a thread of this process has a SIGPIPE pending: the worker blocks
// it, so a write of its that a pipe without a reader refused leaves one.
bool RefusedByAPipe() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    bool pending = false;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/status";
        std::FILE* status = std::fopen(path.c_str(), "r");
        if (status == nullptr) continue;
        char line[128];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::strncmp(line, "SigPnd:", 7) == 0) {
                pending = pending || (std::strtoull(line + 7, nullptr, 16) & (1ull << (SIGPIPE - 1))) != 0;
            }
        }
        std::fclose(status);
    }
    closedir(tasks);
    return pending;
}

// After a refused write the handler writes no more, not even its final line;
// the next handler tries again. Standard output is a FIFO whose reader is
// gone until the first handler's title has been refused, and then back.
TEST(ConsoleOnAClosedPipe, AfterAFailedWriteTheHandlerWritesNoMore) {
    char folder[] = "/tmp/kovsys-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/out";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    close(reader);  // no reader: every write fails with EPIPE
    Child child(writer, [](Child& self) {
        KOVSysProgressHandle handle = nullptr;
        if (KOVSysProgressHandlerCreateSHW(&handle, W(u"First").c_str(), 100) != 0) return 1;
        KOVSysProgressHandlerUpdate(handle, 10);
        if (!kovtest::Eventually(&RefusedByAPipe, kDeadlineMs)) return 2;
        self.Tell('r');
        self.Wait();  // the reader is back
        KOVSysProgressHandlerUpdate(handle, 20);
        SleepMs(200);  // passes that must not write
        if (KOVSysProgressHandlerDelete(&handle) != 0) return 4;
        if (KOVSysProgressHandlerCreateSHW(&handle, W(u"Second").c_str(), 100) != 0) return 5;
        KOVSysProgressHandlerUpdate(handle, 30);
        SleepMs(60);
        return KOVSysProgressHandlerDelete(&handle) == 0 ? 0 : 6;
    });
    close(writer);
    pollfd said{child.statusPipe(), POLLIN, 0};
    ASSERT_EQ(poll(&said, 1, static_cast<int>(kDeadlineMs)), 1);
    char what = 0;
    ASSERT_EQ(read(child.statusPipe(), &what, 1), 1);
    ASSERT_EQ(what, 'r');
    reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    child.Go();
    const std::string out = kovtest::ReadAll(reader, kDeadlineMs);
    close(reader);
    const int status = child.Reap();
    unlink(path.c_str());
    rmdir(folder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The second handler's run alone.
    const kovtest::ConsoleRun run = kovtest::ParseConsoleRun(out);
    EXPECT_EQ(run.title, "Second") << out;
    ASSERT_FALSE(run.frames.empty()) << out;
    EXPECT_EQ(run.frames.back(), kovtest::GoldenFrame(100, 100));
    EXPECT_TRUE(run.endsWithLineFeed);
    EXPECT_EQ(run.rest, "");
}

}  // namespace
