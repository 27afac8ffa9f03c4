// SPDX-License-Identifier: MIT
// The window as screen readers see it: an application on the desktop's
// accessibility bus (AT-SPI over D-Bus, spoken by our own client) with a
// dialog, and a label, a progress bar or a text for each control. It knows no
// window system: its presenter hands it the bus addresses, the focus, where
// the window and its controls are, and its keys. All calls come from the
// window's thread; nothing here waits on the bus.
#pragma once

#include "platform/atspi/BusConnection.h"
#include "platform/dialoghost/Surface.h"
#include "platform/posix/UniqueDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kov::atspi {

// Text as UTF-8, with its length in code points.
struct AccessibleText {
    std::unique_ptr<char[]> bytes;
    std::size_t length = 0;      // bytes
    std::size_t characters = 0;  // code points
    bool Set(const WCHAR* units, std::size_t n) noexcept;
    bool Same(const AccessibleText& other) const noexcept;
    bool CopyFrom(const AccessibleText& other) noexcept;
    const char* c_str() const noexcept { return bytes ? bytes.get() : ""; }
};

// A rectangle in pixels.
struct Box {
    int left = 0, top = 0, width = 0, height = 0;
};

// A key as the window system gave it. Keysyms are X11's, which xkb shares.
struct KeyEvent {
    bool pressed = true;          // else released
    std::uint32_t keysym = 0;
    std::uint32_t keycode = 0;    // the keyboard's own code for it
    std::uint32_t modifiers = 0;  // X11's mask: Shift 1, Lock 2, Control 4, Mod1 8 ... Mod5 128
    const char* text = nullptr;   // what it types, in UTF-8; null: found from the keysym
    std::uint32_t timestamp = 0;  // the event's time in milliseconds
};

// How long a key waits for the screen reader's verdict before the window acts
// on it: ten times the round trip through the bus, the registry and Orca
// (1 to 15 ms here), and below the fifth of a second after which a key's
// effect starts to feel late.
inline constexpr std::uint64_t kKeyBoundNs = 150000000u;

struct AccessibleNode {
    std::uint32_t role = 0;
    int parent = -1;
    int control = -1;  // the window's control, for its children
    std::uint32_t states[2] = {};
    Box box;  // in the window, in pixels
    AccessibleText name;
    AccessibleText text;  // for labels and texts
    AccessibleText spokenText;
    int position = 0;  // for progress bars, 0..100
    int spokenPosition = 0;
    bool hasText = false;
    bool hasValue = false;
    void Set(int state, bool on) noexcept;
};

class Accessibility {
public:
    Accessibility() noexcept = default;
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // Copies the window's caption and controls; talks to no one.
    void Describe(const dialoghost::SurfaceWindow& window) noexcept;
    // After the first paint: connects to the desktop's accessibility bus (as
    // the window system publishes it), else asks the session bus's org.a11y.Bus
    // for it. Either may be null; only their local sockets are tried. With
    // neither it does nothing.
    void Start(const char* desktopBus, const char* sessionBus, int windowDescriptor) noexcept;
    // What the window's loop waits on: the window system's descriptor, or one
    // that is ready when it or the bus (or the bus's bound) is.
    int Descriptor(int windowDescriptor) const noexcept;
    // Copies a control's new text or position; announced by Serve.
    void ControlChanged(std::size_t index, const WCHAR* text, std::size_t length, int position) noexcept;
    // The window took the input focus or lost it: the dialog's "active", and
    // its focused control's "focused".
    void FocusChanged(bool in) noexcept;
    // The window's size and a control's rectangle, in pixels as laid out (at
    // the desktop's DPI); until then every object has no size.
    void Sized(int width, int height) noexcept;
    void ControlPlaced(std::size_t index, int left, int top, int width, int height) noexcept;
    // Where the window's top-left corner is on the screen, as the window
    // system last said. A window system that doesn't tell (Wayland) passes
    // false: screen coordinates are then the window's own.
    void Placed(int screenX, int screenY, bool haveScreenPosition) noexcept;
    // Offers a key to the screen reader before the window acts on it, as a
    // toolkit's bridge does (the registry's NotifyListenersSync). False: act on
    // it now (no bus, or too many held). True: it is held; its verdict comes
    // from NextKey, in the order the keys came, within kKeyBoundNs. `tag` is
    // the presenter's, handed back with the verdict.
    bool Key(const KeyEvent& key, std::uint32_t tag) noexcept;
    // The next held key whose verdict is known; `consumed`: a screen reader
    // took it, and the window must not act on it. The presenter asks after
    // each Serve and each Key, until it is false.
    bool NextKey(std::uint32_t& tag, bool& consumed) noexcept;
    // Reads and answers the bus and announces what changed; never blocks.
    // `readable`: the descriptor was ready in the last wait.
    void Serve(bool readable) noexcept;
    // Announces the window's end, leaves the registry and closes the bus.
    void Close() noexcept;

