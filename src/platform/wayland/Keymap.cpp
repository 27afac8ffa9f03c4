// SPDX-License-Identifier: MIT
#include "platform/wayland/Keymap.h"

#include <string_view>

namespace kov::wayland {

namespace {

using std::string_view;

constexpr std::uint32_t kEvdevEscape = 1, kEvdevEnter = 28, kEvdevPadEnter = 96;
// XKB numbers a key 8 higher than evdev does: Enter is 28 there and 36 in a keymap.
constexpr std::uint32_t kXkbOffset = 8;
constexpr std::uint32_t kMostXkbCode = 0xFFFF + kXkbOffset;  // far past any keyboard's
constexpr int kMostNames = 64;  // keys of interest and their aliases

bool Space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The section `name { ... }` (its inside), by brace depth.
string_view Section(string_view text, string_view name) noexcept {
    const std::size_t at = text.find(name);
    if (at == string_view::npos) return {};
    const std::size_t open = text.find('{', at);
    if (open == string_view::npos) return {};
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        // Keys have braces of their own: in `{ key <A> { }; }` the depth goes 1, 2, 1, 0, and the
        // section ends at the 0.
        if (text[i] == '}' && --depth == 0) return text.substr(open + 1, i - open - 1);
    }
    // A section cut off before its closing brace still gives what there is of it.
    return text.substr(open + 1);
}

// The first symbol of a key's block: `[ Return ]`, or `symbols[Group1]= [ Return, ... ]`.
string_view FirstSymbol(string_view block) noexcept {
    std::size_t from = block.find("symbols[");
    // In `symbols[Group1]= [ Return ]` the first bracket belongs to the group, so the search
    // starts at the `=`. Without a `=` the start is npos, and a search from there finds nothing.
    from = from == string_view::npos ? block.find('[') : block.find('[', block.find('=', from));
    if (from == string_view::npos) return {};
    std::size_t i = from + 1;
    while (i < block.size() && Space(block[i])) ++i;
    std::size_t end = i;
    while (end < block.size() && !Space(block[end]) && block[end] != ',' && block[end] != ']') ++end;
    // For `[ Return, Linefeed ]` i is 2 and end is 8, which gives `Return`. Where nothing follows
    // the bracket, i is at most the block's size, which substr accepts, and the symbol is empty.
    return block.substr(i, end - i);
}

// The names are views into the keymap text, so they are good only as long as that text is.
struct Names {
    string_view enter[kMostNames], escape[kMostNames];
    int enters = 0, escapes = 0;
};

// Every `key <NAME> { ... };` of the symbols section whose first symbol counts.
void KeysOfSymbols(string_view symbols, Names& names) noexcept {
    for (std::size_t at = symbols.find("key"); at != string_view::npos; at = symbols.find("key", at + 3)) {
        const std::size_t lt = symbols.find('<', at), gt = symbols.find('>', at);
        const std::size_t open = symbols.find('{', at);
        // The name must close before the block opens, as in `key <RTRN> { [ Return ] }`. Otherwise
        // this `key` is passed over and the search goes on three characters later.
        if (lt == string_view::npos || gt == string_view::npos || open == string_view::npos || gt > open || lt > gt) {
            continue;
        }
        const std::size_t close = symbols.find('}', open);
        // With no closing brace from here on, no later key can be complete either.
        if (close == string_view::npos) return;
        const string_view name = symbols.substr(lt + 1, gt - lt - 1);
        const string_view symbol = FirstSymbol(symbols.substr(open + 1, close - open - 1));
        // Names beyond kMostNames are dropped, so a text of any length stays within the arrays.
        if ((symbol == "Return" || symbol == "KP_Enter") && names.enters < kMostNames) {
            names.enter[names.enters++] = name;
        } else if (symbol == "Escape" && names.escapes < kMostNames) {
            names.escape[names.escapes++] = name;
        }
        // Goes on behind the block, so the word `key` inside it isn't taken for another key.
        at = close;
    }
}

bool Listed(const string_view* list, int n, string_view name) noexcept {
    for (int i = 0; i < n; ++i) {
        if (list[i] == name) return true;
    }
    return false;
}

// Two names can lead to the same code, which is kept once; when the array is full, further codes
// are dropped.
void Add(std::uint32_t* codes, int& n, std::uint32_t code) noexcept {
    for (int i = 0; i < n; ++i) {
        if (codes[i] == code) return;
    }
    if (n < DialogKeys::kMost) codes[n++] = code;
}

}  // namespace

