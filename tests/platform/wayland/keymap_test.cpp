// SPDX-License-Identifier: MIT
// Enter and Escape read from the keymap text a compositor sends: the usual
// map as libxkbcommon writes it, remapped keys, a virtual keyboard's map of
// its own, and text that is no map at all.
#include <gtest/gtest.h>

#include "platform/wayland/Keymap.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using kov::wayland::DialogKeys;
using kov::wayland::ReadKeymap;

namespace {

// The parts of a us map that matter here, in the layout libxkbcommon writes.
const std::string kUs = R"map(xkb_keymap {
xkb_keycodes "evdev+aliases(qwerty)" {
	minimum = 8;
	maximum = 255;
	<ESC>                = 9;
	<AE01>               = 10;
	<RTRN>               = 36;
	<CAPS>               = 66;
	<KPEN>               = 104;
	indicator 1 = "Caps Lock";
	alias <AC12>         = <BKSL>;
};

xkb_types "complete" {
	virtual_modifiers NumLock,Alt;
	type "ONE_LEVEL" {
		modifiers= none;
		level_name[Level1]= "Any";
	};
};

xkb_compatibility "complete" {
	interpret Escape+AnyOfOrNone(all) { action= NoAction(); };
};

xkb_symbols "pc+us+inet(evdev)" {
	name[group1]="English (US)";
	key <ESC>                {	[          Escape ] };
	key <AE01>               {	[               1,          exclam ] };
	key <RTRN>               {	[          Return ] };
	key <CAPS>               {	[       Caps_Lock ] };
	key <KPEN>               {	[        KP_Enter ] };
	key <FK01>               {
		type= "CTRL+ALT",
		symbols[Group1]= [              F1,              F1,              F1,              F1, XF86Switch_VT_1 ]
	};
};

};
)map";

std::vector<std::uint32_t> Enters(const DialogKeys& k) { return {k.enter, k.enter + k.enters}; }
std::vector<std::uint32_t> Escapes(const DialogKeys& k) { return {k.escape, k.escape + k.escapes}; }

TEST(WaylandKeymap, TheKeysAreFoundWhereverTheMapPutsThem) {
    std::string capsEscape = kUs;
    capsEscape.replace(capsEscape.find("[       Caps_Lock ]"), 19,
                       "type= \"ONE_LEVEL\",\n\t\tsymbols[Group1]= [ Escape ]");
    // A virtual keyboard's (wtype's): a key for each symbol it types, numbered as it likes.
    const std::string virtualKeyboard =
        "xkb_keymap {\nxkb_keycodes \"(unnamed)\" {\nminimum = 8;\nmaximum = 12;\n<K1> = 9;\n<K2> = 10;\n<K3> = 11;\n"
        "<K4> = 12;\n};\nxkb_types \"(unnamed)\" { include \"complete\" };\nxkb_compatibility \"(unnamed)\" { include "
        "\"complete\" };\nxkb_symbols \"(unnamed)\" {\nkey <K1> {[Return]};\nkey <K2> {[KP_Enter]};\nkey <K3> "
        "{[Escape]};\nkey <K4> {[a]};\n};\n};\n";
    // The symbols naming a key by an alias of the keycodes.
    std::string aliased = kUs;
    aliased.replace(aliased.find("alias <AC12>"), 12, "alias <ESCX>         = <ESC>;\n\talias <AC12>");
    aliased.replace(aliased.find("key <ESC> "), 10, "key <ESCX>");
    const struct {
        const char* what;
        std::string text;
        std::vector<std::uint32_t> enter, escape;
    } cases[] = {
        {"the usual map", kUs, {28, 96}, {1}},
        {"Caps Lock made Escape", capsEscape, {28, 96}, {1, 58}},
        {"a virtual keyboard's own map", virtualKeyboard, {1, 2}, {3}},
        {"a key named by its alias", aliased, {28, 96}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DialogKeys keys;
        ASSERT_TRUE(ReadKeymap(c.text.data(), c.text.size() + 1, keys));  // with its zero, as sent
        EXPECT_EQ(Enters(keys), c.enter);
        EXPECT_EQ(Escapes(keys), c.escape);
        for (std::uint32_t k : c.enter) EXPECT_TRUE(keys.IsEnter(k) && !keys.IsEscape(k));
    }
}

TEST(WaylandKeymap, TextThatIsNoMapLeavesTheKeysAsTheyWereAndNeverReadsPastItsEnd) {
    const DialogKeys evdev = DialogKeys::Evdev();
    EXPECT_EQ(Enters(evdev), (std::vector<std::uint32_t>{28, 96}));
    EXPECT_EQ(Escapes(evdev), (std::vector<std::uint32_t>{1}));
    const std::string broken[] = {
        "",
        "xkb_keymap {",
        "xkb_symbols { key <ESC> { [ Escape ] }; };",  // no keycodes for it
        "xkb_keycodes { <ESC> = 3; }; xkb_symbols { key <ESC> { [ Escape ] }; };",  // below XKB's 8
        "xkb_keycodes { <ESC> = 4294967304; }; xkb_symbols { key <ESC> { [ Escape ] }; };",  // no key's code
        "xkb_keycodes { <ESC> = ; <RTRN> = 36 }; xkb_symbols { key <RTRN> { [ Return",
        "xkb_keycodes { alias <A> = ; alias = <B>; }; xkb_symbols { key <A> { symbols[ = [ Escape ] }; };",
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        DialogKeys keys = evdev;
        EXPECT_FALSE(ReadKeymap(text.data(), text.size(), keys));
        EXPECT_EQ(Enters(keys), Enters(evdev));
    }
    // Every cut of a real map, in a buffer of exactly that size (AddressSanitizer
    // sees a read past it), and bytes at random.
    for (std::size_t n = 0; n <= kUs.size(); ++n) {
        std::vector<char> cut(kUs.begin(), kUs.begin() + static_cast<std::ptrdiff_t>(n));
        DialogKeys keys;
        if (ReadKeymap(cut.data(), cut.size(), keys)) {
            for (std::uint32_t k : Enters(keys)) EXPECT_TRUE(k == 28 || k == 96) << n;
        }
    }
    std::mt19937 random(29);
    for (int round = 0; round < 2000; ++round) {
        std::vector<char> bytes(random() % 512);
        const char alphabet[] = "xkb_symbolscode{}[]<>=;, \nReturnEscapeKP_Enter0123456789alias";
        for (char& b : bytes) b = alphabet[random() % (sizeof alphabet - 1)];
        DialogKeys keys;
        ReadKeymap(bytes.data(), bytes.size(), keys);
        EXPECT_LE(keys.enters, DialogKeys::kMost);
        EXPECT_LE(keys.escapes, DialogKeys::kMost);
    }
}

}  // namespace
