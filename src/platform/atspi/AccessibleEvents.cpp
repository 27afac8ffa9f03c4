// SPDX-License-Identifier: MIT
// What the window's objects announce on the bus: their coming, their
// changes, their focus and their end.
#include "platform/atspi/Accessibility.h"

#include "platform/atspi/AccessibleTree.h"
#include "platform/linux/MonotonicClock.h"

#include <cstring>

namespace kov::atspi {

namespace {

constexpr char kEventObject[] = "org.a11y.atspi.Event.Object";
constexpr char kEventWindow[] = "org.a11y.atspi.Event.Window";
constexpr char kEventFocus[] = "org.a11y.atspi.Event.Focus";
// Writing the last events out when the window closes.
constexpr int kFlushBoundMs = 100;

}  // namespace

// Active from the start, as the window asks for the foreground; after that
// it follows the focus. The focused control is focused only while the
// window is active, as toolkits have it.
void Accessibility::FocusChanged(bool in) noexcept {
    if (nodeCount_ < 2) return;
    AccessibleNode& frame = nodes_[1];
    const bool was = (frame.states[0] & (1u << kStateActive)) != 0;
    if (was == in) return;
    frame.Set(kStateActive, in);
    if (focus_ >= 0) nodes_[focus_].Set(kStateFocused, in);
    if (phase_ != Phase::Registered) return;
    const std::int32_t zero = 0;
    const char* title = frame.name.c_str();
    if (!in) ShowFocus(false);
    Emit(1, kEventObject, "StateChanged", "active", in ? 1 : 0, 0, 'i', &zero);
    Emit(1, kEventWindow, in ? "Activate" : "Deactivate", "", 0, 0, 's', &title);
    if (in) ShowFocus(true);
}

// The focused control's state, and on the way in the focus event that moves
// a screen reader's locus of focus there.
void Accessibility::ShowFocus(bool in) noexcept {
    if (focus_ < 0) return;
    const std::int32_t zero = 0;
    Emit(focus_, kEventObject, "StateChanged", "focused", in ? 1 : 0, 0, 'i', &zero);
    if (in) Emit(focus_, kEventFocus, "Focus", "", 0, 0, 'i', &zero);
}

// ---- events -------------------------------------------------------------------------

void Accessibility::Emit(int node, const char* interface, const char* member, const char* detail, int one, int two,
                         char variantType, const void* value, int child) noexcept {
    char path[64];
    NodePath(node, path, sizeof path);
    Writer w;
    w.Signal(path, interface, member);
    w.String(detail);
    w.Int32(one);
    w.Int32(two);
    if (child >= 0) {
        w.OpenVariant("(so)");
        Reference(w, uniqueName_.c_str(), child);
    } else {
        const char signature[2] = {variantType, 0};
        w.OpenVariant(signature);
        if (variantType == 's') {
            w.String(*static_cast<const char* const*>(value));
        } else if (variantType == 'd') {
            w.Double(*static_cast<const double*>(value));
        } else {
            w.Int32(*static_cast<const std::int32_t*>(value));
        }
    }
    w.Close();
    w.OpenArray("{sv}");
    w.Close();
    bus_.Send(w);
}

void Accessibility::Registered() noexcept {
    phase_ = Phase::Registered;
    SetTimer(0);
    for (std::size_t i = 0; i < nodeCount_; ++i) {
        if (!nodes_[i].spokenText.CopyFrom(nodes_[i].text)) nodes_[i].spokenText = {};
        nodes_[i].spokenPosition = nodes_[i].position;
    }
    const std::int32_t zero = 0;
    const char* title = nodes_[1].name.c_str();
    Emit(0, kEventObject, "ChildrenChanged", "add", 0, 0, 0, nullptr, 1);
    Emit(1, kEventWindow, "Create", "", 0, 0, 's', &title);
    Emit(1, kEventObject, "StateChanged", "showing", 1, 0, 'i', &zero);
    if ((nodes_[1].states[0] & (1u << kStateActive)) != 0) {
        Emit(1, kEventWindow, "Activate", "", 0, 0, 's', &title);
        Emit(1, kEventObject, "StateChanged", "active", 1, 0, 'i', &zero);
        ShowFocus(true);
    }
}

// What really changed since the last announcement.
void Accessibility::Announce() noexcept {
    for (std::size_t i = 2; i < nodeCount_; ++i) {
        AccessibleNode& n = nodes_[i];
        const int node = static_cast<int>(i);
        if (n.hasValue && n.position != n.spokenPosition) {
            n.spokenPosition = n.position;
            const double value = n.position;
            Emit(node, kEventObject, "PropertyChange", "accessible-value", 0, 0, 'd', &value);
        }
        if (n.hasText && !n.text.Same(n.spokenText)) {
            const char* before = n.spokenText.c_str();
            const char* after = n.text.c_str();
            if (n.role == kRoleLabel) {
                Emit(node, kEventObject, "PropertyChange", "accessible-name", 0, 0, 's', &after);
            }
            Emit(node, kEventObject, "TextChanged", "delete", 0, static_cast<int>(n.spokenText.characters),
                 's', &before);
            Emit(node, kEventObject, "TextChanged", "insert", 0, static_cast<int>(n.text.characters),
                 's', &after);
            n.spokenText.CopyFrom(n.text);
        }
    }
}

void Accessibility::Close() noexcept {
    if (bus_.Ready() && phase_ == Phase::Registered) {
        Announce();
        const std::int32_t zero = 0;
        const char* title = nodes_[1].name.c_str();
        if ((nodes_[1].states[0] & (1u << kStateActive)) != 0) {
            ShowFocus(false);
            Emit(1, kEventObject, "StateChanged", "active", 0, 0, 'i', &zero);
            Emit(1, kEventWindow, "Deactivate", "", 0, 0, 's', &title);
        }
        Emit(1, kEventObject, "StateChanged", "showing", 0, 0, 'i', &zero);
        Emit(1, kEventWindow, "Destroy", "", 0, 0, 's', &title);
        for (std::size_t i = 1; i < nodeCount_; ++i) {
            Emit(static_cast<int>(i), kEventObject, "StateChanged", "defunct", 1, 0, 'i', &zero);
        }
        Emit(0, kEventObject, "ChildrenChanged", "remove", 0, 0, 0, nullptr, 1);
        Writer leave;
        leave.MethodCall(kRegistry, kRootPath, "org.a11y.atspi.Socket", "Unembed");
        leave.Reference(uniqueName_.c_str(), kRootPath);
        leave.NoReplyExpected();
        bus_.Send(leave);
        // Out within a bound: a bus that has stopped reading doesn't hold the window.
        bus_.FlushWithin(MonotonicNs() + static_cast<std::uint64_t>(kFlushBoundMs) * 1000000u);
    }
    Drop();
    heldFirst_ = heldCount_ = 0;  // the window that would act on them is going
}

}  // namespace kov::atspi
