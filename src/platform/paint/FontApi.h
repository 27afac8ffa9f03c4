// SPDX-License-Identifier: MIT
// The part of fontconfig and FreeType that the system face uses, loaded at
// run time so that the library has no link dependency on them. The records
// are the libraries' own layouts for LP64, as far as the face reads them,
// declared here because no font headers are needed to build.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kov::paint {

// ---- fontconfig ---------------------------------------------------------------------

struct FcPattern;
struct FcCharSet;
struct FcConfig;
using FcBool = int;

struct FcFontSet {
    int nfont;
    int sfont;
    FcPattern** fonts;
};

enum FcResult { kFcMatch = 0 };
enum FcMatchKind { kFcMatchPattern = 0 };
// FC_HINT_NONE .. FC_HINT_FULL
enum FcHintStyle { kFcHintNone = 0, kFcHintSlight = 1, kFcHintMedium = 2, kFcHintFull = 3 };

// ---- FreeType -----------------------------------------------------------------------

using FtError = int;
using FtPos = long;
struct FtLibraryRec;
using FtLibrary = FtLibraryRec*;

struct FtGeneric {
    void* data;
    void (*finalizer)(void*);
};

struct FtBBox {
    FtPos xMin, yMin, xMax, yMax;
};

struct FtBitmapSize {
    short height;
    short width;
    FtPos size;
    FtPos x_ppem;
    FtPos y_ppem;
};

struct FtBitmap {
    unsigned int rows;
    unsigned int width;
    int pitch;
    unsigned char* buffer;
    unsigned short num_grays;
    unsigned char pixel_mode;
    unsigned char palette_mode;
    void* palette;
};

struct FtGlyphMetrics {
    FtPos width, height;
    FtPos horiBearingX, horiBearingY, horiAdvance;
    FtPos vertBearingX, vertBearingY, vertAdvance;
};

struct FtVector {
    FtPos x, y;
};

struct FtFaceRec;

// Up to the bitmap's place; FreeType allocates the rest.
struct FtGlyphSlotRec {
    FtLibrary library;
    FtFaceRec* face;
    FtGlyphSlotRec* next;
    unsigned int glyph_index;
    FtGeneric generic;
    FtGlyphMetrics metrics;
    long linearHoriAdvance;
    long linearVertAdvance;
    FtVector advance;
    unsigned int format;
    FtBitmap bitmap;
    int bitmap_left;
    int bitmap_top;
};

struct FtSizeMetrics {
    unsigned short x_ppem, y_ppem;
    long x_scale, y_scale;
    FtPos ascender;
    FtPos descender;
    FtPos height;
    FtPos max_advance;
};

struct FtSizeRec {
    FtFaceRec* face;
    FtGeneric generic;
    FtSizeMetrics metrics;
};

// Up to the selected charmap; FreeType allocates the rest.
struct FtFaceRec {
    long num_faces;
    long face_index;
    long face_flags;
    long style_flags;
    long num_glyphs;
    char* family_name;
    char* style_name;
    int num_fixed_sizes;
    FtBitmapSize* available_sizes;
    int num_charmaps;
    void** charmaps;
    FtGeneric generic;
    FtBBox bbox;
    unsigned short units_per_EM;
    short ascender;
    short descender;
    short height;
    short max_advance_width;
    short max_advance_height;
    short underline_position;
    short underline_thickness;
    FtGlyphSlotRec* glyph;
    FtSizeRec* size;
    void* charmap;
};
using FtFace = FtFaceRec*;

inline constexpr long kFtFaceFlagScalable = 1L << 0;
inline constexpr std::int32_t kFtLoadNoHinting = 1 << 1;
inline constexpr std::int32_t kFtLoadNoBitmap = 1 << 3;
inline constexpr std::int32_t kFtLoadForceAutohint = 1 << 5;
inline constexpr std::int32_t kFtLoadTargetLight = 1 << 16;
inline constexpr std::int32_t kFtLoadTargetMono = 2 << 16;
enum FtRenderMode { kFtRenderNormal = 0, kFtRenderMono = 2 };
inline constexpr unsigned int kFtGlyphFormatBitmap = 0x62697473;  // 'bits'
enum FtPixelMode { kFtPixelMono = 1, kFtPixelGray = 2 };

