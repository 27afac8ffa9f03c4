// SPDX-License-Identifier: MIT
// The window as a screen reader reads it, through the accessibility tests'
// readers (tests/platform/x11/atspi_reader.py with plain D-Bus calls, and
// pyatspi_reader.py through libatspi), on the bus that
// tests/platform/x11/with-atspi.sh starts. Shared by the X11 and the Wayland
// window's tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kovtest::atspi {

constexpr int kRoleApplication = 75, kRoleDialog = 16, kRoleLabel = 29, kRoleProgressBar = 42, kRoleText = 61;
constexpr int kStateActive = 1, kStateEditable = 7, kStateFocusable = 11, kStateFocused = 12, kStateModal = 16,
              kStateShowing = 25, kStateReadOnly = 43;

// For conditions that take a process start each: bounded by the clock.
bool Within(unsigned ms, const std::function<bool()>& condition);
constexpr unsigned kReaderPatienceMs = 10000;

// A command's standard output.
std::string Run(const std::string& command);

constexpr const char* kPlainDBus = "atspi_reader.py";
constexpr const char* kLibatspi = "pyatspi_reader.py";
// The reader's path; `KOVSYS_ATSPI_READERS` is the folder they are in.
std::string ReaderPath(const char* reader);
std::string Reader(const std::string& arguments, const char* reader = kPlainDBus);

std::vector<std::string> Split(const std::string& text, char by);

struct Seen {
    int depth = 0, role = 0, children = 0;
    std::vector<int> states;
    std::string name, text, minimum, maximum, current;
    bool linked = false;
    bool Has(int state) const;
};

// The lines of a tree as both readers print them.
std::vector<Seen> TreeOf(const std::vector<std::string>& lines);
std::vector<Seen> Tree(const std::string& application, const char* reader = kPlainDBus);
const Seen* Find(const std::vector<Seen>& tree, int role);
bool Registered(const std::string& application, const char* reader = kPlainDBus);
// Waits until the reader finds the bar at this value ("34.0"); `tree` is the
// last tree read, whatever it held.
bool BarReads(const std::string& application, const char* value, std::vector<Seen>& tree,
              const char* reader = kPlainDBus);

// Where pyatspi_reader.py's `places` finds each object, a line each.
struct Box {
    int left, top, width, height;
};
struct Place {
    int depth = 0, role = 0;
    bool placed = false;
    Box screen{}, window{};
    int layer = 0;
    double alpha = 0;
    bool containsCentre = false;
    int childAtCentre = -1;  // its role; -1 for none
};
std::vector<Place> Places(const std::string& application);

std::string StatusLine(int percent, int total, int index);
// The label, the bar and the message as either reader sees them at 33 of 100.
void ExpectTheControlsAt33Of100(const std::vector<Seen>& tree);

}  // namespace kovtest::atspi
