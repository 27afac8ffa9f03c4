// SPDX-License-Identifier: MIT
// Helpers shared by the tests: wide strings, captured standard output,
// threads that don't depend on the C++ thread library.
#pragma once

#include "KOVSysProgressHandler.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kovtest {

using WString = std::basic_string<KOVSysWideChar>;

// From a u"" literal to the library's title type.
WString W(std::u16string_view text);
WString Repeat(char16_t unit, std::size_t count);

// The calling thread, as a number to compare.
std::uintptr_t ThisThread();

// Redirects file descriptor 1 (and so stdout) into a temporary file.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // What has been written so far, while the capture goes on.
    std::string Peek() const;

    // Restores standard output and returns what was written meanwhile.
    std::string Finish();

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    int saved_ = -1;
};

// A temporary file to use as an in-memory stream; Contents() reads it all.
class TempStream {
public:
    TempStream();
    ~TempStream();
    TempStream(const TempStream&) = delete;
    TempStream& operator=(const TempStream&) = delete;
    std::FILE* get() const { return file_; }
    std::string Contents();

private:
    std::FILE* file_;
};

// Runs body(i) on n threads of their own and waits for all of them.
void RunOnThreads(int n, const std::function<void(int)>& body);

class TestThread {
public:
    explicit TestThread(std::function<void()> body);
    ~TestThread();  // joins
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;
    void Join();

private:
    struct Impl;
    Impl* impl_;
};

void SleepMs(unsigned milliseconds);

// Standard output of one console handler, split into its title line and frames.
struct ConsoleRun {
    bool hasTitle = false;
    std::string title;               // without its line feed
    std::vector<std::string> frames; // each starts with '\r'
    bool endsWithLineFeed = false;
    std::string rest;                // anything after the final line feed
};
ConsoleRun ParseConsoleRun(const std::string& output);

// Reads the numbers "(total/current)" at the end of a frame; false if absent.
bool FrameNumbers(const std::string& frame, std::uint32_t& total, std::uint32_t& current);

}  // namespace kovtest
