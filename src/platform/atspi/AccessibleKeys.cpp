// SPDX-License-Identifier: MIT
// The window's keys, offered to the screen reader before the window acts on
// them, as a toolkit's bridge does: each press and release goes to the
// registry's DeviceEventController.NotifyListenersSync, whose answer says
// whether a listener (the screen reader) consumed it. Nothing waits for that
// answer: the key is held, and the loop goes on serving the bus meanwhile.
#include "platform/atspi/Accessibility.h"

#include "platform/Utf8.h"
#include "platform/atspi/AccessibleTree.h"
#include "platform/linux/MonotonicClock.h"

#include <cstring>

namespace kov::atspi {

namespace {

constexpr char kControllerPath[] = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr char kController[] = "org.a11y.atspi.DeviceEventController";
// AT-SPI's event types.
constexpr std::uint32_t kKeyPressed = 0;
constexpr std::uint32_t kKeyReleased = 1;

// The names of the keys that type nothing, as X11 spells them; toolkits send
// the name where there is no text.
struct KeyName {
    std::uint32_t keysym;
    const char* name;
};
constexpr KeyName kKeyNames[] = {
    {0xFE03, "ISO_Level3_Shift"}, {0xFE20, "ISO_Left_Tab"}, {0xFF08, "BackSpace"},  {0xFF09, "Tab"},
    {0xFF0D, "Return"},           {0xFF13, "Pause"},        {0xFF14, "Scroll_Lock"}, {0xFF1B, "Escape"},
    {0xFF50, "Home"},             {0xFF51, "Left"},         {0xFF52, "Up"},          {0xFF53, "Right"},
    {0xFF54, "Down"},             {0xFF55, "Page_Up"},      {0xFF56, "Page_Down"},   {0xFF57, "End"},
    {0xFF58, "Begin"},            {0xFF61, "Print"},        {0xFF63, "Insert"},      {0xFF67, "Menu"},
    {0xFF7F, "Num_Lock"},         {0xFF8D, "KP_Enter"},     {0xFF95, "KP_Home"},     {0xFF96, "KP_Left"},
    {0xFF97, "KP_Up"},            {0xFF98, "KP_Right"},     {0xFF99, "KP_Down"},     {0xFF9A, "KP_Page_Up"},
    {0xFF9B, "KP_Page_Down"},     {0xFF9C, "KP_End"},       {0xFF9D, "KP_Begin"},    {0xFF9E, "KP_Insert"},
    {0xFF9F, "KP_Delete"},        {0xFFBE, "F1"},           {0xFFBF, "F2"},          {0xFFC0, "F3"},
    {0xFFC1, "F4"},               {0xFFC2, "F5"},           {0xFFC3, "F6"},          {0xFFC4, "F7"},
    {0xFFC5, "F8"},               {0xFFC6, "F9"},           {0xFFC7, "F10"},         {0xFFC8, "F11"},
    {0xFFC9, "F12"},              {0xFFE1, "Shift_L"},      {0xFFE2, "Shift_R"},     {0xFFE3, "Control_L"},
    {0xFFE4, "Control_R"},        {0xFFE5, "Caps_Lock"},    {0xFFE7, "Meta_L"},      {0xFFE8, "Meta_R"},
    {0xFFE9, "Alt_L"},            {0xFFEA, "Alt_R"},        {0xFFEB, "Super_L"},     {0xFFEC, "Super_R"},
    {0xFFFF, "Delete"},
};

// The character a keysym types; 0 for none.
char32_t KeysymCharacter(std::uint32_t keysym) noexcept {
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return keysym;  // Latin-1
    if ((keysym & 0xFF000000u) == 0x01000000u) {
        const char32_t c = keysym & 0x00FFFFFFu;
        return c >= 0x20 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) ? c : 0;
    }
    if (keysym == 0xFF80) return U' ';  // KP_Space
    if (keysym == 0xFFBD) return U'=';  // KP_Equal
    if (keysym >= 0xFFAA && keysym <= 0xFFB9) return static_cast<char32_t>(U'*' + (keysym - 0xFFAA));  // KP_Multiply..KP_9
    return 0;
}

// A text that types something: not empty, and no control character first.
bool Typed(const char* text) noexcept {
    const auto first = static_cast<unsigned char>(text[0]);
    return first != 0 && first >= 0x20 && first != 0x7F;
}

}  // namespace

