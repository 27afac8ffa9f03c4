// SPDX-License-Identifier: MIT
#include "platform/paint/FontApi.h"

#include "platform/paint/TextFace.h"

#include <dlfcn.h>

namespace kov::paint {

namespace {

// The libraries stay loaded: fontconfig's configuration and FreeType's
// instance are the process's, and a host may use both itself.
void* Open(const char* file) noexcept { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

template <class Fn>
bool Resolve(void* library, const char* name, Fn& out) noexcept {
    out = reinterpret_cast<Fn>(dlsym(library, name));
    return out != nullptr;
}

pthread_mutex_t g_faces = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

bool LoadFontApiFrom(const char* fontconfig, const char* freetype, FontApi& out) noexcept {
    void* fc = Open(fontconfig);
    if (fc == nullptr) return false;
    void* ft = Open(freetype);
    if (ft == nullptr) return false;
    bool ok = true;
#define KOV_PAINT_RESOLVE_FC(name, type) ok = ok && Resolve(fc, #name, out.name);
#define KOV_PAINT_RESOLVE_FT(name, type) ok = ok && Resolve(ft, #name, out.name);
    KOV_FONTCONFIG_FUNCTIONS(KOV_PAINT_RESOLVE_FC)
    KOV_FREETYPE_FUNCTIONS(KOV_PAINT_RESOLVE_FT)
#undef KOV_PAINT_RESOLVE_FC
#undef KOV_PAINT_RESOLVE_FT
    if (!ok || out.FcInit() == 0) return false;
    FtLibrary library = nullptr;
    if (out.FT_Init_FreeType(&library) != 0 || library == nullptr) return false;
    // fontconfig reads the languages (FC_LANG, LC_ALL, LC_CTYPE, LANG) and
    // FC_DEBUG on the first substitution, and keeps them.
    if (FcPattern* pattern = out.FcNameParse(reinterpret_cast<const unsigned char*>("sans-serif"))) {
        out.FcConfigSubstitute(nullptr, pattern, kFcMatchPattern);
        out.FcDefaultSubstitute(pattern);
        out.FcPatternDestroy(pattern);
    }
    out.library = library;
    out.faces = &g_faces;
    return true;
}

const FontApi* LoadFontApi() noexcept {
    static FontApi api;
    static const bool loaded = LoadFontApiFrom("libfontconfig.so.1", "libfreetype.so.6", api);
    return loaded ? &api : nullptr;
}

bool PrepareFonts() noexcept { return LoadFontApi() != nullptr; }

}  // namespace kov::paint
