// SPDX-License-Identifier: MIT
// An Xvfb of a test's own, started with the font path the test names, for
// what depends on the server's fonts, and with a cookie clients must bring
// when one is given. Stopped (and waited for) when it goes.
#pragma once

#include <string>
#include <sys/types.h>

namespace kovtest {

class PrivateXvfb {
public:
    explicit PrivateXvfb(const std::string& fontPath, const std::string& cookie = "");
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    bool Ok() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }  // ":N"
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string authFile_;
};

// Points DISPLAY at another server for as long as it lives.
class DisplayOverride {
public:
    explicit DisplayOverride(const std::string& name);
    ~DisplayOverride();
    DisplayOverride(const DisplayOverride&) = delete;
    DisplayOverride& operator=(const DisplayOverride&) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace kovtest
