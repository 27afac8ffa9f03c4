// SPDX-License-Identifier: MIT
#include "platform/dialoghost/TemplateReader.h"

#include "platform/dialoghost/DialogHost.h"
#include "platform/dialoghost/Window.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kov::dialoghost {

namespace {

// Reads 16-bit units from [start, start + kTemplateBytes) and fails rather
// than read past it.
class TemplateReader {
public:
    explicit TemplateReader(const unsigned char* start) noexcept : start_(start) {}

    bool Word(WORD& out) noexcept {
        // A failed read leaves at_ where it was, so the offset never passes the block's end.
        if (at_ + 2 > kTemplateBytes) return false;
        // Copied bytewise, so the read makes no alignment or aliasing demands on the template's
        // memory.
        std::memcpy(&out, start_ + at_, 2);
        at_ += 2;
        return true;
    }
    bool Dword(DWORD& out) noexcept {
        WORD low = 0, high = 0;
        if (!Word(low) || !Word(high)) return false;
        // The low word comes first in the block: units 0x0001 then 0xFFFF give 0xFFFF0001.
        out = static_cast<DWORD>(low) | static_cast<DWORD>(high) << 16;
        return true;
    }
    // Coordinates are signed, so the same 16 bits are reinterpreted: 0xFFF6 becomes -10.
    bool Short(short& out) noexcept {
        WORD value = 0;
        if (!Word(value)) return false;
        out = static_cast<short>(value);
        return true;
    }
    // A zero-terminated string that must end inside the block.
    bool String(const WCHAR*& units, std::size_t& length) noexcept {
        const std::size_t begin = at_;
        WORD unit = 0;
        do {
            if (!Word(unit)) return false;
        } while (unit != 0);
        // Points into the template itself, so callers copy the text with Assign. The cast needs an
        // even offset, which holds because every step moves by whole units and RunModal refuses a
        // template that isn't 4-byte aligned.
        units = reinterpret_cast<const WCHAR*>(start_ + begin);
        // The count leaves out the terminator: "OK" takes 6 bytes, and 6 / 2 - 1 is 2.
        length = (at_ - begin) / 2 - 1;
        return true;
    }
    // Menu, class or title: nothing (0), 0xFFFF and an ordinal, or a string.
    enum class Name { None, Ordinal, String };
    // Only the outputs that match `kind` are written; the others keep what an earlier call left
    // there, so callers must test `kind` before using them.
    bool NameOrOrdinal(Name& kind, WORD& ordinal, const WCHAR*& units, std::size_t& length) noexcept {
        WORD first = 0;
        if (!Word(first)) return false;
        if (first == 0) {
            kind = Name::None;
            return true;
        }
        if (first == 0xFFFF) {
            kind = Name::Ordinal;
            return Word(ordinal);
        }
        // The unit just read is the string's first character, so step back and let String read it
        // again.
        at_ -= 2;
        kind = Name::String;
        return String(units, length);
    }
    bool Skip(std::size_t bytes) noexcept {
        // Compared with what remains rather than by adding to at_, so a large size can't wrap
        // round. The remainder can't go negative, since at_ stops at kTemplateBytes, itself a
        // multiple of 4 that AlignTo4 can't round past.
        if (bytes > kTemplateBytes - at_) return false;
        at_ += bytes;
        return true;
    }
    // Items start on 4-byte boundaries; the template itself starts on one.
    void AlignTo4() noexcept { at_ = (at_ + 3) & ~static_cast<std::size_t>(3); }

private:
    const unsigned char* start_;
    std::size_t at_ = 0;
};

// The Win32 ordinals for the built-in control classes. Null for any other ordinal, which makes
// ReadItem refuse the whole template.
const char* PredefinedClass(WORD ordinal) noexcept {
    switch (ordinal) {
    case 0x0080: return "Button";
    case 0x0081: return "Edit";
    case 0x0082: return "Static";
    case 0x0083: return "ListBox";
    case 0x0084: return "ScrollBar";
    case 0x0085: return "ComboBox";
    default: return nullptr;
    }
}

bool AssignAscii(Text& text, const char* ascii) noexcept {
    WCHAR units[16];
    // Leaves the buffer's bound intact whatever name is passed; the longest name above,
    // "ScrollBar", has 9 characters.
    const std::size_t n = std::min<std::size_t>(std::strlen(ascii), 15);
    for (std::size_t i = 0; i < n; ++i) units[i] = static_cast<WCHAR>(static_cast<unsigned char>(ascii[i]));
    return text.Assign(units, n);
}

// Reads one control and leaves the reader just after its creation data, where the next call aligns
// and goes on. Fields must be read in exactly this order, as each one's place depends on the
// length of those before it.
bool ReadItem(TemplateReader& in, Control& control) noexcept {
    in.AlignTo4();
    short x = 0, y = 0, cx = 0, cy = 0;
    if (!in.Dword(control.style) || !in.Dword(control.extendedStyle) || !in.Short(x) || !in.Short(y) ||
        !in.Short(cx) || !in.Short(cy) || !in.Word(control.id))
        return false;
    control.x = x;
    control.y = y;
    control.cx = cx;
    control.cy = cy;

    TemplateReader::Name kind{};
    WORD ordinal = 0;
    const WCHAR* units = nullptr;
    std::size_t length = 0;
    if (!in.NameOrOrdinal(kind, ordinal, units, length)) return false;
    if (kind == TemplateReader::Name::Ordinal) {
        const char* name = PredefinedClass(ordinal);
        if (name == nullptr || !AssignAscii(control.className, name)) return false;
    } else if (kind == TemplateReader::Name::String && length > 0) {
        if (!control.className.Assign(units, length)) return false;
    } else {
        return false;  // no class: nothing could be created
    }
    // Ordinal classes were turned into names above, so both spellings meet here: 0x0082 and
    // "STATIC" each give ControlKind::Static. List boxes, scroll bars, combo boxes and unknown
    // names become Other rather than failing.
    control.kind = SameAsciiNoCase(control.className, "msctls_progress32") ? ControlKind::ProgressBar
                   : SameAsciiNoCase(control.className, "Static")            ? ControlKind::Static
                   : SameAsciiNoCase(control.className, "Edit")              ? ControlKind::Edit
                   : SameAsciiNoCase(control.className, "Button")            ? ControlKind::Button
                                                                             : ControlKind::Other;

    // A title that is a resource ordinal carries no text here.
    if (!in.NameOrOrdinal(kind, ordinal, units, length)) return false;
    if (kind == TemplateReader::Name::String && !control.text.Assign(units, length)) return false;

    // Creation data: its first unit is its size in bytes, that unit included.
    WORD size = 0;
    if (!in.Word(size)) return false;
    // The size unit is already consumed, so only the rest is skipped, rounded up to whole units:
    // size 6 skips 4 bytes, and so does 5. Sizes 0 to 2 have nothing more to skip.
    if (size > 2 && !in.Skip(static_cast<std::size_t>(size - 1) / 2 * 2)) return false;
    return true;
}

}  // namespace