    // The objects, for the answers to the bus's calls (AccessibleTree.cpp).
    std::size_t NodeCount() const noexcept { return nodeCount_; }
    const AccessibleNode& Node(std::size_t i) const noexcept { return nodes_[i]; }
    const char* UniqueName() const noexcept { return uniqueName_.c_str(); }
    const AccessibleText& ParentName() const noexcept { return parentName_; }
    const AccessibleText& ParentPath() const noexcept { return parentPath_; }
    void SetId(std::int32_t id) noexcept { id_ = id; }
    std::int32_t Id() const noexcept { return id_; }
    // A node's rectangle in AT-SPI's coordinates: 0 the screen, 1 the window,
    // 2 its parent. False for the application, or another kind.
    bool Extents(std::size_t node, std::uint32_t coordinates, Box& out) const noexcept;
    // The control that takes the keyboard focus; -1: none.
    int FocusNode() const noexcept { return focus_; }

private:
    enum class Phase { Off, SessionHello, SessionAddress, Hello, Embed, Registered };

    bool Build(const dialoghost::SurfaceWindow& window) noexcept;
    void Drop() noexcept;
    void Greeted() noexcept;
    bool Call(const char* destination, const char* path, const char* interface, const char* member,
              const char* argument, bool reference) noexcept;
    void Receive(const Message& message) noexcept;
    void Registered() noexcept;
    void Announce() noexcept;
    void Emit(int node, const char* interface, const char* member, const char* detail, int one, int two,
              char variantType, const void* value, int child = -1) noexcept;
    void SetTimer(std::uint64_t atNs) noexcept;
    void ShowFocus(bool in) noexcept;
    bool KeyAnswered(const Message& message) noexcept;
    void ExpireKeys(std::uint64_t nowNs) noexcept;
    std::uint64_t NextKeyDeadline() const noexcept;
    void ReleaseKeys() noexcept;

    BusConnection bus_;
    UniqueDescriptor epoll_;
    UniqueDescriptor timer_;
    std::uint64_t timerAtNs_ = 0;
    Phase phase_ = Phase::Off;
    std::uint32_t waitingFor_ = 0;  // the serial of the call whose reply comes next
    std::uint64_t deadlineNs_ = 0;
    std::int32_t id_ = 0;

    std::unique_ptr<AccessibleNode[]> nodes_;
    std::size_t nodeCount_ = 0;
    int focus_ = -1;
    int screenX_ = 0, screenY_ = 0;
    bool onScreen_ = false;

    // Keys sent to the registry, oldest first, until their verdicts are taken.
    struct HeldKey {
        std::uint32_t tag;
        std::uint32_t serial;
        std::uint64_t deadlineNs;
        bool known;
        bool consumed;
    };
    static constexpr std::size_t kMostHeldKeys = 32;
    HeldKey held_[kMostHeldKeys] = {};
    std::size_t heldFirst_ = 0, heldCount_ = 0;
    // A key went unanswered: the next ones are sent, but not held, until the
    // registry answers again.
    bool keysUnanswered_ = false;
    AccessibleText uniqueName_;
    AccessibleText parentName_;
    AccessibleText parentPath_;
};

// Writes the answer to one method call to the objects into `reply`: a
// return, or an error for what they don't have. True for a return.
bool AnswerCall(const Message& call, Accessibility& tree, Writer& reply) noexcept;

}  // namespace kov::atspi
