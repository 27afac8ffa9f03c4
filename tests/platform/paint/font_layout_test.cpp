// SPDX-License-Identifier: MIT
// The records and values the library declares for fontconfig and FreeType,
// against the libraries' own headers: a compile-time check.
#include "platform/paint/FontApi.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <string_view>

namespace paint = kov::paint;

#define KOV_SAME_FIELD(ours, theirs, field) \
    static_assert(offsetof(paint::ours, field) == offsetof(::theirs, field), #ours "." #field)

static_assert(sizeof(paint::FcFontSet) == sizeof(::FcFontSet));
KOV_SAME_FIELD(FcFontSet, FcFontSet, nfont);
KOV_SAME_FIELD(FcFontSet, FcFontSet, fonts);

static_assert(sizeof(paint::FtBitmap) == sizeof(::FT_Bitmap));
KOV_SAME_FIELD(FtBitmap, FT_Bitmap, rows);
KOV_SAME_FIELD(FtBitmap, FT_Bitmap, width);
KOV_SAME_FIELD(FtBitmap, FT_Bitmap, pitch);
KOV_SAME_FIELD(FtBitmap, FT_Bitmap, buffer);
KOV_SAME_FIELD(FtBitmap, FT_Bitmap, num_grays);
KOV_SAME_FIELD(FtBitmap, FT_Bitmap, pixel_mode);
static_assert(sizeof(paint::FtBitmapSize) == sizeof(::FT_Bitmap_Size));
KOV_SAME_FIELD(FtBitmapSize, FT_Bitmap_Size, y_ppem);
static_assert(sizeof(paint::FtSizeMetrics) == sizeof(::FT_Size_Metrics));
KOV_SAME_FIELD(FtSizeMetrics, FT_Size_Metrics, ascender);
KOV_SAME_FIELD(FtSizeMetrics, FT_Size_Metrics, descender);
KOV_SAME_FIELD(FtSizeRec, FT_SizeRec, metrics);
KOV_SAME_FIELD(FtGlyphSlotRec, FT_GlyphSlotRec, advance);
KOV_SAME_FIELD(FtGlyphSlotRec, FT_GlyphSlotRec, format);
KOV_SAME_FIELD(FtGlyphSlotRec, FT_GlyphSlotRec, bitmap);
KOV_SAME_FIELD(FtGlyphSlotRec, FT_GlyphSlotRec, bitmap_left);
KOV_SAME_FIELD(FtGlyphSlotRec, FT_GlyphSlotRec, bitmap_top);
KOV_SAME_FIELD(FtFaceRec, FT_FaceRec, face_flags);
KOV_SAME_FIELD(FtFaceRec, FT_FaceRec, num_fixed_sizes);
KOV_SAME_FIELD(FtFaceRec, FT_FaceRec, available_sizes);
KOV_SAME_FIELD(FtFaceRec, FT_FaceRec, glyph);
KOV_SAME_FIELD(FtFaceRec, FT_FaceRec, size);
KOV_SAME_FIELD(FtFaceRec, FT_FaceRec, charmap);

static_assert(paint::kFtFaceFlagScalable == FT_FACE_FLAG_SCALABLE);
static_assert(paint::kFtLoadNoHinting == FT_LOAD_NO_HINTING && paint::kFtLoadNoBitmap == FT_LOAD_NO_BITMAP &&
              paint::kFtLoadForceAutohint == FT_LOAD_FORCE_AUTOHINT);
static_assert(paint::kFtLoadTargetLight == FT_LOAD_TARGET_LIGHT && paint::kFtLoadTargetMono == FT_LOAD_TARGET_MONO);
static_assert(int{paint::kFtRenderNormal} == FT_RENDER_MODE_NORMAL && int{paint::kFtRenderMono} == FT_RENDER_MODE_MONO);
static_assert(paint::kFtGlyphFormatBitmap == FT_GLYPH_FORMAT_BITMAP);
static_assert(int{paint::kFtPixelMono} == FT_PIXEL_MODE_MONO && int{paint::kFtPixelGray} == FT_PIXEL_MODE_GRAY);
static_assert(int{paint::kFcMatch} == FcResultMatch && int{paint::kFcMatchPattern} == FcMatchPattern);
static_assert(paint::kFcHintNone == FC_HINT_NONE && paint::kFcHintSlight == FC_HINT_SLIGHT &&
              paint::kFcHintMedium == FC_HINT_MEDIUM && paint::kFcHintFull == FC_HINT_FULL);
// The names the face asks fontconfig's patterns for.
static_assert(std::string_view(FC_FILE) == "file" && std::string_view(FC_INDEX) == "index" &&
              std::string_view(FC_PIXEL_SIZE) == "pixelsize" && std::string_view(FC_CHARSET) == "charset");
static_assert(std::string_view(FC_ANTIALIAS) == "antialias" && std::string_view(FC_HINTING) == "hinting" &&
              std::string_view(FC_HINT_STYLE) == "hintstyle" && std::string_view(FC_AUTOHINT) == "autohint" &&
              std::string_view(FC_EMBEDDED_BITMAP) == "embeddedbitmap" && std::string_view(FC_FAMILY) == "family");
