// SPDX-License-Identifier: MIT
// The window's objects as a screen reader asks them, without a window system
// or a real bus: where they are (Component) in each kind of coordinates, the
// dialog and its focus, and the keys offered to the registry on a fake one,
// with their verdicts and their bound.
#include <gtest/gtest.h>

#include "platform/atspi/Accessibility.h"
#include "platform/atspi/DBusWire.h"
#include "platform/linux/MonotonicClock.h"

#include "platform/atspi/BridgeHarness.h"
#include "support/FakeBus.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using kov::atspi::Accessibility;
using kov::atspi::Message;
using kov::atspi::Reader;
using kov::atspi::WireText;
using kov::atspi::Writer;
using kovtest::FakeBus;
using namespace kovtest::bridge;

namespace {

constexpr std::uint32_t kScreen = 0, kWindow = 1, kParent = 2;
constexpr int kRoleDialog = 16, kStateActive = 1, kStateEnabled = 8, kStateFocusable = 11, kStateFocused = 12,
              kStateModal = 16, kStateSensitive = 24, kStateShowing = 25, kStateVisible = 30, kStateReadOnly = 43;

std::string PathOf(int node) {
    return node == 0 ? "/org/a11y/atspi/accessible/root" : "/org/a11y/atspi/accessible/" + std::to_string(node);
}

// One call answered by the tree, and the answer read back.
class Asked {
public:
    Asked(Accessibility& tree, int node, const char* interface, const char* member,
          const std::function<void(Writer&)>& arguments = {}) {
        Writer w;
        w.MethodCall(":1.42", PathOf(node).c_str(), interface, member);
        if (arguments) arguments(w);
        kov::atspi::Bytes call;
        EXPECT_TRUE(w.Finish(9, call));
        Message m;
        EXPECT_TRUE(kov::atspi::ParseMessage(call.data(), call.size(), m));
        Writer reply;
        returned = AnswerCall(m, tree, reply);
        EXPECT_TRUE(reply.Finish(10, bytes_));
        EXPECT_TRUE(kov::atspi::ParseMessage(bytes_.data(), bytes_.size(), answer));
        EXPECT_EQ(answer.type, returned ? kov::atspi::kMethodReturn : kov::atspi::kError);
    }
    Reader Read() const { return Reader(answer); }
    std::vector<int> Ints() const {
        std::vector<int> out;
        Reader r(answer);
        Reader inside;
        Reader* at = &r;
        if (r.Type() == '(' && r.Enter(inside)) at = &inside;
        for (std::int32_t v = 0; at->Type() == 'i' && at->Int32(v);) out.push_back(v);
        return out;
    }
    bool Boolean() const {
        Reader r(answer);
        bool v = false;
        EXPECT_TRUE(r.Boolean(v));
        return v;
    }
    // The path of the object a (so) answer names.
    std::string Path() const {
        Reader r(answer), inside;
        WireText name, path;
        EXPECT_TRUE(r.Enter(inside) && inside.Text(name) && inside.Text(path));
        return path.data;
    }
    bool returned = false;
    Message answer;

private:
    kov::atspi::Bytes bytes_;
};

std::function<void(Writer&)> Coordinates(std::uint32_t kind) {
    return [kind](Writer& w) { w.Uint32(kind); };
}
std::function<void(Writer&)> Point(int x, int y, std::uint32_t kind) {
    return [=](Writer& w) {
        w.Int32(x);
        w.Int32(y);
        w.Uint32(kind);
    };
}

// The window of the harness, laid out as the 96 DPI window is: 380 by 144,
// at (300, 200) on the screen when the window system says so.
struct Placed {
    explicit Placed(bool onScreen = true) {
        const Window w;
        tree.Describe(w.Surface());
        tree.Sized(380, 144);
        tree.ControlPlaced(0, 11, 8, 358, 21);   // the status line: node 2
        tree.ControlPlaced(1, 11, 31, 358, 15);  // the bar: node 3
        tree.ControlPlaced(2, 11, 57, 358, 78);  // the message: node 4
        tree.Placed(300, 200, onScreen);
    }
    Accessibility tree;
};

std::vector<int> States(Accessibility& tree, int node) {
    const Asked a(tree, node, "org.a11y.atspi.Accessible", "GetState");
    std::vector<int> out;
    std::uint32_t word = 0;
    Reader words = a.Read(), array;
    if (!words.Enter(array)) return out;
    for (int i = 0; array.Type() == 'u' && array.Uint32(word); ++i) {
        for (int bit = 0; bit < 32; ++bit) {
            if ((word & (1u << bit)) != 0) out.push_back(i * 32 + bit);
        }
    }
    return out;
}

bool Has(const std::vector<int>& states, int state) {
    for (int s : states) {
        if (s == state) return true;
    }
    return false;
}

}  // namespace

