// SPDX-License-Identifier: MIT
// Answers to the bus's questions about the window's objects: the
// interfaces Accessible, Application, Value and Text of AT-SPI, and their
// properties.
#include "platform/atspi/AccessibleTree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kov::atspi {

namespace {

constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kApplication[] = "org.a11y.atspi.Application";
constexpr char kValue[] = "org.a11y.atspi.Value";
constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kPeer[] = "org.freedesktop.DBus.Peer";
constexpr char kCache[] = "org.a11y.atspi.Cache";
constexpr char kCachePath[] = "/org/a11y/atspi/cache";
constexpr char kNullPath[] = "/org/a11y/atspi/null";

const char* RoleName(std::uint32_t role) noexcept {
    switch (role) {
    case kRoleApplication: return "application";
    case kRoleFrame: return "frame";
    case kRoleLabel: return "label";
    case kRoleProgressBar: return "progress bar";
    case kRoleText: return "text";
    case kRolePushButton: return "push button";
    default: return "unknown";
    }
}

// A byte offset for a code-point offset, clamped to the text.
std::size_t ByteAt(const AccessibleText& text, long characters) noexcept {
    if (characters <= 0) return 0;
    const char* s = text.c_str();
    std::size_t at = 0;
    for (long seen = 0; at < text.length && seen < characters; ++seen) {
        ++at;
        while (at < text.length && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

// The code points from..to (to < 0: the end) as a new string.
void AppendRange(Writer& w, const AccessibleText& text, long from, long to) noexcept {
    const std::size_t start = ByteAt(text, from);
    const std::size_t end = to < 0 ? text.length : ByteAt(text, to);
    char small[256];
    std::unique_ptr<char[]> large;
    char* out = small;
    const std::size_t n = end > start ? end - start : 0;
    if (n + 1 > sizeof small) {
        large.reset(new (std::nothrow) char[n + 1]);
        if (!large) {
            w.String("");
            return;
        }
        out = large.get();
    }
    std::memcpy(out, text.c_str() + start, n);
    out[n] = 0;
    w.String(out);
}

// The value of one property as a variant; false when the object has none of that name.
bool AppendProperty(Writer& w, const Accessibility& tree, std::size_t node, const char* interface,
                    const char* name) noexcept {
    const AccessibleNode& n = tree.Node(node);
    const auto variant = [&](const char* signature, auto&& body) {
        w.Open(kDBusTypeVariant, signature);
        body();
        w.Close();
        return true;
    };
    if (std::strcmp(interface, kAccessible) == 0) {
        if (std::strcmp(name, "Name") == 0) return variant("s", [&] { w.String(n.name.c_str()); });
        if (std::strcmp(name, "Description") == 0 || std::strcmp(name, "Locale") == 0 ||
            std::strcmp(name, "AccessibleId") == 0 || std::strcmp(name, "HelpText") == 0) {
            return variant("s", [&] { w.String(""); });
        }
        if (std::strcmp(name, "Parent") == 0) {
            return variant("(so)", [&] {
                if (n.parent >= 0) {
                    w.Reference(tree.UniqueName(), n.parent);
                } else {
                    w.Reference(tree.ParentName().c_str(), tree.ParentPath().c_str());
                }
            });
        }
        if (std::strcmp(name, "ChildCount") == 0) {
            return variant("i", [&] { w.Int32(static_cast<std::int32_t>(ChildCount(tree, node))); });
        }
        return false;
    }
    if (std::strcmp(interface, kApplication) == 0 && node == 0) {
        if (std::strcmp(name, "ToolkitName") == 0) return variant("s", [&] { w.String("KOVSysProgressHandler"); });
        if (std::strcmp(name, "Version") == 0) return variant("s", [&] { w.String("1"); });
        if (std::strcmp(name, "AtspiVersion") == 0) return variant("s", [&] { w.String("2.1"); });
        if (std::strcmp(name, "Id") == 0) return variant("i", [&] { w.Int32(tree.Id()); });
        return false;
    }
    if (std::strcmp(interface, kValue) == 0 && n.hasValue) {
        double value = -1;
        if (std::strcmp(name, "MinimumValue") == 0) value = 0;
        if (std::strcmp(name, "MaximumValue") == 0) value = 100;
        if (std::strcmp(name, "MinimumIncrement") == 0) value = 1;
        if (std::strcmp(name, "CurrentValue") == 0) value = n.position;
        if (value < 0) return false;
        return variant("d", [&] { w.Double(value); });
    }
    if (std::strcmp(interface, kText) == 0 && n.hasText) {
        if (std::strcmp(name, "CharacterCount") == 0) {
            return variant("i", [&] { w.Int32(static_cast<std::int32_t>(n.text.characters)); });
        }
        if (std::strcmp(name, "CaretOffset") == 0) return variant("i", [&] { w.Int32(0); });
        return false;
    }
    return false;
}

const char* const kAccessibleProperties[] = {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId",
                                             "HelpText"};
const char* const kApplicationProperties[] = {"ToolkitName", "Version", "AtspiVersion", "Id"};
const char* const kValueProperties[] = {"MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue"};
const char* const kTextProperties[] = {"CharacterCount", "CaretOffset"};

template <std::size_t N>
void AppendAll(Writer& w, const Accessibility& tree, std::size_t node, const char* interface,
               const char* const (&names)[N]) noexcept {
    for (const char* name : names) {
        w.Open(kDBusTypeDictEntry, nullptr);
        w.String(name);
        AppendProperty(w, tree, node, interface, name);
        w.Close();
    }
}

bool Is(const char* a, const char* b) noexcept { return a != nullptr && std::strcmp(a, b) == 0; }

std::int32_t IndexInParent(const Accessibility& tree, std::size_t node) noexcept {
    const int parent = tree.Node(node).parent;
    if (parent < 0) return -1;
    std::int32_t index = 0;
    for (std::size_t i = 0; i < node; ++i) index += tree.Node(i).parent == parent;
    return index;
}

void AppendInterfaces(Writer& w, const Accessibility& tree, std::size_t node) noexcept {
    const AccessibleNode& n = tree.Node(node);
    w.Open(kDBusTypeArray, "s");
    w.String(kAccessible);
    if (node == 0) w.String(kApplication);
    if (n.hasValue) w.String(kValue);
    if (n.hasText) w.String(kText);
    w.Close();
}

void AppendStates(Writer& w, const AccessibleNode& n) noexcept {
    w.Open(kDBusTypeArray, "u");
    w.Uint32(n.states[0]);
    w.Uint32(n.states[1]);
    w.Close();
}

// What screen readers fetch in one call when they first meet the
// application; without it libatspi warns and asks object by object. The
// application itself is left out: its parent is the desktop, which an item
// can't name.
void AppendCacheItems(Writer& w, const Accessibility& tree) noexcept {
    w.Open(kDBusTypeArray, "((so)(so)(so)iiassusau)");
    for (std::size_t i = 1; i < tree.NodeCount(); ++i) {
        const AccessibleNode& n = tree.Node(i);
        w.Open(kDBusTypeStruct, nullptr);
        w.Reference(tree.UniqueName(), static_cast<int>(i));
        w.Reference(tree.UniqueName(), 0);
        w.Reference(tree.UniqueName(), n.parent);
        w.Int32(IndexInParent(tree, i));
        w.Int32(static_cast<std::int32_t>(ChildCount(tree, i)));
        AppendInterfaces(w, tree, i);
        w.String(n.name.c_str());
        w.Uint32(n.role);
        w.String("");
        AppendStates(w, n);
        w.Close();
    }
    w.Close();
}

}  // namespace

// ---- writing ------------------------------------------------------------------------

Writer::Writer(const DBus& d, DBusMessage* message) noexcept : d_(d) {
    d_.dbus_message_iter_init_append(message, &stack_[0]);
}

void Writer::Basic(int type, const void* value) noexcept {
    ok_ = ok_ && d_.dbus_message_iter_append_basic(&stack_[depth_], type, value) != 0;
}

void Writer::String(const char* s) noexcept { Basic(kDBusTypeString, &s); }
void Writer::Path(const char* s) noexcept { Basic(kDBusTypeObjectPath, &s); }
void Writer::Int32(std::int32_t v) noexcept { Basic(kDBusTypeInt32, &v); }
void Writer::Uint32(std::uint32_t v) noexcept { Basic(kDBusTypeUint32, &v); }
void Writer::Double(double v) noexcept { Basic(kDBusTypeDouble, &v); }

void Writer::Open(int type, const char* signature) noexcept {
    if (depth_ + 1 >= kDepth) {
        ok_ = false;
        return;
    }
    ok_ = ok_ && d_.dbus_message_iter_open_container(&stack_[depth_], type, signature, &stack_[depth_ + 1]) != 0;
    ++depth_;
}

void Writer::Close() noexcept {
    if (depth_ == 0) return;
    ok_ = ok_ && d_.dbus_message_iter_close_container(&stack_[depth_ - 1], &stack_[depth_]) != 0;
    --depth_;
}

void Writer::Reference(const char* name, const char* path) noexcept {
    Open(kDBusTypeStruct, nullptr);
    String(name);
    Path(path);
    Close();
}

void Writer::Reference(const char* name, int node) noexcept {
    char path[64];
    NodePath(node, path, sizeof path);
    Reference(name, path);
}

void NodePath(int node, char* out, std::size_t size) noexcept {
    if (node <= 0) {
        std::snprintf(out, size, "%s", kRootPath);
    } else {
        std::snprintf(out, size, "/org/a11y/atspi/accessible/%d", node);
    }
}

std::size_t ChildCount(const Accessibility& tree, std::size_t node) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < tree.NodeCount(); ++i) n += tree.Node(i).parent == static_cast<int>(node);
    return n;
}

namespace {

int NodeOfPath(const Accessibility& tree, const char* path) noexcept {
    if (path == nullptr) return -1;
    if (std::strcmp(path, kRootPath) == 0) return 0;
    static constexpr char kPrefix[] = "/org/a11y/atspi/accessible/";
    if (std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return -1;
    char* end = nullptr;
    const long n = std::strtol(path + sizeof kPrefix - 1, &end, 10);
    if (end == nullptr || *end != 0 || n <= 0 || static_cast<std::size_t>(n) >= tree.NodeCount()) return -1;
    return static_cast<int>(n);
}

// The call's arguments: up to two numbers and two strings, in order of their kind.
struct Arguments {
    long numbers[2] = {};
    const char* strings[2] = {"", ""};
    int numberCount = 0, stringCount = 0;
};
Arguments Read(const DBus& d, DBusMessage* call) noexcept {
    Arguments a;
    DBusMessageIter it;
    if (d.dbus_message_iter_init(call, &it) == 0) return a;
    do {
        const int type = d.dbus_message_iter_get_arg_type(&it);
        if (type == kDBusTypeInt32 && a.numberCount < 2) {
            std::int32_t v = 0;
            d.dbus_message_iter_get_basic(&it, &v);
            a.numbers[a.numberCount++] = v;
        } else if (type == kDBusTypeUint32 && a.numberCount < 2) {
            std::uint32_t v = 0;
            d.dbus_message_iter_get_basic(&it, &v);
            a.numbers[a.numberCount++] = static_cast<long>(v);
        } else if (type == kDBusTypeString && a.stringCount < 2) {
            d.dbus_message_iter_get_basic(&it, &a.strings[a.stringCount++]);
        } else if (type == kDBusTypeVariant && a.numberCount < 2) {
            DBusMessageIter inner;
            d.dbus_message_iter_recurse(&it, &inner);
            if (d.dbus_message_iter_get_arg_type(&inner) == kDBusTypeInt32) {
                std::int32_t v = 0;
                d.dbus_message_iter_get_basic(&inner, &v);
                a.numbers[a.numberCount++] = v;
            }
        }
    } while (d.dbus_message_iter_next(&it) != 0);
    return a;
}

}  // namespace

bool AnswerCall(const DBus& d, DBusConnection* connection, DBusMessage* call, Accessibility& tree) noexcept {
    const char* interface = d.dbus_message_get_interface(call);
    const char* member = d.dbus_message_get_member(call);
    const int node = NodeOfPath(tree, d.dbus_message_get_path(call));
    if (member == nullptr) return false;
    DBusMessage* reply = d.dbus_message_new_method_return(call);
    if (reply == nullptr) return false;
    Writer w(d, reply);
    bool answered = true;
    const Arguments args = Read(d, call);
    const AccessibleNode* n = node >= 0 ? &tree.Node(static_cast<std::size_t>(node)) : nullptr;
    const std::size_t at = static_cast<std::size_t>(node < 0 ? 0 : node);

    if (Is(interface, kPeer) && Is(member, "Ping")) {
        // an empty reply
    } else if (Is(interface, kCache) && Is(member, "GetItems") && Is(d.dbus_message_get_path(call), kCachePath)) {
        AppendCacheItems(w, tree);
    } else if (n == nullptr) {
        answered = false;
    } else if (Is(interface, kProperties) && Is(member, "Get")) {
        answered = AppendProperty(w, tree, at, args.strings[0], args.strings[1]);
    } else if (Is(interface, kProperties) && Is(member, "GetAll")) {
        w.Open(kDBusTypeArray, "{sv}");
        const char* of = args.strings[0];
        if (Is(of, kAccessible)) AppendAll(w, tree, at, of, kAccessibleProperties);
        if (Is(of, kApplication) && node == 0) AppendAll(w, tree, at, of, kApplicationProperties);
        if (Is(of, kValue) && n->hasValue) AppendAll(w, tree, at, of, kValueProperties);
        if (Is(of, kText) && n->hasText) AppendAll(w, tree, at, of, kTextProperties);
        w.Close();
    } else if (Is(interface, kProperties) && Is(member, "Set")) {
        // Only the registry's Id for the application can be set.
        answered = node == 0 && Is(args.strings[0], kApplication) && Is(args.strings[1], "Id");
        if (answered) tree.SetId(static_cast<std::int32_t>(args.numbers[0]));
    } else if (Is(interface, kAccessible) || interface == nullptr) {
        if (Is(member, "GetRole")) {
            w.Uint32(n->role);
        } else if (Is(member, "GetRoleName") || Is(member, "GetLocalizedRoleName")) {
            w.String(RoleName(n->role));
        } else if (Is(member, "GetState")) {
            AppendStates(w, *n);
        } else if (Is(member, "GetChildren")) {
            w.Open(kDBusTypeArray, "(so)");
            for (std::size_t i = 0; i < tree.NodeCount(); ++i) {
                if (tree.Node(i).parent == node) w.Reference(tree.UniqueName(), static_cast<int>(i));
            }
            w.Close();
        } else if (Is(member, "GetChildAtIndex")) {
            long index = args.numbers[0];
            int found = -1;
            for (std::size_t i = 0; i < tree.NodeCount() && found < 0; ++i) {
                if (tree.Node(i).parent == node && index-- == 0) found = static_cast<int>(i);
            }
            if (found >= 0) {
                w.Reference(tree.UniqueName(), found);
            } else {
                w.Reference("", kNullPath);
            }
        } else if (Is(member, "GetIndexInParent")) {
            w.Int32(IndexInParent(tree, at));
        } else if (Is(member, "GetApplication")) {
            w.Reference(tree.UniqueName(), 0);
        } else if (Is(member, "GetInterfaces")) {
            AppendInterfaces(w, tree, at);
        } else if (Is(member, "GetAttributes")) {
            w.Open(kDBusTypeArray, "{ss}");
            w.Close();
        } else if (Is(member, "GetRelationSet")) {
            w.Open(kDBusTypeArray, "(ua(so))");
            w.Close();
        } else {
            answered = false;
        }
    } else if (Is(interface, kApplication) && node == 0 && Is(member, "GetLocale")) {
        w.String("");
    } else if (Is(interface, kText) && n->hasText) {
        const long characters = static_cast<long>(n->text.characters);
        if (Is(member, "GetText")) {
            AppendRange(w, n->text, args.numbers[0], args.numbers[1]);
        } else if (Is(member, "GetCharacterAtOffset")) {
            // The code point itself, decoded from its UTF-8.
            const std::size_t from = ByteAt(n->text, args.numbers[0]);
            const std::size_t to = ByteAt(n->text, args.numbers[0] + 1);
            std::int32_t c = 0;
            if (args.numbers[0] >= 0 && to > from) {
                const unsigned char* s = reinterpret_cast<const unsigned char*>(n->text.c_str()) + from;
                const std::size_t len = to - from;
                c = len == 1 ? s[0] : static_cast<std::int32_t>(s[0] & (0x7F >> len));
                for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (s[i] & 0x3F);
            }
            w.Int32(c);
        } else if (Is(member, "GetStringAtOffset") || Is(member, "GetTextAtOffset")) {
            // One line, whatever the granularity asked.
            AppendRange(w, n->text, 0, -1);
            w.Int32(0);
            w.Int32(static_cast<std::int32_t>(characters));
        } else if (Is(member, "GetNSelections")) {
            w.Int32(0);
        } else {
            answered = false;
        }
    } else {
        answered = false;
    }

    if (!answered || !w.Ok()) {
        d.dbus_message_unref(reply);
        reply = d.dbus_message_new_error(call, "org.freedesktop.DBus.Error.UnknownMethod", "not supported");
        if (reply == nullptr) return false;
    }
    d.dbus_connection_send(connection, reply, nullptr);
    d.dbus_message_unref(reply);
    return answered;
}

}  // namespace kov::atspi
