// SPDX-License-Identifier: MIT
// fontconfig and FreeType start once per process, so each case runs in a
// process of its own (a death test's child, which reports on stderr): what
// they read from the environment, and which face the library takes from a
// font configuration of the test's own.
#include "platform/paint/FontApi.h"
#include "platform/paint/PixelCanvas.h"
#include "platform/paint/TextFace.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Every read of the environment in this program comes through here while
// the spy is on; fontconfig and FreeType, loaded with dlopen, find these
// before the C library's.
namespace {
std::atomic<bool> g_spying{false};
std::atomic<int> g_reads{0};
// The names read, each once; the spy is used by one thread at a time.
constexpr int kNames = 64;
char g_names[kNames][64];
int g_nameCount = 0;

char* Spied(const char* function, const char* name) {
    using Getenv = char* (*)(const char*);
    const auto real = reinterpret_cast<Getenv>(dlsym(RTLD_NEXT, function));
    if (g_spying.load() && name != nullptr) {
        g_reads.fetch_add(1);
        bool known = false;
        for (int i = 0; i < g_nameCount && !known; ++i) known = std::strcmp(g_names[i], name) == 0;
        if (!known && g_nameCount < kNames) std::snprintf(g_names[g_nameCount++], sizeof g_names[0], "%s", name);
    }
    return real != nullptr ? real(name) : nullptr;
}
}  // namespace

extern "C" char* getenv(const char* name) { return Spied("getenv", name); }
extern "C" char* secure_getenv(const char* name) { return Spied("secure_getenv", name); }

namespace {

using kov::paint::OpenSystemFace;

std::string ReadNames() {
    std::string names;
    for (int i = 0; i < g_nameCount; ++i) names += std::string(g_names[i]) + " ";
    return names;
}

// The child's verdict: its exit code, and why on stderr.
[[noreturn]] void Verdict(bool ok, const std::string& why) {
    if (!ok) std::fprintf(stderr, "FAILED: %s\n", why.c_str());
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

void StartsOnPreparationAndReadsNothingAfter() {
    alarm(60);  // a child that hangs ends, and fails the case
    g_spying = true;
    const bool prepared = kov::paint::PrepareFonts();
    g_spying = false;
    const std::string atStart = ReadNames();
    if (!prepared) Verdict(false, "no fontconfig or FreeType");
    // The spy sees them: fontconfig's configuration, the languages, FreeType's properties.
    for (const char* name : {"FONTCONFIG_FILE", "LANG", "FREETYPE_PROPERTIES"}) {
        if (atStart.find(name) == std::string::npos) Verdict(false, std::string(name) + " unread at start: " + atStart);
    }
    g_reads = 0;
    g_nameCount = 0;
    g_spying = true;
    // A window's thread: faces at two sizes, a text beyond Latin, drawn.
    bool drawn = false;
    std::thread window([&] {
        const char32_t text[] = U"QUELBRAN \u05D0\u0416\u4E00";
        for (const int pixels : {11, 16}) {
            const auto face = OpenSystemFace(pixels, text, std::size(text) - 1);
            if (!face) return;
            kov::paint::PixelCanvas canvas(*face);
            if (!canvas.Allocate(200, 40)) return;
            canvas.Text(2, 20, text, std::size(text) - 1, 0, 0, 200, 40);
        }
        drawn = true;
    });
    window.join();
    g_spying = false;
    if (!drawn) Verdict(false, "no face drawn");
    Verdict(g_reads.load() == 0, "read after the start: " + ReadNames());
}

TEST(FontStart, TheEnvironmentIsReadWhenPreparedAndNeverAfter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartsOnPreparationAndReadsNothingAfter(), ::testing::ExitedWithCode(0), "");
}

// ---- the face chosen from a configuration of the test's own ------------------------

const char kSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kSerif[] = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char kCursor[] = "/usr/share/fonts/X11/misc/cursor.pcf.gz";  // no letters at all

// Only these files, and `preferred` first for sans-serif: the configuration
// fontconfig starts from in this process. Removed at the child's end.
std::filesystem::path UseFonts(const std::vector<const char*>& files, const char* preferred) {
    char pattern[] = "/tmp/kovsys-fonts-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Verdict(false, "no folder");
    const std::filesystem::path dir = pattern;
    for (const char* file : files) {
        std::error_code error;
        std::filesystem::create_symlink(file, dir / std::filesystem::path(file).filename(), error);
        if (error) Verdict(false, std::string("no link to ") + file);
    }
    std::ofstream conf(dir / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << dir.string() << "</dir>\n  <cachedir>"
         << (dir / "cache").string() << "</cachedir>\n"
         << "  <alias binding=\"strong\"><family>sans-serif</family><prefer><family>" << preferred
         << "</family></prefer></alias>\n"
         // "sans-serif:pixelsize=N" names the family "sans" (a hyphen ends the
         // family in fontconfig's names); the system's configuration takes it
         // to sans-serif, this one straight to the face.
         << "  <alias binding=\"strong\"><family>sans</family><prefer><family>" << preferred
         << "</family></prefer></alias>\n</fontconfig>\n";
    conf.close();
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    return dir;
}

// The face's file can't be asked for; Hebrew tells DejaVu Sans from Serif.
constexpr char32_t kAlef = U'\u05D0';

struct Choice {
    const char* what;
    std::vector<const char*> files;
    const char* preferred;
    std::u32string text;
    enum { kNone, kSans, kSerif } face;
};

void Choose(const Choice& c) {
    alarm(60);
    const std::filesystem::path dir = UseFonts(c.files, c.preferred);
    const auto face = OpenSystemFace(11, c.text.data(), c.text.size());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (c.face == Choice::kNone) Verdict(face == nullptr, "a face without the letters was taken");
    if (!face) Verdict(false, "no face");
    if (!face->Has(U'a') || !face->Has(U'%')) Verdict(false, "a face without the letters");
    Verdict(face->Has(kAlef) == (c.face == Choice::kSans), face->Has(kAlef) ? "Sans taken" : "Serif taken");
}

TEST(FontStart, TheFaceDrawsTheLettersAndTheTextWhereFontconfigHasOne) {
    for (const char* file : {kSans, kSerif, kCursor}) {
        if (access(file, R_OK) != 0) GTEST_SKIP() << "no " << file << " (fonts-dejavu-core, xfonts-base)";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Choice choices[] = {
        {"fontconfig's first answer has no letters: the next one", {kSans, kCursor}, "cursor", U"QUELBRAN",
         Choice::kSans},
        {"its first answer draws everything: that one", {kSans, kSerif}, "DejaVu Serif", U"QUELBRAN", Choice::kSerif},
        {"its first answer lacks a letter of the text: one that has it", {kSans, kSerif}, "DejaVu Serif",
         U"QUELBRAN \u05D0", Choice::kSans},
        {"no face has the text: the first with the letters", {kSans, kSerif}, "DejaVu Serif", U"QUELBRAN \u4E00",
         Choice::kSerif},
        {"no face has the letters: none", {kCursor}, "cursor", U"QUELBRAN", Choice::kNone},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(Choose(c), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
