// SPDX-License-Identifier: MIT
// Standard output of the process while a test runs, readable while the
// library's worker is still writing to it.
#pragma once

#include "support/Eventually.h"
#include "support/TestSupport.h"

#include <string>

namespace kovtest {

class Transcript {
public:
    Transcript() = default;
    ~Transcript();  // echoes the text to stderr if the test failed
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // Everything written so far.
    std::string Text() const { return finished_ ? final_ : capture_.Peek(); }

    // Waits until done(text) holds; false once a deadline that only a stuck
    // worker can reach has passed.
    template <class Done>
    bool WaitUntil(Done done) const {
        return Eventually([&] { return done(Text()); }, 30000);
    }
    bool WaitFor(const std::string& what) const {
        return WaitUntil([&](const std::string& text) { return text.find(what) != std::string::npos; });
    }

    // Restores standard output and returns the whole text.
    std::string Finish();

private:
    StdoutCapture capture_;
    bool finished_ = false;
    std::string final_;
};

}  // namespace kovtest
