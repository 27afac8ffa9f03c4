// SPDX-License-Identifier: MIT
// The desktop's sans-serif face: fontconfig chooses it as Xft would, and
// FreeType loads and renders its glyphs with the settings fontconfig gives.
#include "platform/paint/FontApi.h"
#include "platform/paint/Painter.h"
#include "platform/paint/TextFace.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace kov::paint {

namespace {

// Ten times the template's 8 points at the most dots per inch a desktop may
// name; beyond it a glyph's bitmap is no longer a few kilobytes.
constexpr int kMostPixels = 512;
// A glyph's coverage beyond this many bytes is not drawn.
constexpr long long kMostGlyphBytes = 4LL << 20;
// Glyphs kept beside the first 256 code points; one beyond is rendered anew.
constexpr std::size_t kMostKept = 4096;

bool Drawn(char32_t c) noexcept { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

struct PatternDeleter {
    const FontApi* api;
    void operator()(FcPattern* p) const noexcept { api->FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct FontSetDeleter {
    const FontApi* api;
    void operator()(FcFontSet* s) const noexcept { api->FcFontSetDestroy(s); }
};
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

// fontconfig's own record of the face's code points, which its cache holds:
// no file is opened to ask it.
bool Claims(const FontApi& api, const FcPattern* pattern, const char32_t* text, std::size_t n) noexcept {
    FcCharSet* set = nullptr;
    if (api.FcPatternGetCharSet(pattern, "charset", 0, &set) != kFcMatch || set == nullptr) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (Drawn(text[i]) && api.FcCharSetHasChar(set, static_cast<std::uint32_t>(text[i])) == 0) return false;
    }
    return true;
}

bool Flag(const FontApi& api, const FcPattern* pattern, const char* name, bool otherwise) noexcept {
    FcBool value = 0;
    return api.FcPatternGetBool(pattern, name, 0, &value) == kFcMatch ? value != 0 : otherwise;
}

// One glyph: whether the face has it, and once drawn or measured its
// advance and its coverage, rows of `width` bytes.
struct Glyph {
    char32_t code = 0;
    bool known = false;   // code and has
    bool loaded = false;  // the rest
    bool has = false;
    int advance = 0;
    int left = 0, top = 0, width = 0, height = 0;
    std::unique_ptr<unsigned char[]> coverage;
};

class FreeTypeFace final : public TextFace {
public:
    FreeTypeFace(const FontApi& api, FtFace face) noexcept : api_(api), face_(face) {}
    ~FreeTypeFace() override {
        pthread_mutex_lock(api_.faces);
        api_.FT_Done_Face(face_);
        pthread_mutex_unlock(api_.faces);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    // The size and the way its glyphs are loaded, from the matched pattern;
    // false when FreeType can't set the size or the face lacks what every
    // window draws (fontconfig's cache may be older than the file).
    bool Set(const FcPattern& pattern, int pixelSize) noexcept;

    int Ascent() const noexcept override { return ascent_; }
    int Descent() const noexcept override { return descent_; }
    int Advance(char32_t c) const noexcept override { return Find(c, true).advance; }
    bool Has(char32_t c) const noexcept override { return Find(c, false).has; }
    bool Render(char32_t c, GlyphImage& out) const noexcept override;

private:
    // With `load`, also loaded and rendered.
    const Glyph& Find(char32_t c, bool load) const noexcept;
    Glyph& Place(char32_t c) const noexcept;
    void Load(Glyph& glyph) const noexcept;

    const FontApi& api_;
    FtFace face_;
    std::int32_t loadFlags_ = 0;
    FtRenderMode renderMode_ = kFtRenderNormal;
    int ascent_ = 0;
    int descent_ = 0;

    // The first 256 code points by index; the others in an open table.
    mutable Glyph latin_[256];
    mutable std::unique_ptr<Glyph[]> kept_;
    mutable std::size_t keptCapacity_ = 0;
    mutable std::size_t keptCount_ = 0;
    mutable Glyph scratch_;
};

bool FreeTypeFace::Set(const FcPattern& pattern, int pixelSize) noexcept {
    double size = pixelSize;
    api_.FcPatternGetDouble(&pattern, "pixelsize", 0, &size);
    if (!(size >= 1 && size <= kMostPixels)) size = pixelSize;
    bool antialias = Flag(api_, &pattern, "antialias", true);
    if ((face_->face_flags & kFtFaceFlagScalable) != 0) {
        const auto units = static_cast<long>(size * 64);
        if (api_.FT_Set_Char_Size(face_, units, units, 0, 0) != 0) return false;
    } else {
        // A face of bitmaps only: its strike nearest the size, drawn as it is.
        if (face_->num_fixed_sizes <= 0 || face_->available_sizes == nullptr) return false;
        const auto want = static_cast<long>(size * 64);
        int best = 0;
        for (int i = 1; i < face_->num_fixed_sizes; ++i) {
            const long d = face_->available_sizes[i].y_ppem - want;
            const long b = face_->available_sizes[best].y_ppem - want;
            if ((d < 0 ? -d : d) < (b < 0 ? -b : b)) best = i;
        }
        if (api_.FT_Select_Size(face_, best) != 0) return false;
        antialias = false;
    }
    if (face_->size == nullptr) return false;

    // Xft's reading of the same settings, in greyscale.
    int hintStyle = kFcHintFull;
    api_.FcPatternGetInteger(&pattern, "hintstyle", 0, &hintStyle);
    if (!Flag(api_, &pattern, "embeddedbitmap", false) && antialias) loadFlags_ |= kFtLoadNoBitmap;
    if (!Flag(api_, &pattern, "hinting", true) || hintStyle == kFcHintNone) loadFlags_ |= kFtLoadNoHinting;
    if (!antialias) {
        loadFlags_ |= kFtLoadTargetMono;
    } else if (hintStyle > kFcHintNone && hintStyle < kFcHintFull) {
        loadFlags_ |= kFtLoadTargetLight;
    }
    if (Flag(api_, &pattern, "autohint", false)) loadFlags_ |= kFtLoadForceAutohint;
    renderMode_ = antialias ? kFtRenderNormal : kFtRenderMono;

    ascent_ = static_cast<int>(face_->size->metrics.ascender >> 6);
    descent_ = static_cast<int>(-(face_->size->metrics.descender >> 6));
    if (ascent_ <= 0 || descent_ < 0 || ascent_ > 4 * kMostPixels || descent_ > 4 * kMostPixels) return false;
    for (std::size_t i = 0; i < kAlwaysDrawnLength; ++i) {
        if (!Has(kAlwaysDrawn[i])) return false;
    }
    return true;
}

const Glyph& FreeTypeFace::Find(char32_t c, bool load) const noexcept {
    Glyph& g = Place(c);
    if (!g.known) {
        g.code = c;
        g.known = true;
        g.has = api_.FT_Get_Char_Index(face_, c) != 0;
    }
    if (load && !g.loaded) Load(g);
    return g;
}

// The glyph's place: by index for the first 256 code points, else in an
// open table, else (when that is full) the one scratch place.
Glyph& FreeTypeFace::Place(char32_t c) const noexcept {
    if (c < 256) return latin_[c];
    // Linear probing in a power-of-two table, grown at half full.
    if (keptCount_ * 2 >= keptCapacity_ && keptCapacity_ < 2 * kMostKept) {
        const std::size_t capacity = keptCapacity_ == 0 ? 64 : keptCapacity_ * 2;
        std::unique_ptr<Glyph[]> grown(new (std::nothrow) Glyph[capacity]);
        if (grown) {
            for (std::size_t i = 0; i < keptCapacity_; ++i) {
                Glyph& from = kept_[i];
                if (!from.known) continue;
                std::size_t at = (from.code * 2654435761u) & (capacity - 1);
                while (grown[at].known) at = (at + 1) & (capacity - 1);
                grown[at] = std::move(from);
            }
            kept_ = std::move(grown);
            keptCapacity_ = capacity;
        }
    }
    if (keptCapacity_ > 0) {
        std::size_t at = (c * 2654435761u) & (keptCapacity_ - 1);
        while (kept_[at].known && kept_[at].code != c) at = (at + 1) & (keptCapacity_ - 1);
        Glyph& g = kept_[at];
        if (g.known) return g;
        // At most half full, so that every probe meets an empty place.
        if (keptCount_ < kMostKept && keptCount_ * 2 < keptCapacity_) {
            ++keptCount_;
            return g;
        }
    }
    if (scratch_.code != c) scratch_ = Glyph{};
    return scratch_;
}

// Loaded and rendered at once: the layout measures the letters that the
// window then draws.
void FreeTypeFace::Load(Glyph& g) const noexcept {
    g.loaded = true;
    const unsigned int index = api_.FT_Get_Char_Index(face_, g.code);
    // A code point the face lacks advances as its missing glyph, as Xft
    // measures it, and draws nothing.
    if (api_.FT_Load_Glyph(face_, index, loadFlags_) != 0) return;
    FtGlyphSlotRec* slot = face_->glyph;
    if (slot == nullptr) return;
    const long advance = (slot->advance.x + 32) >> 6;
    g.advance = advance > -0x10000 && advance < 0x10000 ? static_cast<int>(advance) : 0;
    if (!g.has || !Drawn(g.code)) return;
    if (slot->format != kFtGlyphFormatBitmap && api_.FT_Render_Glyph(slot, renderMode_) != 0) return;
    const FtBitmap& bitmap = slot->bitmap;
    const bool mono = bitmap.pixel_mode == kFtPixelMono;
    if ((!mono && bitmap.pixel_mode != kFtPixelGray) || bitmap.buffer == nullptr) return;
    const long long bytes = static_cast<long long>(bitmap.width) * bitmap.rows;
    if (bytes == 0 || bytes > kMostGlyphBytes) return;
    const long long rowBytes = mono ? (bitmap.width + 7) / 8 : bitmap.width;
    const long long pitch = bitmap.pitch;
    if ((pitch < 0 ? -pitch : pitch) < rowBytes) return;
    std::unique_ptr<unsigned char[]> coverage(new (std::nothrow) unsigned char[static_cast<std::size_t>(bytes)]);
    if (!coverage) return;
    // A negative pitch runs from the bottom row up.
    const unsigned char* top = pitch >= 0 ? bitmap.buffer : bitmap.buffer - pitch * (bitmap.rows - 1);
    for (unsigned int y = 0; y < bitmap.rows; ++y) {
        const unsigned char* row = top + pitch * y;
        unsigned char* to = coverage.get() + static_cast<std::size_t>(y) * bitmap.width;
        if (mono) {
            for (unsigned int x = 0; x < bitmap.width; ++x) to[x] = static_cast<unsigned char>((row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0);
        } else if (bitmap.num_grays == 256) {
            std::memcpy(to, row, bitmap.width);
        } else {
            const unsigned most = bitmap.num_grays > 1 ? bitmap.num_grays - 1u : 1u;
            for (unsigned int x = 0; x < bitmap.width; ++x) {
                const unsigned v = row[x] < most ? row[x] : most;
                to[x] = static_cast<unsigned char>((v * 255 + most / 2) / most);
            }
        }
    }
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bitmap.width);
    g.height = static_cast<int>(bitmap.rows);
    g.coverage = std::move(coverage);
}

bool FreeTypeFace::Render(char32_t c, GlyphImage& out) const noexcept {
    const Glyph& g = Find(c, true);
    if (!g.coverage) return false;
    out = {g.left, g.top, g.width, g.height, g.width, g.coverage.get()};
    return true;
}

// The face of the pattern, which fontconfig has prepared for rendering.
std::unique_ptr<TextFace> OpenPattern(const FontApi& api, const FcPattern& pattern, int pixelSize) noexcept {
    unsigned char* file = nullptr;
    if (api.FcPatternGetString(&pattern, "file", 0, &file) != kFcMatch || file == nullptr) return nullptr;
    int index = 0;
    api.FcPatternGetInteger(&pattern, "index", 0, &index);
    FtFace face = nullptr;
    pthread_mutex_lock(api.faces);
    const FtError error = api.FT_New_Face(api.library, reinterpret_cast<const char*>(file), index, &face);
    pthread_mutex_unlock(api.faces);
    if (error != 0 || face == nullptr) return nullptr;
    std::unique_ptr<FreeTypeFace> opened(new (std::nothrow) FreeTypeFace(api, face));
    if (!opened) {
        pthread_mutex_lock(api.faces);
        api.FT_Done_Face(face);
        pthread_mutex_unlock(api.faces);
        return nullptr;
    }
    if (!opened->Set(pattern, pixelSize)) return nullptr;
    return opened;
}

}  // namespace

std::unique_ptr<TextFace> OpenFace(const FontApi* api, int pixelSize, const char32_t* text, std::size_t n) noexcept {
    if (api == nullptr || pixelSize <= 0 || pixelSize > kMostPixels || (text == nullptr && n != 0)) return nullptr;
    char name[48];
    std::snprintf(name, sizeof name, "sans-serif:pixelsize=%d", pixelSize);
    const Pattern request(api->FcNameParse(reinterpret_cast<const unsigned char*>(name)), PatternDeleter{api});
    if (!request) return nullptr;
    api->FcConfigSubstitute(nullptr, request.get(), kFcMatchPattern);
    api->FcDefaultSubstitute(request.get());

    // fontconfig's first answer, as Xft takes it, when it draws everything.
    FcResult result = kFcMatch;
    const Pattern best(api->FcFontMatch(nullptr, request.get(), &result), PatternDeleter{api});
    const bool bestDrawsAlways = best && Claims(*api, best.get(), kAlwaysDrawn, kAlwaysDrawnLength);
    if (bestDrawsAlways && Claims(*api, best.get(), text, n)) {
        if (auto face = OpenPattern(*api, *best, pixelSize)) return face;
    }
    // Else the first in fontconfig's order that draws everything; else the
    // first that draws what every window shows. The best answer may lack
    // Latin altogether.
    const FontSet sorted(api->FcFontSort(nullptr, request.get(), 0, nullptr, &result), FontSetDeleter{api});
    for (int pass = 0; pass < 2; ++pass) {
        const bool all = pass == 0;
        if (!all && bestDrawsAlways) {
            if (auto face = OpenPattern(*api, *best, pixelSize)) return face;
        }
        for (int i = 0; sorted && sorted->fonts != nullptr && i < sorted->nfont; ++i) {
            const FcPattern* font = sorted->fonts[i];
            if (font == nullptr || !Claims(*api, font, kAlwaysDrawn, kAlwaysDrawnLength)) continue;
            if (all && !Claims(*api, font, text, n)) continue;
            const Pattern prepared(api->FcFontRenderPrepare(nullptr, request.get(), sorted->fonts[i]),
                                   PatternDeleter{api});
            if (!prepared) continue;
            if (auto face = OpenPattern(*api, *prepared, pixelSize)) return face;
        }
    }
    return nullptr;
}

std::unique_ptr<TextFace> OpenSystemFace(int pixelSize, const char32_t* text, std::size_t n) noexcept {
    return OpenFace(LoadFontApi(), pixelSize, text, n);
}

}  // namespace kov::paint
