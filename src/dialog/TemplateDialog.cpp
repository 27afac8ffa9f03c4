// SPDX-License-Identifier: MIT
#include "dialog/TemplateDialog.h"

#include "handler/ProgressHandler.h"

#include <bit>

namespace kov {

static_assert(std::endian::native == std::endian::little, "templates are written in little-endian units");

namespace {

constexpr std::size_t kFixedPart = 18;  // header and item before their strings

constexpr WideChar kDefaultTypeface[] = KOV_TEXT("Ms Shell Dlg 2");
constexpr std::uint16_t kDefaultPointSize = 8;

}  // namespace

TemplateDialog::TemplateDialog(TemplateCalls& templates) noexcept : templates_(templates) {
    block_ = templates_.AllocateBlock(kCapacity);
    if (block_ != nullptr) {
        start_ = static_cast<std::uint16_t*>(templates_.LockBlock(block_));
        cursor_ = start_;
    }
}

TemplateDialog::~TemplateDialog() {
    if (block_ != nullptr) {
        templates_.ReleaseBlock(block_);
        block_ = nullptr;
    }
    cursor_ = nullptr;
    start_ = nullptr;
}

bool TemplateDialog::SkipTo(std::size_t byte) noexcept {
    if (cursor_ == nullptr || byte > capacity_ || byte % 2 != 0) return false;
    std::uint16_t* to = start_ + byte / 2;
    if (to < cursor_) return false;
    cursor_ = to;
    return true;
}

namespace {

// Writes into [cursor, end): every write checks the room left first.
class UnitWriter {
public:
    UnitWriter(std::uint16_t*& cursor, const std::uint16_t* start, std::size_t capacity)
        : cursor_(cursor), end_(reinterpret_cast<const unsigned char*>(start) + capacity) {}

    std::size_t BytesLeft() const {
        const auto* at = reinterpret_cast<const unsigned char*>(cursor_);
        return at < end_ ? static_cast<std::size_t>(end_ - at) : 0;
    }

    void Unit(std::uint16_t value) {
        if (BytesLeft() < 2) return;  // a single unit that doesn't fit is left out
        *cursor_++ = value;
    }

    // Only after a check for the fixed part.
    void Fixed16(std::uint16_t value) { *cursor_++ = value; }
    void Fixed32(std::uint32_t value) {
        Fixed16(static_cast<std::uint16_t>(value & 0xFFFF));
        Fixed16(static_cast<std::uint16_t>(value >> 16));
    }
    void Skip(std::size_t units) { cursor_ += units; }

    // The string and its zero, or false (nothing written) when they don't fit.
    // Reads no further than the room left, so a string longer than the
    // block is never scanned to its end.
    bool String(const WideChar* text) {
        const std::size_t room = BytesLeft() / 2;
        std::size_t n = 0;
        while (n < room && text[n] != 0) ++n;
        if (n >= room) return false;
        for (std::size_t i = 0; i < n; ++i) cursor_[i] = static_cast<std::uint16_t>(text[i]);
        cursor_[n] = 0;
        cursor_ += n + 1;
        return true;
    }

    // An item starts on a 4-byte boundary.
    void AlignTo4() {
        auto address = reinterpret_cast<std::uintptr_t>(cursor_);
        if (address % 4 != 0) cursor_ = reinterpret_cast<std::uint16_t*>(address + (4 - address % 4));
    }

private:
    std::uint16_t*& cursor_;
    const unsigned char* end_;
};

// An item's class or text that can go in as a string: the dialog manager
// reads a first unit of 0xFFFF as the mark of a resource ordinal.
bool ItemString(const WideChar* text) { return text != nullptr && static_cast<std::uint16_t>(text[0]) != 0xFFFF; }

}  // namespace

std::uint16_t* TemplateDialog::AddDialogHeader(const WideChar* caption, std::uint32_t style, std::int16_t x,
                                               std::int16_t y, std::int16_t cx, std::int16_t cy,
                                               std::uint16_t pointSize, const WideChar* typeface,
                                               std::uint16_t itemCount) noexcept {
    if (cursor_ == nullptr) return nullptr;
    UnitWriter out(cursor_, start_, capacity_);
    if (out.BytesLeft() < kFixedPart) return nullptr;
    out.Fixed32(style);
    out.Skip(2);  // extended style: left zero
    out.Fixed16(itemCount);
    out.Fixed16(static_cast<std::uint16_t>(x));
    out.Fixed16(static_cast<std::uint16_t>(y));
    out.Fixed16(static_cast<std::uint16_t>(cx));
    out.Fixed16(static_cast<std::uint16_t>(cy));
    out.Unit(0);  // no menu
    out.Unit(0);  // the standard dialog class
    if (caption == nullptr) {
        out.Unit(0);
    } else if (!out.String(caption)) {
        return nullptr;
    }
    if (typeface == nullptr || typeface[0] == 0) {
        typeface = kDefaultTypeface;
        pointSize = kDefaultPointSize;
    }
    out.Unit(pointSize);
    if (!out.String(typeface)) out.Unit(0);
    return cursor_;
}

std::uint16_t* TemplateDialog::AddDialogItem(std::uint32_t extendedStyle, const WideChar* className,
                                             const WideChar* text, std::uint32_t style, std::int16_t x,
                                             std::int16_t y, std::int16_t cx, std::int16_t cy,
                                             std::uint16_t id) noexcept {
    if (cursor_ == nullptr) return nullptr;
    UnitWriter out(cursor_, start_, capacity_);
    out.AlignTo4();
    if (out.BytesLeft() < kFixedPart) return nullptr;
    out.Fixed32(style);
    out.Fixed32(extendedStyle);
    out.Fixed16(static_cast<std::uint16_t>(x));
    out.Fixed16(static_cast<std::uint16_t>(y));
    out.Fixed16(static_cast<std::uint16_t>(cx));
    out.Fixed16(static_cast<std::uint16_t>(cy));
    out.Fixed16(id);
    if (!ItemString(className) || !out.String(className)) out.Unit(0);
    if (!ItemString(text) || !out.String(text)) out.Unit(0);
    // Without its last unit the item would send the dialog manager past the block.
    if (out.BytesLeft() < 2) return nullptr;
    out.Unit(0);  // no creation data
    return cursor_;
}

}  // namespace kov
