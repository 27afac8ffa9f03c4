// SPDX-License-Identifier: MIT
// The progress window's behaviour, written once and run on every host that
// shows it: the dialog host alone, the X11 window, and Windows (under Wine
// here). Each host gives the suite a small probe of its windows and
// instantiates it:
//   INSTANTIATE_TEST_SUITE_P(Host, WindowScenario, ::testing::Values(&MakeProbe));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kovtest {

class WindowProbe {
public:
    using Id = std::uintptr_t;  // 0: no window

    virtual ~WindowProbe() = default;
    // The progress window with this caption, once it shows; 0 when it never does.
    virtual Id Find(const std::u16string& caption) = 0;
    virtual bool Exists(Id window) = 0;
    // Enter and Escape, as a user presses them on the window.
    virtual void PressEnterAndEscape(Id window) = 0;
    // This process's progress windows now.
    virtual int Count() = 0;
};

using ProbeFactory = std::unique_ptr<WindowProbe> (*)();

class WindowScenario : public ::testing::TestWithParam<ProbeFactory> {
protected:
    void SetUp() override { probe = GetParam()(); }
    std::unique_ptr<WindowProbe> probe;
};

}  // namespace kovtest