// Every object but the application is somewhere: the screen's coordinates
// are the window's place plus its own, the window's are its own, a
// control's parent is the window and the window's parent is the screen.
// Without a place on the screen (a window system that doesn't tell), the
// screen's are the window's.
TEST(Component, ExtentsInEachKindOfCoordinates) {
    const struct {
        const char* what;
        bool onScreen;
        int node;
        std::uint32_t kind;
        std::vector<int> extents;
    } cases[] = {
        {"the dialog on the screen", true, 1, kScreen, {300, 200, 380, 144}},
        {"the dialog in its window", true, 1, kWindow, {0, 0, 380, 144}},
        {"the dialog in its parent, the screen", true, 1, kParent, {300, 200, 380, 144}},
        {"the status line on the screen", true, 2, kScreen, {311, 208, 358, 21}},
        {"the status line in the window", true, 2, kWindow, {11, 8, 358, 21}},
        {"the status line in its parent, the window", true, 2, kParent, {11, 8, 358, 21}},
        {"the bar on the screen", true, 3, kScreen, {311, 231, 358, 15}},
        {"the message on the screen", true, 4, kScreen, {311, 257, 358, 78}},
        {"the dialog, no place known", false, 1, kScreen, {0, 0, 380, 144}},
        {"the message, no place known", false, 4, kScreen, {11, 57, 358, 78}},
        {"the message in its window, no place known", false, 4, kWindow, {11, 57, 358, 78}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Placed p(c.onScreen);
        const Asked extents(p.tree, c.node, "org.a11y.atspi.Component", "GetExtents", Coordinates(c.kind));
        ASSERT_TRUE(extents.returned);
        EXPECT_EQ(extents.Ints(), c.extents);
        const Asked position(p.tree, c.node, "org.a11y.atspi.Component", "GetPosition", Coordinates(c.kind));
        EXPECT_EQ(position.Ints(), (std::vector<int>{c.extents[0], c.extents[1]}));
        const Asked size(p.tree, c.node, "org.a11y.atspi.Component", "GetSize");
        EXPECT_EQ(size.Ints(), (std::vector<int>{c.extents[2], c.extents[3]}));
    }
    // The application has no place, and coordinates of a kind AT-SPI doesn't have are refused.
    Placed p;
    EXPECT_FALSE(Asked(p.tree, 0, "org.a11y.atspi.Component", "GetExtents", Coordinates(kScreen)).returned);
    EXPECT_FALSE(Asked(p.tree, 2, "org.a11y.atspi.Component", "GetExtents", Coordinates(3)).returned);
    // A window moved by its window manager: the place follows, the sizes stay.
    p.tree.Placed(-40, 900, true);
    EXPECT_EQ(Asked(p.tree, 3, "org.a11y.atspi.Component", "GetExtents", Coordinates(kScreen)).Ints(),
              (std::vector<int>{-29, 931, 358, 15}));
}

TEST(Component, ContainsAndTheChildAtAPoint) {
    Placed p;
    const struct {
        int node, x, y;
        std::uint32_t kind;
        bool inside;
    } points[] = {
        {2, 11, 8, kWindow, true},       {2, 368, 28, kWindow, true},  // its first and last pixel
        {2, 369, 8, kWindow, false},     {2, 11, 29, kWindow, false},  // one past them
        {2, 10, 8, kWindow, false},      {2, 311, 208, kScreen, true},
        {2, 11, 8, kScreen, false},      {1, 0, 0, kWindow, true},
        {1, 300, 200, kScreen, true},    {1, 299, 200, kScreen, false},
    };
    for (const auto& c : points) {
        SCOPED_TRACE(::testing::Message() << "node " << c.node << " at " << c.x << "," << c.y << " kind " << c.kind);
        EXPECT_EQ(Asked(p.tree, c.node, "org.a11y.atspi.Component", "Contains", Point(c.x, c.y, c.kind)).Boolean(),
                  c.inside);
    }
    const struct {
        int node, x, y;
        std::uint32_t kind;
        std::string child;
    } children[] = {
        {1, 20, 10, kWindow, PathOf(2)},  {1, 20, 35, kWindow, PathOf(3)},
        {1, 320, 260, kScreen, PathOf(4)}, {1, 5, 5, kWindow, "/org/a11y/atspi/null"},
        {2, 20, 10, kWindow, "/org/a11y/atspi/null"},  // a control has no children
    };
    for (const auto& c : children) {
        SCOPED_TRACE(::testing::Message() << "node " << c.node << " at " << c.x << "," << c.y);
        EXPECT_EQ(Asked(p.tree, c.node, "org.a11y.atspi.Component", "GetAccessibleAtPoint", Point(c.x, c.y, c.kind))
                      .Path(),
                  c.child);
    }
}

TEST(Component, LayersAlphaAndWhatCantBeMoved) {
    Placed p;
    std::uint32_t layer = 0;
    EXPECT_TRUE(Asked(p.tree, 1, "org.a11y.atspi.Component", "GetLayer").Read().Uint32(layer));
    EXPECT_EQ(layer, 7u) << "the window's layer";
    EXPECT_TRUE(Asked(p.tree, 3, "org.a11y.atspi.Component", "GetLayer").Read().Uint32(layer));
    EXPECT_EQ(layer, 3u) << "a widget's";
    double alpha = 0;
    EXPECT_TRUE(Asked(p.tree, 2, "org.a11y.atspi.Component", "GetAlpha").Read().Double(alpha));
    EXPECT_EQ(alpha, 1.0);
    EXPECT_TRUE(Asked(p.tree, 4, "org.a11y.atspi.Component", "GrabFocus").Boolean()) << "the message has the focus";
    EXPECT_FALSE(Asked(p.tree, 2, "org.a11y.atspi.Component", "GrabFocus").Boolean());
    EXPECT_FALSE(Asked(p.tree, 1, "org.a11y.atspi.Component", "SetPosition", Point(0, 0, kScreen)).Boolean());
    // Component is among every object's interfaces but the application's.
    for (int node = 0; node <= 4; ++node) {
        const Asked a(p.tree, node, "org.a11y.atspi.Accessible", "GetInterfaces");
        Reader r = a.Read(), array;
        ASSERT_TRUE(r.Enter(array));
        bool component = false;
        for (WireText t; array.Type() == 's' && array.Text(t);) component = component || t.Is("org.a11y.atspi.Component");
        EXPECT_EQ(component, node != 0) << node;
    }
}

// A modal dialog with GTK's dialog states; the message holds the focus, as
// the dialog manager gives it, and is focused while the window is active.
TEST(Dialog, ItsStatesAndItsFocus) {
    Placed p;
    std::uint32_t role = 0;
    EXPECT_TRUE(Asked(p.tree, 1, "org.a11y.atspi.Accessible", "GetRole").Read().Uint32(role));
    EXPECT_EQ(role, static_cast<std::uint32_t>(kRoleDialog));
    const std::vector<int> dialog = States(p.tree, 1);
    for (int s : {kStateActive, kStateEnabled, kStateSensitive, kStateShowing, kStateVisible, kStateModal}) {
        EXPECT_TRUE(Has(dialog, s)) << s;
    }
    EXPECT_FALSE(Has(dialog, kStateFocusable));
    const std::vector<int> message = States(p.tree, 4);
    EXPECT_TRUE(Has(message, kStateFocusable) && Has(message, kStateFocused) && Has(message, kStateReadOnly));
    for (int node : {2, 3}) EXPECT_FALSE(Has(States(p.tree, node), kStateFocusable)) << node;

    p.tree.FocusChanged(false);
    EXPECT_FALSE(Has(States(p.tree, 1), kStateActive));
    EXPECT_FALSE(Has(States(p.tree, 4), kStateFocused));
    EXPECT_TRUE(Has(States(p.tree, 4), kStateFocusable));
    p.tree.FocusChanged(true);
    EXPECT_TRUE(Has(States(p.tree, 4), kStateFocused));
}

namespace {

// The signals a client sent, as "member detail path" in order.
std::vector<std::string> Signals(const FakeBus& bus) {
    std::vector<std::string> out;
    for (const std::string& bytes : MessagesIn(bus.Received())) {
        Message m;
        if (!Parse(bytes, m) || m.type != kov::atspi::kSignal) continue;
        Reader r(m);
        WireText detail;
        r.Text(detail);
        out.push_back(std::string(m.member.data) + " " + detail.data + " " + m.path.data);
    }
    return out;
}

bool EndsWith(const std::vector<std::string>& all, const std::vector<std::string>& last) {
    return all.size() >= last.size() && std::equal(last.begin(), last.end(), all.end() - last.size());
}

}  // namespace

TEST(Dialog, TheFocusIsAnnouncedAsItComesAndGoes) {
    FakeBus bus(FakeBus::Kind::Scripted, Registry());
    ASSERT_TRUE(bus.Ok());
    Bridge b;
    b.Start(bus.Address());
    const std::vector<std::string> opened = {
        "Activate  " + PathOf(1), "StateChanged active " + PathOf(1), "StateChanged focused " + PathOf(4),
        "Focus  " + PathOf(4)};
    EXPECT_TRUE(b.Until([&] { return EndsWith(Signals(bus), opened); })) << ::testing::PrintToString(Signals(bus));
    b.a.FocusChanged(false);
    const std::vector<std::string> out = {"StateChanged focused " + PathOf(4), "StateChanged active " + PathOf(1),
                                          "Deactivate  " + PathOf(1)};
    EXPECT_TRUE(b.Until([&] { return EndsWith(Signals(bus), out); })) << ::testing::PrintToString(Signals(bus));
    b.a.FocusChanged(true);
    const std::vector<std::string> in = {"StateChanged active " + PathOf(1), "Activate  " + PathOf(1),
                                         "StateChanged focused " + PathOf(4), "Focus  " + PathOf(4)};
    EXPECT_TRUE(b.Until([&] { return EndsWith(Signals(bus), in); })) << ::testing::PrintToString(Signals(bus));
}

namespace {

// A key as the registry reads it.
struct SentKey {
    std::uint32_t serial = 0, type = 0;
    std::int32_t keysym = 0, keycode = 0, modifiers = 0, timestamp = 0;
    std::string text;
    bool isText = false;
};

bool ReadKey(const Message& m, SentKey& k) {
    if (!m.member.Is("NotifyListenersSync")) return false;
    EXPECT_STREQ(m.destination.data, "org.a11y.atspi.Registry");
    EXPECT_STREQ(m.path.data, "/org/a11y/atspi/registry/deviceeventcontroller");
    EXPECT_STREQ(m.interface.data, "org.a11y.atspi.DeviceEventController");
    EXPECT_STREQ(m.signature.data, "(uiiiisb)");
    Reader r(m), s;
    WireText text;
    k.serial = m.serial;
    const bool ok = r.Enter(s) && s.Uint32(k.type) && s.Int32(k.keysym) && s.Int32(k.keycode) &&
                    s.Int32(k.modifiers) && s.Int32(k.timestamp) && s.Text(text) && s.Boolean(k.isText);
    k.text = text.data;
    return ok;
}

// A registry whose answer to each key the test decides: consumed, not, or
// none for now; what it held back goes out when the test says.
class KeyRegistry {
public:
    enum class Answer { Consume, Pass, Error, Hold };
    KeyRegistry()
        : bus(FakeBus::Kind::Scripted, Registry({}, {}, [this](FakeBus::Peer& peer, const Message& m) { Heard(peer, m); })) {}
    void Next(Answer a) {
        std::lock_guard<std::mutex> g(lock_);
        answers_.push_back(a);
    }
    // Sends the held answers, newest first, with the key's verdict `consumed`.
    void SendHeld(bool consumed) {
        std::lock_guard<std::mutex> g(lock_);
        releaseHeld_ = true;
        heldConsumed_ = consumed;
    }
    std::vector<SentKey> Keys() {
        std::lock_guard<std::mutex> g(lock_);
        return keys_;
    }

private:
    void Heard(FakeBus::Peer& peer, const Message& m) {
        SentKey k;
        if (!ReadKey(m, k)) return;
        std::lock_guard<std::mutex> g(lock_);
        keys_.push_back(k);
        const Answer a = answers_.empty() ? Answer::Pass : answers_.front();
        if (!answers_.empty()) answers_.erase(answers_.begin());
        if (a == Answer::Hold) {
            held_.push_back(Reply(m, [](Writer& w) { w.Boolean(true); }));
            heldPass_.push_back(Reply(m, [](Writer& w) { w.Boolean(false); }));
        } else if (a == Answer::Error) {
            kov::atspi::Bytes out;
            Writer w;
            w.Error(m, "org.freedesktop.DBus.Error.InvalidArgs", "no");
            w.Finish(5000 + m.serial, out);
            peer.Send(std::string(reinterpret_cast<const char*>(out.data()), out.size()));
        } else {
            peer.Send(Reply(m, [a](Writer& w) { w.Boolean(a == Answer::Consume); }));
        }
        // A key that comes after SendHeld has the held answers follow its own.
        if (releaseHeld_) {
            auto& which = heldConsumed_ ? held_ : heldPass_;
            for (auto it = which.rbegin(); it != which.rend(); ++it) peer.Send(*it);
            held_.clear();
            heldPass_.clear();
            releaseHeld_ = false;
        }
    }
    std::mutex lock_;
    std::vector<Answer> answers_;
    std::vector<SentKey> keys_;
    std::vector<std::string> held_, heldPass_;
    bool releaseHeld_ = false, heldConsumed_ = false;

public:
    FakeBus bus;  // last: its thread stops before what it uses goes
};

constexpr std::uint32_t kReturn = 0xFF0D, kEscape = 0xFF1B;

kov::atspi::KeyEvent Press(std::uint32_t keysym, std::uint32_t keycode = 36, const char* text = nullptr) {
    kov::atspi::KeyEvent k;
    k.keysym = keysym;
    k.keycode = keycode;
    k.modifiers = 16;  // NumLock
    k.text = text;
    k.timestamp = 123456;
    return k;
}

// Registered, with the window's coming announced.
bool Register(Bridge& b, FakeBus& bus) {
    b.Start(bus.Address());
    return b.Until([&] { return !Signals(bus).empty() && Signals(bus).back().rfind("Focus ", 0) == 0; });
}

}  // namespace

TEST(Keys, EachPressAndReleaseGoesToTheRegistryAsAToolkitSendsIt) {
    KeyRegistry registry;
    ASSERT_TRUE(registry.bus.Ok());
    Bridge b;
    ASSERT_TRUE(Register(b, registry.bus));
    const struct {
        const char* what;
        kov::atspi::KeyEvent key;
        std::uint32_t type;
        const char* text;
        bool isText;
    } cases[] = {
        {"Return: its name", Press(kReturn), 0, "Return", false},
        {"a letter: itself", Press('a', 38), 0, "a", true},
        {"a letter, with the presenter's text", Press('e', 26, "\xC3\xA9"), 0, "\xC3\xA9", true},
        {"a keypad digit", Press(0xFFB7, 79), 0, "7", true},
        {"a keysym for a code point", Press(0x010020AC, 26), 0, "\xE2\x82\xAC", true},
        {"Insert, the screen reader's key", Press(0xFF63, 118), 0, "Insert", false},
        {"a key without a name", Press(0x1008FF11, 122), 0, "", false},
        {"a control character as the text: the name", Press(kEscape, 9, "\x1B"), 0, "Escape", false},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(b.a.Key(c.key, 7)) << "held";
        kov::atspi::KeyEvent release = c.key;
        release.pressed = false;
        EXPECT_TRUE(b.a.Key(release, 0));
        n += 2;
        ASSERT_TRUE(b.Until([&] { return registry.Keys().size() >= n; }));
        for (std::size_t i = n - 2; i < n; ++i) {
            const SentKey k = registry.Keys()[i];
            EXPECT_EQ(k.type, i == n - 2 ? 0u : 1u) << "pressed, then released";
            EXPECT_EQ(static_cast<std::uint32_t>(k.keysym), c.key.keysym);
            EXPECT_EQ(static_cast<std::uint32_t>(k.keycode), c.key.keycode);
            EXPECT_EQ(k.modifiers, 16);
            EXPECT_EQ(k.timestamp, 123456);
            EXPECT_EQ(k.text, c.text);
            EXPECT_EQ(k.isText, c.isText);
        }
        std::uint32_t tag = 0;
        bool consumed = true;
        ASSERT_TRUE(b.Until([&] { return b.a.NextKey(tag, consumed); }));
        EXPECT_EQ(tag, 7u);
        EXPECT_FALSE(consumed);
        ASSERT_TRUE(b.Until([&] { return b.a.NextKey(tag, consumed); }));
        EXPECT_EQ(tag, 0u);
    }
}

// The verdicts come in the order of the keys, whatever order the answers
// come in; consumed is consumed, and an error is no verdict: the window acts.
TEST(Keys, VerdictsComeInTheOrderOfTheKeys) {
    KeyRegistry registry;
    ASSERT_TRUE(registry.bus.Ok());
    Bridge b;
    ASSERT_TRUE(Register(b, registry.bus));
    using A = KeyRegistry::Answer;
    for (A a : {A::Consume, A::Pass, A::Error, A::Hold, A::Consume}) registry.Next(a);
    for (std::uint32_t tag = 1; tag <= 4; ++tag) EXPECT_TRUE(b.a.Key(Press(kReturn), tag));
    ASSERT_TRUE(b.Until([&] { return registry.Keys().size() == 4; }));
    registry.SendHeld(true);  // the fourth's answer comes after the fifth's
    EXPECT_TRUE(b.a.Key(Press(kEscape, 9), 5));
    std::vector<std::pair<std::uint32_t, bool>> verdicts;
    EXPECT_TRUE(b.Until([&] {
        std::uint32_t tag = 0;
        bool consumed = false;
        while (b.a.NextKey(tag, consumed)) verdicts.emplace_back(tag, consumed);
        return verdicts.size() >= 5;
    }));
    EXPECT_EQ(verdicts, (std::vector<std::pair<std::uint32_t, bool>>{{1, true}, {2, false}, {3, false}, {4, true}, {5, true}}));
}

// A registry that doesn't answer holds a key for the bound and no longer;
// the keys after it aren't held until it answers again.
TEST(Keys, AnUnansweredKeyIsLetGoAtTheBoundAndTheNextAreNotHeld) {
    KeyRegistry registry;
    ASSERT_TRUE(registry.bus.Ok());
    Bridge b;
    ASSERT_TRUE(Register(b, registry.bus));
    registry.Next(KeyRegistry::Answer::Hold);
    const std::uint64_t pressed = kov::MonotonicNs();
    ASSERT_TRUE(b.a.Key(Press(kReturn), 1));
    std::uint32_t tag = 0;
    bool consumed = true;
    ASSERT_TRUE(b.Until([&] { return b.a.NextKey(tag, consumed); }, 2000)) << "let go";
    EXPECT_GE(kov::MonotonicNs() - pressed, kov::atspi::kKeyBoundNs) << "held for the bound";
    EXPECT_EQ(tag, 1u);
    EXPECT_FALSE(consumed) << "the window acts on it";

    // Sent, so that a screen reader still hears it, but acted on at once.
    registry.SendHeld(false);  // and the late answer goes out after this one's
    EXPECT_FALSE(b.a.Key(Press(kEscape, 9), 2));
    EXPECT_TRUE(b.Until([&] { return registry.Keys().size() == 2; }));
    b.Waits(50);  // the answers come in
    EXPECT_FALSE(b.a.NextKey(tag, consumed));
    registry.Next(KeyRegistry::Answer::Consume);
    EXPECT_TRUE(b.a.Key(Press(kReturn), 3)) << "held again: the registry answers";
    ASSERT_TRUE(b.Until([&] { return b.a.NextKey(tag, consumed); }));
    EXPECT_EQ(tag, 3u);
    EXPECT_TRUE(consumed);
}

TEST(Keys, WithoutABusTheyAreActedOnAtOnceAndABusThatGoesLetsThemGo) {
    // No bus: nothing is held.
    Bridge none;
    EXPECT_FALSE(none.a.Key(Press(kReturn), 1));
    // A silent bus never takes the window in: the same.
    FakeBus silent(FakeBus::Kind::Silent);
    ASSERT_TRUE(silent.Ok());
    Bridge quiet;
    quiet.Start(silent.Address());
    EXPECT_TRUE(kovtest::Eventually([&] { return silent.Connected(); }));
    EXPECT_FALSE(quiet.a.Key(Press(kReturn), 1));

    // A registry that hangs up while keys are held: they are acted on, in order.
    FakeBus bus(FakeBus::Kind::Scripted, Registry({}, {}, [](FakeBus::Peer& peer, const Message& m) {
                    if (m.member.Is("NotifyListenersSync")) peer.HangUp();
                }));
    ASSERT_TRUE(bus.Ok());
    Bridge b;
    ASSERT_TRUE(Register(b, bus));
    EXPECT_TRUE(b.a.Key(Press(kReturn), 1));
    EXPECT_TRUE(b.a.Key(Press(kEscape, 9), 2));
    std::vector<std::uint32_t> tags;
    EXPECT_TRUE(b.Until([&] {
        std::uint32_t tag = 0;
        bool consumed = true;
        while (b.a.NextKey(tag, consumed)) {
            EXPECT_FALSE(consumed);
            tags.push_back(tag);
        }
        return tags.size() == 2;
    }, 2000));
    EXPECT_EQ(tags, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_FALSE(b.OnTheBus());
    EXPECT_FALSE(b.a.Key(Press(kReturn), 3));
}
