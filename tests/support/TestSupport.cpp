// SPDX-License-Identifier: MIT
#include "TestSupport.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
// Gives the tests the same output capture and threads on Windows and POSIX. The macros name each
// side's descriptor calls alike, so StdoutCapture needs separate code only to create its file.
// TestThread and SleepMs are written once per platform, and RunOnThreads builds on TestThread.
// ParseConsoleRun and FrameNumbers then take captured text apart.
#define kov_dup _dup
#define kov_dup2 _dup2
#define kov_close _close
#define kov_fileno _fileno
#else
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#define kov_dup dup
#define kov_dup2 dup2
#define kov_close close
#define kov_fileno fileno
#endif

namespace kovtest {

std::uintptr_t ThisThread() {
#if defined(_WIN32)
    return ::GetCurrentThreadId();
#else
    return static_cast<std::uintptr_t>(::pthread_self());
#endif
}

WString W(std::u16string_view text) {
    WString out;
    // Units are copied one for one without decoding, so a surrogate pair stays two units.
    for (char16_t c : text) out.push_back(static_cast<KOVSysWideChar>(c));
    return out;
}

WString Repeat(char16_t unit, std::size_t count) {
    return WString(count, static_cast<KOVSysWideChar>(unit));
}

namespace {

// Flushes first, so that text still in the stream's buffer is read too. The offset ends up at the
// end of the file, so later writes to a TempStream follow what is there.
std::string ReadAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string out;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, n);
    return out;
}

}  // namespace

// A file with a name, so that Peek can read it through a handle of its own
// without moving the offset that the writers share.
StdoutCapture::StdoutCapture() {
    // Text buffered before the capture must go to the old output, not into the file.
    std::fflush(stdout);
#if defined(_WIN32)
    char folder[MAX_PATH];
    char name[MAX_PATH];
    if (::GetTempPathA(MAX_PATH, folder) == 0 || ::GetTempFileNameA(folder, "kov", 0, name) == 0) std::abort();
    path_ = name;
    file_ = std::fopen(name, "w+b");
#else
    char name[] = "/tmp/kovsys-stdout-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    path_ = name;
    file_ = fdopen(fd, "w+b");
#endif
    if (file_ == nullptr) std::abort();
    // A second descriptor for the real output, which Finish needs to put it back.
    saved_ = kov_dup(1);
    kov_dup2(kov_fileno(file_), 1);
}

std::string StdoutCapture::Peek() const {
    // Without this, text still in stdout's buffer would be missing from the result.
    std::fflush(stdout);
    std::FILE* reader = std::fopen(path_.c_str(), "rb");
    if (reader == nullptr) return {};
    std::string out = ReadAll(reader);
    std::fclose(reader);
    return out;
}

StdoutCapture::~StdoutCapture() {
    // Finish sets file_ to null, so a capture finished by hand is not finished again here.
    if (file_ != nullptr) Finish();
}

// Call it once at most: it closes both the saved descriptor and the file.
std::string StdoutCapture::Finish() {
    // Must come before the descriptor is put back, or the last captured text would go to the real
    // output.
    std::fflush(stdout);
    kov_dup2(saved_, 1);
    kov_close(saved_);
    std::string out = ReadAll(file_);
    std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
    return out;
}

TempStream::TempStream() : file_(std::tmpfile()) {
    if (file_ == nullptr) std::abort();
}

// The file came from tmpfile, so closing it also removes it.
TempStream::~TempStream() { std::fclose(file_); }

std::string TempStream::Contents() { return ReadAll(file_); }

#if defined(_WIN32)
struct TestThread::Impl {
    std::function<void()> body;
    HANDLE thread = nullptr;
    static DWORD WINAPI Start(LPVOID self) {
        static_cast<Impl*>(self)->body();
        return 0;
    }
};

// The new thread uses impl_ through a bare pointer, so impl_ has to outlive the body.
TestThread::TestThread(std::function<void()> body) : impl_(new Impl{std::move(body)}) {
    impl_->thread = ::CreateThread(nullptr, 0, &Impl::Start, impl_, 0, nullptr);
    if (impl_->thread == nullptr) std::abort();
}

void TestThread::Join() {
    // A null handle means already joined, which lets the destructor follow an explicit Join.
    if (impl_->thread == nullptr) return;
    ::WaitForSingleObject(impl_->thread, INFINITE);
    ::CloseHandle(impl_->thread);
    impl_->thread = nullptr;
}

void SleepMs(unsigned milliseconds) { ::Sleep(milliseconds); }
#else
struct TestThread::Impl {
    std::function<void()> body;
    pthread_t thread{};
    // pthread_t has no null value to test, so this flag says whether a join is still due.
    bool running = false;
    static void* Start(void* self) {
        static_cast<Impl*>(self)->body();
        return nullptr;
    }
};

TestThread::TestThread(std::function<void()> body) : impl_(new Impl{std::move(body)}) {
    if (pthread_create(&impl_->thread, nullptr, &Impl::Start, impl_) != 0) std::abort();
    impl_->running = true;
}

void TestThread::Join() {
    if (!impl_->running) return;
    pthread_join(impl_->thread, nullptr);
    impl_->running = false;
}

void SleepMs(unsigned milliseconds) {
    // Nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec t{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}
#endif

TestThread::~TestThread() {
    // The join has to come first, since the running thread still reads impl_.
    Join();
    delete impl_;
}

void RunOnThreads(int n, const std::function<void(int)>& body) {
    std::vector<TestThread*> threads;
    // The reference to body holds because every thread is joined before the return; i is copied
    // because the loop changes it.
    for (int i = 0; i < n; ++i) threads.push_back(new TestThread([&body, i] { body(i); }));
    // Deleting joins. It starts only once all threads are running, so the bodies can overlap.
    for (TestThread* t : threads) delete t;
}

// "Copy\n\rA\rB\n" gives the title "Copy", the frames "\rA" and "\rB", a final line feed and an
// empty rest. Output that starts with anything but '\r' is taken to have a title.
ConsoleRun ParseConsoleRun(const std::string& output) {
    ConsoleRun run;
    std::size_t pos = 0;
    if (!output.empty() && output[0] != '\r') {
        const std::size_t lf = output.find('\n');
        run.hasTitle = true;
        run.title = output.substr(0, lf);
        pos = lf == std::string::npos ? output.size() : lf + 1;
    }
    while (pos < output.size() && output[pos] == '\r') {
        // Starts one past the frame's own '\r', which would otherwise be found again.
        std::size_t next = output.find_first_of("\r\n", pos + 1);
        if (next == std::string::npos) next = output.size();
        run.frames.push_back(output.substr(pos, next - pos));
        pos = next;
    }
    if (pos < output.size() && output[pos] == '\n') {
        run.endsWithLineFeed = true;
        ++pos;
    }
    run.rest = output.substr(pos);
    return run;
}

bool FrameNumbers(const std::string& frame, std::uint32_t& total, std::uint32_t& current) {
    // Searches from the end, so the same characters earlier in the frame don't mislead it.
    const std::size_t open = frame.rfind("] (");
    if (open == std::string::npos) return false;
    unsigned long t = 0, c = 0;
    char end = 0;
    // The third conversion checks the closing bracket: "] (100/40)" gives total 100 and current
    // 40, while a frame cut off after "40" fails. On failure the caller's numbers are left as they
    // were.
    if (std::sscanf(frame.c_str() + open, "] (%lu/%lu%c", &t, &c, &end) != 3 || end != ')') return false;
    total = static_cast<std::uint32_t>(t);
    current = static_cast<std::uint32_t>(c);
    return true;
}

}  // namespace kovtest