bool Accessibility::Key(const KeyEvent& key, std::uint32_t tag) noexcept {
    const std::uint64_t now = MonotonicNs();
    if (phase_ != Phase::Registered || heldCount_ == kMostHeldKeys) {
        if (heldCount_ == 0 || heldCount_ == kMostHeldKeys) return false;
        // Behind keys still held: it waits for them, in order, with nothing to ask.
        held_[(heldFirst_ + heldCount_++) % kMostHeldKeys] = {tag, 0, now, true, false};
        return true;
    }
    // What the key types, else its name, as toolkits send it.
    char typed[8] = {};
    const char* text = key.text != nullptr ? key.text : "";
    if (key.text == nullptr) {
        const char32_t c = KeysymCharacter(key.keysym);
        if (c != 0) {
            EncodeUtf8(c, typed);
            text = typed;
        }
    }
    const bool isText = Typed(text);
    if (!isText) {
        text = "";
        for (const KeyName& k : kKeyNames) {
            if (k.keysym == key.keysym) text = k.name;
        }
    }
    Writer w;
    w.MethodCall(kRegistry, kControllerPath, kController, "NotifyListenersSync");
    // (type, keysym, keycode, modifiers, time, text, is text): the 32-bit
    // form, which the registry reads first.
    w.OpenStruct();
    w.Uint32(key.pressed ? kKeyPressed : kKeyReleased);
    w.Int32(static_cast<std::int32_t>(key.keysym));
    w.Int32(static_cast<std::int32_t>(key.keycode));
    w.Int32(static_cast<std::int32_t>(key.modifiers));
    w.Int32(static_cast<std::int32_t>(key.timestamp));
    w.String(text);
    w.Boolean(isText);
    w.Close();
    std::uint32_t serial = 0;
    const bool sent = bus_.Send(w, &serial);
    if (sent) bus_.Flush();
    if (!bus_.Active()) {
        Drop();  // keys held before it are let go; this one is acted on after them
        return Key(key, tag);
    }
    // Not sent (a text the wire won't carry), or a registry that has gone
    // quiet: not held, but still behind those that are.
    const bool waits = sent && !keysUnanswered_;
    if (!waits && heldCount_ == 0) return false;
    held_[(heldFirst_ + heldCount_++) % kMostHeldKeys] = {tag, serial, now + kKeyBoundNs, !waits, false};
    if (waits) SetTimer(NextKeyDeadline());
    return true;
}

bool Accessibility::NextKey(std::uint32_t& tag, bool& consumed) noexcept {
    if (heldCount_ == 0 || !held_[heldFirst_].known) return false;
    tag = held_[heldFirst_].tag;
    consumed = held_[heldFirst_].consumed;
    heldFirst_ = (heldFirst_ + 1) % kMostHeldKeys;
    --heldCount_;
    return true;
}

// A reply to one of the keys: its verdict. Any reply says the registry answers.
bool Accessibility::KeyAnswered(const Message& message) noexcept {
    if (phase_ != Phase::Registered || (message.type != kMethodReturn && message.type != kError)) return false;
    keysUnanswered_ = false;
    for (std::size_t i = 0; i < heldCount_; ++i) {
        HeldKey& k = held_[(heldFirst_ + i) % kMostHeldKeys];
        if (k.known || k.serial != message.replySerial) continue;
        k.known = true;
        bool consumed = false;
        Reader r(message);
        if (message.type == kMethodReturn && r.Type() == 'b') r.Boolean(consumed);
        k.consumed = consumed;
        return true;
    }
    return false;
}

// Keys past their bound are acted on; the registry is taken as gone quiet.
void Accessibility::ExpireKeys(std::uint64_t nowNs) noexcept {
    for (std::size_t i = 0; i < heldCount_; ++i) {
        HeldKey& k = held_[(heldFirst_ + i) % kMostHeldKeys];
        if (k.known || k.deadlineNs > nowNs) continue;
        k.known = true;
        k.consumed = false;
        keysUnanswered_ = true;
    }
}

std::uint64_t Accessibility::NextKeyDeadline() const noexcept {
    for (std::size_t i = 0; i < heldCount_; ++i) {
        const HeldKey& k = held_[(heldFirst_ + i) % kMostHeldKeys];
        if (!k.known) return k.deadlineNs;  // sent in order: the first is the soonest
    }
    return 0;
}

// Without the bus, every key held is acted on.
void Accessibility::ReleaseKeys() noexcept {
    for (std::size_t i = 0; i < heldCount_; ++i) held_[(heldFirst_ + i) % kMostHeldKeys].known = true;
    keysUnanswered_ = false;
}

}  // namespace kov::atspi
