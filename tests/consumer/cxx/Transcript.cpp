// SPDX-License-Identifier: MIT
#include "Transcript.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kovtest {

Transcript::~Transcript() {
    // Standard output must be restored and final_ filled before the echo.
    Finish();
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "standard output meanwhile:\n%s\n", final_.c_str());
}

std::string Transcript::Finish() {
    // Later calls, the destructor's included, return the stored text.
    if (!finished_) {
        final_ = capture_.Finish();
        finished_ = true;
    }
    return final_;
}

}  // namespace kovtest