#define KOV_FONTCONFIG_FUNCTIONS(X)                                                                  \
    X(FcInit, FcBool (*)())                                                                          \
    X(FcNameParse, FcPattern* (*)(const unsigned char*))                                             \
    X(FcConfigSubstitute, FcBool (*)(FcConfig*, FcPattern*, FcMatchKind))                            \
    X(FcDefaultSubstitute, void (*)(FcPattern*))                                                     \
    X(FcFontMatch, FcPattern* (*)(FcConfig*, FcPattern*, FcResult*))                                 \
    X(FcFontSort, FcFontSet* (*)(FcConfig*, FcPattern*, FcBool, FcCharSet**, FcResult*))             \
    X(FcFontRenderPrepare, FcPattern* (*)(FcConfig*, FcPattern*, FcPattern*))                        \
    X(FcFontSetDestroy, void (*)(FcFontSet*))                                                        \
    X(FcPatternDestroy, void (*)(FcPattern*))                                                        \
    X(FcPatternGetString, FcResult (*)(const FcPattern*, const char*, int, unsigned char**))         \
    X(FcPatternGetInteger, FcResult (*)(const FcPattern*, const char*, int, int*))                   \
    X(FcPatternGetBool, FcResult (*)(const FcPattern*, const char*, int, FcBool*))                   \
    X(FcPatternGetDouble, FcResult (*)(const FcPattern*, const char*, int, double*))                 \
    X(FcPatternGetCharSet, FcResult (*)(const FcPattern*, const char*, int, FcCharSet**))            \
    X(FcCharSetHasChar, FcBool (*)(const FcCharSet*, std::uint32_t))

#define KOV_FREETYPE_FUNCTIONS(X)                                                                    \
    X(FT_Init_FreeType, FtError (*)(FtLibrary*))                                                     \
    X(FT_New_Face, FtError (*)(FtLibrary, const char*, long, FtFace*))                               \
    X(FT_Done_Face, FtError (*)(FtFace))                                                             \
    X(FT_Set_Char_Size, FtError (*)(FtFace, long, long, unsigned int, unsigned int))                 \
    X(FT_Select_Size, FtError (*)(FtFace, int))                                                      \
    X(FT_Get_Char_Index, unsigned int (*)(FtFace, unsigned long))                                    \
    X(FT_Load_Glyph, FtError (*)(FtFace, unsigned int, std::int32_t))                                \
    X(FT_Render_Glyph, FtError (*)(FtGlyphSlotRec*, FtRenderMode))

template <class F>
using FontFunction = F;
#define KOV_PAINT_MEMBER(name, type) FontFunction<type> name = nullptr;

struct FontApi {
    KOV_FONTCONFIG_FUNCTIONS(KOV_PAINT_MEMBER)
    KOV_FREETYPE_FUNCTIONS(KOV_PAINT_MEMBER)

    // One FreeType instance for the process's faces, made on the thread that
    // loads the libraries. FreeType wants opening and closing faces of one
    // instance serialised; each face is then used by one thread at a time.
    FtLibrary library = nullptr;
    pthread_mutex_t* faces = nullptr;
};

#undef KOV_PAINT_MEMBER

// Loads both libraries from these files and initialises them, which reads
// the environment (fontconfig's configuration, FREETYPE_PROPERTIES); false
// when either or one of its functions can't be had, or either refuses to
// start. What was loaded stays loaded.
bool LoadFontApiFrom(const char* fontconfig, const char* freetype, FontApi& out) noexcept;

// The process's, loaded and initialised on the first call and kept; null
// without them. The first call also settles what fontconfig reads from the
// environment for a match (the languages), so that later faces read none.
const FontApi* LoadFontApi() noexcept;

class TextFace;
// The system face through these libraries (paint/SystemFace.cpp); null
// without them. OpenSystemFace is this with the process's.
std::unique_ptr<TextFace> OpenFace(const FontApi* api, int pixelSize, const char32_t* text, std::size_t n) noexcept;

}  // namespace kov::paint