// Fills the window in template order: header, names, optional font, then items. On false the
// window may be partly filled, and RunModal discards it. It takes no lock, because RunModal calls
// it before the window is registered.
bool ReadTemplate(const void* dialogTemplate, Window& window) noexcept {
    TemplateReader in(static_cast<const unsigned char*>(dialogTemplate));
    DWORD style = 0, extendedStyle = 0;
    WORD count = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    // The dialog's x and y are read only to move past them; the window keeps just its size.
    if (!in.Dword(style) || !in.Dword(extendedStyle) || !in.Word(count) || !in.Short(x) || !in.Short(y) ||
        !in.Short(cx) || !in.Short(cy))
        return false;
    if (style == 0xFFFF0001u) return false;  // the extended form (version 1, signature 0xFFFF): not read here
    window.style = style;
    window.cx = cx;
    window.cy = cy;

    TemplateReader::Name kind{};
    WORD ordinal = 0;
    const WCHAR* units = nullptr;
    std::size_t length = 0;
    // Menu and window class are parsed for their length alone; their values are overwritten by the
    // reads that follow.
    if (!in.NameOrOrdinal(kind, ordinal, units, length)) return false;  // menu
    if (!in.NameOrOrdinal(kind, ordinal, units, length)) return false;  // window class
    if (!in.String(units, length) || !window.caption.Assign(units, length)) return false;
    // The font fields exist only when this style bit is set. Reading them without it would consume
    // the first item's data.
    if ((style & DS_SETFONT) != 0) {
        if (!in.Word(window.pointSize) || !in.String(units, length) || !window.typeface.Assign(units, length))
            return false;
    }

    if (count > 0) {
        window.controls.reset(new (std::nothrow) Control[count]);
        if (!window.controls) return false;
    }
    // Set only once the array exists, so a non-zero count always has controls behind it.
    window.controlCount = count;
    for (std::size_t i = 0; i < count; ++i) {
        // A count larger than the items present fails when a read reaches the block's end or an
        // item doesn't parse.
        if (!ReadItem(in, window.controls[i])) return false;
    }
    return true;
}

}  // namespace kov::dialoghost
