#include "Transcript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kovtest {

namespace {

#if defined(_WIN32)
int OpenTemporary(std::string& path) {
    char folder[MAX_PATH], name[MAX_PATH];
    if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "kov", 0, name) == 0) return -1;
    path = name;
    return _open(name, _O_WRONLY | _O_TRUNC | _O_BINARY);
}
void PauseMs(unsigned ms) { Sleep(ms); }
#define kov_dup _dup
#define kov_dup2 _dup2
#define kov_close _close
#else
int OpenTemporary(std::string& path) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/kovsys-XXXXXX";
    const int fd = mkstemp(pattern.data());
    path = pattern;
    return fd;
}
void PauseMs(unsigned ms) { usleep(ms * 1000u); }
#define kov_dup dup
#define kov_dup2 dup2
#define kov_close close
#endif

}  // namespace

Transcript::Transcript() {
    std::fflush(stdout);
    const int fd = OpenTemporary(path_);
    if (fd < 0) std::abort();
    saved_ = kov_dup(1);
    kov_dup2(fd, 1);
    kov_close(fd);
}

Transcript::~Transcript() {
    if (saved_ >= 0) Finish();
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "standard output meanwhile:\n%s\n", final_.c_str());
    std::remove(path_.c_str());
}

std::string Transcript::Text() const {
    if (saved_ < 0) return final_;
    std::fflush(stdout);
    std::string text;
    if (std::FILE* file = std::fopen(path_.c_str(), "rb")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
        std::fclose(file);
    }
    return text;
}

void Transcript::Pause() { PauseMs(2); }

std::string Transcript::Finish() {
    if (saved_ >= 0) {
        final_ = Text();
        kov_dup2(saved_, 1);
        kov_close(saved_);
        saved_ = -1;
    }
    return final_;
}

}  // namespace kovtest
