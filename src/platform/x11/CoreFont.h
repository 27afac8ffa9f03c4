// SPDX-License-Identifier: MIT
// The window's text in one of the X server's own fonts, for a machine
// without FreeType or fontconfig: chosen by its glyphs, whatever its name
// says, measured as Xlib measures it, and drawn by the server.
#pragma once

#include "platform/linux/StreamSocket.h"
#include "platform/x11/XConnection.h"

#include <cstddef>

namespace kov::x11 {

// A font's glyph table, as QueryFont describes it.
struct FontTable {
    const QueryFontReply* info = nullptr;
    const CharInfo* chars = nullptr;  // null: every glyph in range has the bounds' metrics
    std::size_t charCount = 0;
};

// The table of a reply whose counts fit its length; false for one that lies.
bool ReadFontTable(const XcbReply<QueryFontReply>& reply, FontTable& out) noexcept;
// Whether the font has a glyph for the code point (X marks a missing one
// with all-zero metrics).
bool HasGlyph(const FontTable& font, char32_t c) noexcept;
// The width Xlib's XTextWidth16 gives: missing glyphs take the default
// character's width, or none.
int TextWidth(const FontTable& font, const char32_t* text, std::size_t n) noexcept;

class CoreFont {
public:
    CoreFont() noexcept = default;
    ~CoreFont();
    CoreFont(const CoreFont&) = delete;
    CoreFont& operator=(const CoreFont&) = delete;

    // A face of this many pixels that draws the letters, digits and signs
    // every window shows, and `text` if any such face can: sans-serif faces
    // first, then faces known to cover Latin, then any of the size, then the
    // server's "fixed". False when none draws them, or the server doesn't
    // answer a round trip within the bound.
    bool Open(Connection& connection, int pixelSize, const char32_t* text, std::size_t n,
              const WaitBound& bound) noexcept;

    XId Id() const noexcept { return id_; }
    int Ascent() const noexcept { return table_.info != nullptr ? table_.info->font_ascent : 0; }
    int Descent() const noexcept { return table_.info != nullptr ? table_.info->font_descent : 0; }
    int Width(const char32_t* text, std::size_t n) const noexcept { return TextWidth(table_, text, n); }

    // Draws with its baseline at y through `gc`, which has this font, its
    // colour and the clip already.
    void Draw(XId drawable, XId gc, int x, int y, const char32_t* text, std::size_t n) const noexcept;

private:
    Connection* connection_ = nullptr;
    XId id_ = 0;
    XcbReply<QueryFontReply> info_;
    FontTable table_;
};

}  // namespace kov::x11
