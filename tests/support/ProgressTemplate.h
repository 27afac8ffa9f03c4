// SPDX-License-Identifier: MIT
// The progress window's own template, read as the dialog host reads it and
// described as a surface sees it, for drawing it without a window system.
#pragma once

#include "platform/dialoghost/Surface.h"
#include "platform/dialoghost/Window.h"

#include <memory>

namespace kovtest {

struct ProgressTemplate {
    kov::dialoghost::Window window;
    std::unique_ptr<kov::dialoghost::SurfaceControl[]> controls;
    kov::dialoghost::SurfaceWindow view{};
};

// The template that ProgressDialog builds with this status line and message,
// the bar at `position`; false when it can't be built or read.
bool ReadProgressTemplate(const char16_t* status, const char16_t* message, int position, ProgressTemplate& out);

}  // namespace kovtest
