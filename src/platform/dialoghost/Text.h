// SPDX-License-Identifier: MIT
// Owned wide text for the dialog host's windows and controls.
#pragma once

#include "platform/WinApi.h"

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace kov::dialoghost {

// Owns a zero-terminated copy of wide text, so windows and controls don't depend on the template's
// memory. data() is never null, even before the first Assign, and the unique_ptr makes the class
// movable but not copyable.
class Text {
public:
    // False (text unchanged) when the copy can't be allocated.
    bool Assign(const WCHAR* units, std::size_t length) noexcept {
        std::unique_ptr<WCHAR[]> copy(new (std::nothrow) WCHAR[length + 1]);
        if (!copy) return false;
        for (std::size_t i = 0; i < length; ++i) copy[i] = units[i];
        copy[length] = 0;
        // The old buffer goes only after the copy is complete, so `units` may point into this same
        // text.
        units_ = std::move(copy);
        length_ = length;
        return true;
    }
    std::size_t length() const noexcept { return length_; }
    const WCHAR* data() const noexcept { return units_ ? units_.get() : u""; }
    // `other` must be non-null and zero-terminated. The final test refuses a longer string that
    // merely starts with this text.
    bool Equals(const WCHAR* other) const noexcept {
        const WCHAR* mine = data();
        std::size_t i = 0;
        for (; i < length_; ++i) {
            if (other[i] != mine[i]) return false;
        }
        return other[i] == 0;
    }
    std::u16string ToString() const { return std::u16string(data(), length_); }

private:
    std::unique_ptr<WCHAR[]> units_;
    std::size_t length_ = 0;
};

inline bool SameAsciiNoCase(const Text& text, const char* ascii) noexcept {
    const WCHAR* units = text.data();
    std::size_t i = 0;
    for (; ascii[i] != 0; ++i) {
        // Needs no length check: at the text's terminator a zero meets a non-zero `b`, and the
        // loop returns.
        WCHAR a = units[i];
        WCHAR b = static_cast<WCHAR>(static_cast<unsigned char>(ascii[i]));
        if (a >= u'A' && a <= u'Z') a = static_cast<WCHAR>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = static_cast<WCHAR>(b - u'A' + u'a');
        if (a != b) return false;
    }
    // Refuses text that goes on after the match, such as "Statics" against "Static".
    return i == text.length();
}

}  // namespace kov::dialoghost
