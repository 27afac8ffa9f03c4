// SPDX-License-Identifier: MIT
// The progress window's behaviour, written once and run on every host that
// shows it: the dialog host alone, the X11 window, and Windows (under Wine
// here). Each host gives the suite a small probe of its windows and
// instantiates it:
//   INSTANTIATE_TEST_SUITE_P(Host, WindowScenario, ::testing::Values(Host{"name", &MakeProbe}));
// A host whose windows can be read as text (the dialog host, Windows) also
// runs ManyWindowsScenario with a WindowReader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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

// A host's probe, and its name in the tests' names.
struct Host {
    const char* name;
    ProbeFactory probe;
};
inline void PrintTo(const Host& host, std::ostream* os) { *os << host.name; }

class WindowScenario : public ::testing::TestWithParam<Host> {
protected:
    void SetUp() override { probe = GetParam().probe(); }
    std::unique_ptr<WindowProbe> probe;
};

// A probe that reads what a window shows, as text.
class WindowReader : public WindowProbe {
public:
    // This process's progress windows whose controls all exist, now.
    virtual std::vector<Id> Windows() = 0;
    // Empty, and a bar of -1, for a window that has gone.
    virtual std::u16string Caption(Id window) = 0;
    virtual std::u16string Status(Id window) = 0;
    virtual int Bar(Id window) = 0;
    virtual std::u16string Message(Id window) = 0;
    // No window is open, and the library holds none of them any more.
    virtual bool Released() { return Count() == 0; }
};

using ReaderFactory = std::unique_ptr<WindowReader> (*)();

// Many window handlers at once, on one reader.
struct ManyWindows {
    ReaderFactory reader;
    int handlers;
};
inline void PrintTo(const ManyWindows& many, std::ostream* os) { *os << "Of" << many.handlers; }

// Each count of handlers (2, 4, 8) on the reader:
//   INSTANTIATE_TEST_SUITE_P(Host, ManyWindowsScenario, ManyWindowsOn(&MakeReader));
class ManyWindowsScenario : public ::testing::TestWithParam<ManyWindows> {
protected:
    void SetUp() override { reader = GetParam().reader(); }
    int n() const { return GetParam().handlers; }
    std::unique_ptr<WindowReader> reader;
};

inline auto ManyWindowsOn(ReaderFactory reader) {
    return ::testing::Values(ManyWindows{reader, 2}, ManyWindows{reader, 4}, ManyWindows{reader, 8});
}

}  // namespace kovtest
