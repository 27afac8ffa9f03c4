// SPDX-License-Identifier: MIT
// The C++ header's two forms: kovsys::track over a container, and a
// kovsys::Progress that the program updates itself. The bars show where
// standard output is a terminal; `| cat` shows the last line alone.
//   c++ -std=c++17 examples/track.cpp $(pkg-config --cflags --libs KOVSysProgressHandler)
#include <KOVSysProgressHandler.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
static void Work() { Sleep(40); }
#else
#include <time.h>
static void Work() {
    const timespec pause{0, 40 * 1000000L};
    nanosleep(&pause, nullptr);
}
#endif

int main() {
    const std::vector<std::string> files{"a.txt", "b.txt", "c.txt", "d.txt"};
    for (const std::string& file : kovsys::track(files, "Copying files")) {
        (void)file;
        Work();
    }

    auto progress = kovsys::Progress::console(u"Checking", 3);
    for (int i = 0; i < 3; ++i) {
        Work();
        progress.update();  // one more done
    }
    progress.finish();
    std::puts("track: done");
    return 0;
}
