// SPDX-License-Identifier: MIT
#include "PrivateXvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kovtest {

// Starts Xvfb as a child that picks a free display itself and reports the number through a pipe,
// so tests running side by side don't clash. The constructor waits for that number, and an empty
// name_ means it didn't come. With a cookie, it first writes an authority file, which lasts until
// the destructor. DisplayOverride points DISPLAY at such a server for this process.
PrivateXvfb::PrivateXvfb(const std::string& fontPath, const std::string& cookie) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    const std::string fd = std::to_string(ready[1]);
    std::vector<std::string> args = {"Xvfb",   "-displayfd", fd,          "-noreset", "-nolisten", "tcp",
                                     "-screen", "0",         "1024x768x24", "-fp",     fontPath};
    if (!cookie.empty()) {
        // The server's own file: one record for any address and display.
        char path[] = "/tmp/kovsys-xvfb-auth-XXXXXX";
        const int file = mkstemp(path);
        if (file < 0) return;
        // The length is given because the text holds zero bytes: 8 bytes of header and 18 of name
        // make 26. The cookie's length follows, high byte first.
        std::string record("\xff\xff\0\0\0\0\0\x12MIT-MAGIC-COOKIE-1", 26);
        record += static_cast<char>(cookie.size() >> 8);
        record += static_cast<char>(cookie.size() & 0xFF);
        record += cookie;
        const bool written = write(file, record.data(), record.size()) == static_cast<ssize_t>(record.size());
        close(file);
        // Set before the check, so the destructor removes the file after a failed write too.
        authFile_ = path;
        if (!written) return;
        args.push_back("-auth");
        args.push_back(authFile_);
    }
    pid_ = fork();
    if (pid_ == 0) {
        fcntl(ready[1], F_SETFD, 0);  // the one descriptor the server keeps
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // With this end closed, a server that dies early gives end of file at once instead of a 60
    // second wait.
    close(ready[1]);
    if (pid_ < 0) {
        close(ready[0]);
        return;
    }
    // Xvfb writes its display number once it accepts connections; a bound
    // for a loaded machine.
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    while (poll(&p, 1, 60000) == 1) {
        char c = 0;
        if (read(ready[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(ready[0]);
    if (!number.empty()) name_ = ":" + number;
}

PrivateXvfb::~PrivateXvfb() {
    if (!authFile_.empty()) unlink(authFile_.c_str());
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);  // in case a test stopped it
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

DisplayOverride::DisplayOverride(const std::string& name) {
    if (const char* old = std::getenv("DISPLAY")) {
        saved_ = old;
        had_ = true;
    }
    setenv("DISPLAY", name.c_str(), 1);
}

DisplayOverride::~DisplayOverride() {
    if (had_) {
        setenv("DISPLAY", saved_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace kovtest