DialogKeys DialogKeys::Evdev() noexcept {
    DialogKeys k;
    k.enter[0] = kEvdevEnter;
    k.enter[1] = kEvdevPadEnter;
    k.enters = 2;
    k.escape[0] = kEvdevEscape;
    k.escapes = 1;
    return k;
}

bool DialogKeys::IsEnter(std::uint32_t key) const noexcept {
    for (int i = 0; i < enters; ++i) {
        if (enter[i] == key) return true;
    }
    return false;
}

bool DialogKeys::IsEscape(std::uint32_t key) const noexcept {
    for (int i = 0; i < escapes; ++i) {
        if (escape[i] == key) return true;
    }
    return false;
}

// Goes from meaning to number: the symbols section gives the names of the wanted keys, and the
// keycodes section turns those names into codes. The codes gather in a local and reach `out` at
// the very end, so a false return leaves it as it was.
bool ReadKeymap(const char* text, std::size_t n, DialogKeys& out) noexcept {
    if (text == nullptr) return false;
    string_view all(text, n);
    // n may count an ending zero and bytes behind it, which are cut off here; a text without a
    // zero is read up to n.
    const std::size_t zero = all.find('\0');
    if (zero != string_view::npos) all = all.substr(0, zero);
    Names names;
    KeysOfSymbols(Section(all, "xkb_symbols"), names);
    if (names.enters == 0 && names.escapes == 0) return false;

    // `<NAME> = code;` and `alias <A> = <B>;` in the keycodes section: the
    // aliases first, since the symbols may name a key by either.
    const string_view keycodes = Section(all, "xkb_keycodes");
    DialogKeys keys;
    for (int pass = 0; pass < 2; ++pass) {
        // An entry is what stands before each semicolon; text after the last one is ignored.
        // Entries without a name in angle brackets, such as `minimum = 8;`, fall out at the check
        // below.
        for (std::size_t start = 0, end = keycodes.find(';'); end != string_view::npos;
             start = end + 1, end = keycodes.find(';', start)) {
            const string_view entry = keycodes.substr(start, end - start);
            const std::size_t lt = entry.find('<'), gt = entry.find('>'), eq = entry.find('=');
            if (lt == string_view::npos || gt == string_view::npos || eq == string_view::npos || gt < lt || eq < gt) {
                continue;
            }
            const string_view name = entry.substr(lt + 1, gt - lt - 1);
            string_view value = entry.substr(eq + 1);
            while (!value.empty() && Space(value.front())) value.remove_prefix(1);
            const bool alias = entry.substr(0, lt).find("alias") != string_view::npos;
            // Pass 0 takes the aliases and pass 1 the numbers, so the name lists are complete
            // before a code is looked up, wherever the aliases stand in the text.
            if (alias != (pass == 0)) continue;
            if (alias) {
                const std::size_t a = value.find('<'), b = value.find('>');
                if (a == string_view::npos || b == string_view::npos || b < a) continue;
                const string_view real = value.substr(a + 1, b - a - 1);
                // For `alias <A> = <B>;` with A wanted, B joins the list and its number is found
                // in pass 1. A name may get in twice; Add sorts that out by code.
                if (Listed(names.enter, names.enters, name) && names.enters < kMostNames) {
                    names.enter[names.enters++] = real;
                }
                if (Listed(names.escape, names.escapes, name) && names.escapes < kMostNames) {
                    names.escape[names.escapes++] = real;
                }
                continue;
            }
            std::uint32_t code = 0;
            std::size_t digits = 0;
            // Stops as soon as code passes kMostXkbCode, at 655439 at the most, so a long run of
            // digits can't overflow it.
            while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9' && code <= kMostXkbCode) {
                code = code * 10 + static_cast<std::uint32_t>(value[digits] - '0');
                ++digits;
            }
            // A code below 8 would wrap round to a huge number in the subtraction; 36 becomes 28.
            if (digits == 0 || code < kXkbOffset || code > kMostXkbCode) continue;
            if (Listed(names.enter, names.enters, name)) Add(keys.enter, keys.enters, code - kXkbOffset);
            if (Listed(names.escape, names.escapes, name)) Add(keys.escape, keys.escapes, code - kXkbOffset);
        }
    }
    if (keys.enters == 0 && keys.escapes == 0) return false;
    out = keys;
    return true;
}

}  // namespace kov::wayland
