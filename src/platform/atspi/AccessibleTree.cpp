// SPDX-License-Identifier: MIT
// Answers to the bus's questions about the window's objects: the
// interfaces Accessible, Application, Component, Value and Text of AT-SPI,
// and their properties.
#include "platform/atspi/AccessibleTree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kov::atspi {

namespace {

// Turns one incoming D-Bus method call into one reply about the application, its window or a
// control. AnswerCall maps the object path to a node index, sorts the arguments by kind, looks the
// method up in kMethods, checks that the node can have it, and lets a small answer function write
// the reply's body. The answer functions keep no state of their own: they read the Accessibility
// tree and write to the Writer held in Call, and SetProperty alone changes the tree. Nodes are
// known by index, with 0 for the application, and the parent index stored in a node is the one
// link from which children, counts and positions are worked out.
constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kApplication[] = "org.a11y.atspi.Application";
constexpr char kValue[] = "org.a11y.atspi.Value";
constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kComponent[] = "org.a11y.atspi.Component";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kPeer[] = "org.freedesktop.DBus.Peer";
constexpr char kCache[] = "org.a11y.atspi.Cache";
constexpr char kCachePath[] = "/org/a11y/atspi/cache";
// Stands for "no object" in answers that must carry a reference, such as a child index out of
// range.
constexpr char kNullPath[] = "/org/a11y/atspi/null";

// Serves both GetRoleName and GetLocalizedRoleName, so the names go out untranslated. A new role
// needs a case here or it is announced as "unknown".
const char* RoleName(std::uint32_t role) noexcept {
    switch (role) {
    case kRoleApplication: return "application";
    case kRoleDialog: return "dialog";
    case kRoleLabel: return "label";
    case kRoleProgressBar: return "progress bar";
    case kRoleText: return "text";
    case kRolePushButton: return "push button";
    default: return "unknown";
    }
}

// A byte offset for a code-point offset, clamped to the text.
std::size_t ByteAt(const AccessibleText& text, long characters) noexcept {
    // A negative offset counts as the start of the text.
    if (characters <= 0) return 0;
    const char* s = text.c_str();
    std::size_t at = 0;
    // Each round steps over one lead byte and then its continuation bytes (10xxxxxx), so the
    // result is always on a character boundary or at the end. For "éa", with é in two bytes,
    // offset 1 gives byte 2 and offset 9 gives byte 3, the length.
    for (long seen = 0; at < text.length && seen < characters; ++seen) {
        ++at;
        while (at < text.length && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

// The code points from..to (to < 0: the end).
void AppendRange(Writer& w, const AccessibleText& text, long from, long to) noexcept {
    const std::size_t start = ByteAt(text, from);
    const std::size_t end = to < 0 ? text.length : ByteAt(text, to);
    // A range that is reversed or past the end becomes an empty string; without the check the
    // unsigned subtraction would wrap to a huge length.
    w.String(text.c_str() + start, end > start ? end - start : 0);
}

// The value of one property as a variant; false when the object has none of that name.
bool AppendProperty(Writer& w, const Accessibility& tree, std::size_t node, const char* interface,
                    const char* name) noexcept {
    // The interface and the name go straight to strcmp, so neither may be null.
    const AccessibleNode& n = tree.Node(node);
    // Wraps the body in a variant of the given signature. The body must write just one value of
    // that type. It returns true so that a branch can write and report success in one statement.
    const auto variant = [&](const char* signature, auto&& body) {
        w.OpenVariant(signature);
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
                // Node 0 has no parent in this tree. Its parent is an object under another bus
                // name, which the tree keeps as a name and a path.
                if (n.parent >= 0) {
                    Reference(w, tree.UniqueName(), n.parent);
                } else {
                    w.Reference(tree.ParentName().c_str(), tree.ParentPath().c_str());
                }
            });
        }
        if (std::strcmp(name, "ChildCount") == 0) {
            return variant("i", [&] { w.Int32(static_cast<std::int32_t>(ChildCount(tree, node))); });
        }
        // Nothing has been written when this function returns false, so the caller is free to send
        // an error instead.
        return false;
    }
    // The application's properties belong to node 0 alone; asked of another node, they fall
    // through to the final false.
    if (std::strcmp(interface, kApplication) == 0 && node == 0) {
        if (std::strcmp(name, "ToolkitName") == 0) return variant("s", [&] { w.String("KOVSysProgressHandler"); });
        if (std::strcmp(name, "Version") == 0) return variant("s", [&] { w.String("1"); });
        if (std::strcmp(name, "AtspiVersion") == 0) return variant("s", [&] { w.String("2.1"); });
        if (std::strcmp(name, "Id") == 0) return variant("i", [&] { w.Int32(tree.Id()); });
        return false;
    }
    if (std::strcmp(interface, kValue) == 0 && n.hasValue) {
        // -1 marks a name that matched nothing. This works because the range starts at 0, so a
        // position has to be 0 or more to be reported.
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
            // Counted in code points, not bytes, to agree with the offsets that ByteAt takes.
            return variant("i", [&] { w.Int32(static_cast<std::int32_t>(n.text.characters)); });
        }
        if (std::strcmp(name, "CaretOffset") == 0) return variant("i", [&] { w.Int32(0); });
        return false;
    }
    return false;
}

// GetAll sends the names in these four lists, and each must have a branch in AppendProperty. A
// property added in one place has to be added in the other.
const char* const kAccessibleProperties[] = {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId",
                                             "HelpText"};
const char* const kApplicationProperties[] = {"ToolkitName", "Version", "AtspiVersion", "Id"};
const char* const kValueProperties[] = {"MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue"};
const char* const kTextProperties[] = {"CharacterCount", "CaretOffset"};

template <std::size_t N>
void AppendAll(Writer& w, const Accessibility& tree, std::size_t node, const char* interface,
               const char* const (&names)[N]) noexcept {
    // The result of AppendProperty is not looked at, so the caller must first make sure that the
    // node has the interface. A name without a value would leave a dictionary entry half filled.
    for (const char* name : names) {
        w.OpenDictEntry();
        w.String(name);
        AppendProperty(w, tree, node, interface, name);
        w.Close();
    }
}

// Null in the first argument simply doesn't match; the second must be a real string.
bool Is(const char* a, const char* b) noexcept { return a != nullptr && std::strcmp(a, b) == 0; }

std::int32_t IndexInParent(const Accessibility& tree, std::size_t node) noexcept {
    const int parent = tree.Node(node).parent;
    if (parent < 0) return -1;
    std::int32_t index = 0;
    // Counts the earlier nodes with the same parent, so siblings are ordered by node index, as in
    // GetChildren and GetChildAtIndex. With parents -1, 0, 1, 1, 1, node 3 has only node 2 before
    // it and gets 1. The application gets -1.
    for (std::size_t i = 0; i < node; ++i) index += tree.Node(i).parent == parent;
    return index;
}

void AppendInterfaces(Writer& w, const Accessibility& tree, std::size_t node) noexcept {
    const AccessibleNode& n = tree.Node(node);
    w.OpenArray("s");
    w.String(kAccessible);
    // What is listed here has to agree with the conditions in Given: a client calls the interfaces
    // it finds in this list, and the application has no Component.
    if (node == 0) w.String(kApplication);
    if (node != 0) w.String(kComponent);
    if (n.hasValue) w.String(kValue);
    if (n.hasText) w.String(kText);
    w.Close();
}

void AppendStates(Writer& w, const AccessibleNode& n) noexcept {
    // AT-SPI sends a state set as two 32-bit words, the low one first. State 43, read-only, is
    // thus bit 11 of the second word.
    w.OpenArray("u");
    w.Uint32(n.states[0]);
    w.Uint32(n.states[1]);
    w.Close();
}

// What screen readers fetch in one call when they first meet the
// application; without it libatspi warns and asks object by object. The
// application itself is left out: its parent is the desktop, which an item
// can't name.
void AppendCacheItems(Writer& w, const Accessibility& tree) noexcept {
    // The writes below must follow this signature field by field: the object, its application, its
    // parent, the index, the child count, the interfaces, the name, the role, the description and
    // the states.
    w.OpenArray("((so)(so)(so)iiassusau)");
    for (std::size_t i = 1; i < tree.NodeCount(); ++i) {
        const AccessibleNode& n = tree.Node(i);
        w.OpenStruct();
        Reference(w, tree.UniqueName(), static_cast<int>(i));
        // The application is node 0 for every item.
        Reference(w, tree.UniqueName(), 0);
        Reference(w, tree.UniqueName(), n.parent);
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

void Reference(Writer& w, const char* name, int node) noexcept {
    // Room enough for any node: the prefix has 27 characters, and an int adds at most 10 digits
    // and the NUL.
    char path[64];
    NodePath(node, path, sizeof path);
    w.Reference(name, path);
}

void NodePath(int node, char* out, std::size_t size) noexcept {
    // The application's path ends in "root", not in a number, and anything below 0 is given that
    // path too. NodeOfPath is the way back and must change together with this.
    if (node <= 0) {
        std::snprintf(out, size, "%s", kRootPath);
    } else {
        std::snprintf(out, size, "/org/a11y/atspi/accessible/%d", node);
    }
}

std::size_t ChildCount(const Accessibility& tree, std::size_t node) noexcept {
    std::size_t n = 0;
    // Nothing caches the children, so each count goes through the whole tree.
    for (std::size_t i = 0; i < tree.NodeCount(); ++i) n += tree.Node(i).parent == static_cast<int>(node);
    return n;
}

namespace {

int NodeOfPath(const Accessibility& tree, const WireText& path) noexcept {
    if (path.Is(kRootPath)) return 0;
    static constexpr char kPrefix[] = "/org/a11y/atspi/accessible/";
    // The path must go on after the prefix, so strtol below has at least one character to read.
    // The -1 leaves out the NUL that sizeof counts.
    if (path.size <= sizeof kPrefix - 1 || std::strncmp(path.data, kPrefix, sizeof kPrefix - 1) != 0) return -1;
    char* end = nullptr;
    const long n = std::strtol(path.data + sizeof kPrefix - 1, &end, 10);
    // The number must run to the end of the path and name an existing node: "3x" is refused. So is
    // 0, since the application goes by its root path. A number too big for long comes back as the
    // largest long and fails the comparison with NodeCount.
    if (end == nullptr || *end != 0 || n <= 0 || static_cast<std::size_t>(n) >= tree.NodeCount()) return -1;
    return static_cast<int>(n);
}

// The call's arguments: up to three numbers and two strings, in order of their kind.
struct Arguments {
    // What the call doesn't supply stays 0 or an empty string, so an answer can read any slot
    // without checking the counts.
    long numbers[3] = {};
    const char* strings[2] = {"", ""};
    int numberCount = 0, stringCount = 0;
};

Arguments Read(const Message& call) noexcept {
    Arguments a;
    Reader r(call);
    // Numbers and strings are counted apart. Contains(x, y, type) fills numbers 0, 1 and 2, while
    // Properties.Set(interface, name, variant) fills both strings and number 0. The loop ends at
    // the last argument or at the first that can't be read.
    for (bool more = true; more;) {
        const char type = r.Type();
        if (type == 0) break;
        if (type == 'i' && a.numberCount < 3) {
            std::int32_t v = 0;
            more = r.Int32(v);
            a.numbers[a.numberCount++] = v;
        } else if (type == 'u' && a.numberCount < 3) {
            std::uint32_t v = 0;
            more = r.Uint32(v);
            a.numbers[a.numberCount++] = static_cast<long>(v);
        } else if (type == 's' && a.stringCount < 2) {
            WireText s;
            more = r.Text(s);
            // Only the pointer is kept, so the text it points to must outlive these Arguments.
            a.strings[a.stringCount++] = s.data;
        } else if (type == 'v' && a.numberCount < 3) {
            Reader inner;
            more = r.Enter(inner);
            std::int32_t v = 0;
            // Only a signed 32-bit number is taken out of a variant, which is the type of the Id
            // that SetProperty expects. Other contents leave the slot unused.
            if (inner.Type() == 'i' && inner.Int32(v)) a.numbers[a.numberCount++] = v;
        } else {
            // Other types, and arguments beyond the slots, are stepped over so that later ones can
            // still be read.
            more = r.Skip();
        }
    }
    return a;
}

// One call as its answer sees it.
struct Call {
    // The references are borrowed for the length of one AnswerCall.
    const Message& message;
    Accessibility& tree;
    Writer& w;
    const Arguments args;
    const int node;  // -1: no object of ours
    // Null when node is -1. Answers use it unchecked, so their entry in kMethods must ask for
    // Node, Text or Component.
    const AccessibleNode* n;
    // The node as an index; it is 0 when node is -1, so it means something only once Given has
    // passed.
    const std::size_t at;
};

// What an answer needs to be given at all.
enum class Needs { Nothing, CachePath, Node, Application, Text, Component };

struct Method {
    const char* interface;
    const char* member;
    Needs needs;
    // An answer writes only the body, as AnswerCall has already begun the reply.
    bool (*answer)(Call& c) noexcept;  // false: the object has no such thing
};

bool Ping(Call&) noexcept { return true; }  // an empty reply

bool GetItems(Call& c) noexcept {
    AppendCacheItems(c.w, c.tree);
    return true;
}

bool GetProperty(Call& c) noexcept { return AppendProperty(c.w, c.tree, c.at, c.args.strings[0], c.args.strings[1]); }

bool GetAllProperties(Call& c) noexcept {
    // An interface that the node lacks, or that has no properties here, gives an empty dictionary,
    // where Get gives an error. The conditions below repeat those of AppendProperty, which
    // AppendAll relies on.
    c.w.OpenArray("{sv}");
    const char* of = c.args.strings[0];
    if (Is(of, kAccessible)) AppendAll(c.w, c.tree, c.at, of, kAccessibleProperties);
    if (Is(of, kApplication) && c.node == 0) AppendAll(c.w, c.tree, c.at, of, kApplicationProperties);
    if (Is(of, kValue) && c.n->hasValue) AppendAll(c.w, c.tree, c.at, of, kValueProperties);
    if (Is(of, kText) && c.n->hasText) AppendAll(c.w, c.tree, c.at, of, kTextProperties);
    c.w.Close();
    return true;
}

// Only the registry's Id for the application can be set.
bool SetProperty(Call& c) noexcept {
    if (c.node != 0 || !Is(c.args.strings[0], kApplication) || !Is(c.args.strings[1], "Id")) return false;
    // Read has unwrapped the variant into number 0; it is 0 if the variant held no signed 32-bit
    // number.
    c.tree.SetId(static_cast<std::int32_t>(c.args.numbers[0]));
    return true;
}

bool GetRole(Call& c) noexcept {
    c.w.Uint32(c.n->role);
    return true;
}

bool GetRoleName(Call& c) noexcept {
    c.w.String(RoleName(c.n->role));
    return true;
}

bool GetState(Call& c) noexcept {
    AppendStates(c.w, *c.n);
    return true;
}

bool GetChildren(Call& c) noexcept {
    c.w.OpenArray("(so)");
    for (std::size_t i = 0; i < c.tree.NodeCount(); ++i) {
        // Direct children only; a node without any gives an empty array.
        if (c.tree.Node(i).parent == c.node) Reference(c.w, c.tree.UniqueName(), static_cast<int>(i));
    }
    c.w.Close();
    return true;
}

bool GetChildAtIndex(Call& c) noexcept {
    long index = c.args.numbers[0];
    int found = -1;
    for (std::size_t i = 0; i < c.tree.NodeCount() && found < 0; ++i) {
        // The index goes down only at children, because && stops at other nodes. For index 1 and
        // children 2, 3 and 4, node 2 lowers it to 0 and node 3 is found. A negative index never
        // meets 0.
        if (c.tree.Node(i).parent == c.node && index-- == 0) found = static_cast<int>(i);
    }
    if (found >= 0) {
        Reference(c.w, c.tree.UniqueName(), found);
    } else {
        // No such child is still a successful answer, with the null object in it, not an error.
        c.w.Reference("", kNullPath);
    }
    return true;
}

bool GetIndexInParent(Call& c) noexcept {
    c.w.Int32(IndexInParent(c.tree, c.at));
    return true;
}

bool GetApplication(Call& c) noexcept {
    Reference(c.w, c.tree.UniqueName(), 0);
    return true;
}

bool GetInterfaces(Call& c) noexcept {
    AppendInterfaces(c.w, c.tree, c.at);
    return true;
}

bool GetAttributes(Call& c) noexcept {
    // Even an empty array carries its element type, so the reply keeps the signature the caller
    // expects.
    c.w.OpenArray("{ss}");
    c.w.Close();
    return true;
}

bool GetRelationSet(Call& c) noexcept {
    c.w.OpenArray("(ua(so))");
    c.w.Close();
    return true;
}

bool GetLocale(Call& c) noexcept {
    c.w.String("");
    return true;
}

bool GetText(Call& c) noexcept {
    // The arguments are the start and the end in code points; an end of -1 asks for the rest of
    // the text.
    AppendRange(c.w, c.n->text, c.args.numbers[0], c.args.numbers[1]);
    return true;
}

// The code point itself, decoded from its UTF-8.
bool GetCharacterAtOffset(Call& c) noexcept {
    const AccessibleText& text = c.n->text;
    const long offset = c.args.numbers[0];
    const std::size_t from = ByteAt(text, offset);
    const std::size_t to = ByteAt(text, offset + 1);
    std::int32_t code = 0;
    // Past the end both byte offsets are equal, and the answer is 0.
    if (offset >= 0 && to > from) {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(text.c_str()) + from;
        const std::size_t len = to - from;
        // The mask strips the length marker from the lead byte. A single byte is taken whole, as
        // 0x7F >> 1 would cut "A" (0x41) down to 1. For é, bytes C3 A9, the mask 0x1F leaves 3,
        // and the loop makes 3 * 64 + 0x29 = 233, U+00E9.
        code = len == 1 ? s[0] : static_cast<std::int32_t>(s[0] & (0x7F >> len));
        for (std::size_t i = 1; i < len; ++i) code = (code << 6) | (s[i] & 0x3F);
    }
    c.w.Int32(code);
    return true;
}

// One line, whatever the granularity asked.
bool GetStringAtOffset(Call& c) noexcept {
    // The reply is the string, then its start and end in code points, in that order. The offset
    // asked for is ignored too, as the whole text is the one line.
    AppendRange(c.w, c.n->text, 0, -1);
    c.w.Int32(0);
    c.w.Int32(static_cast<std::int32_t>(c.n->text.characters));
    return true;
}

bool GetNSelections(Call& c) noexcept {
    c.w.Int32(0);
    return true;
}

// ---- Component: where the objects are -------------------------------------------------

// AT-SPI's layers.
constexpr std::uint32_t kLayerWidget = 3;
constexpr std::uint32_t kLayerWindow = 7;

bool Inside(const Box& b, long x, long y) noexcept {
    // The right and bottom edges are outside: left 10 and width 5 cover 10 to 14. A box of no
    // width or height holds no point.
    return x >= b.left && y >= b.top && x - b.left < b.width && y - b.top < b.height;
}

// The object's extents in the coordinates the call names last; false for a kind we don't know.
bool ExtentsOf(const Call& c, std::size_t node, int coordinatesAt, Box& out) noexcept {
    // coordinatesAt is the slot in numbers: 0 where the coordinate type is the only argument, 2
    // where x and y come before it.
    return c.tree.Extents(node, static_cast<std::uint32_t>(c.args.numbers[coordinatesAt]), out);
}

bool GetExtents(Call& c) noexcept {
    Box b;
    if (!ExtentsOf(c, c.at, 0, b)) return false;
    // GetExtents returns one struct of four numbers, whereas GetPosition and GetSize return two
    // separate ones.
    c.w.OpenStruct();
    c.w.Int32(b.left);
    c.w.Int32(b.top);
    c.w.Int32(b.width);
    c.w.Int32(b.height);
    c.w.Close();
    return true;
}

bool GetPosition(Call& c) noexcept {
    Box b;
    if (!ExtentsOf(c, c.at, 0, b)) return false;
    c.w.Int32(b.left);
    c.w.Int32(b.top);
    return true;
}

bool GetSize(Call& c) noexcept {
    // A size is the same in all coordinate types, so it comes from the node's own box without
    // ExtentsOf.
    c.w.Int32(c.n->box.width);
    c.w.Int32(c.n->box.height);
    return true;
}

bool Contains(Call& c) noexcept {
    Box b;
    if (!ExtentsOf(c, c.at, 2, b)) return false;
    c.w.Boolean(Inside(b, c.args.numbers[0], c.args.numbers[1]));
    return true;
}

// The child under the point, in the coordinates given; none, for the controls.
bool GetAccessibleAtPoint(Call& c) noexcept {
    int found = -1;
    for (std::size_t i = 0; i < c.tree.NodeCount() && found < 0; ++i) {
        Box b;
        // Only direct children are tried, and where boxes overlap the one with the lowest index
        // wins.
        if (c.tree.Node(i).parent != c.node) continue;
        if (!ExtentsOf(c, i, 2, b)) return false;
        if (Inside(b, c.args.numbers[0], c.args.numbers[1])) found = static_cast<int>(i);
    }
    if (found >= 0) {
        Reference(c.w, c.tree.UniqueName(), found);
    } else {
        c.w.Reference("", kNullPath);
    }
    return true;
}

bool GetLayer(Call& c) noexcept {
    // Node 1 is taken to be the window itself. The application never gets here, since Component
    // shuts out node 0.
    c.w.Uint32(c.node == 1 ? kLayerWindow : kLayerWidget);
    return true;
}

bool GetMDIZOrder(Call& c) noexcept {
    c.w.Int16(-1);  // not in a window of many documents
    return true;
}

bool GetAlpha(Call& c) noexcept {
    c.w.Double(1.0);
    return true;
}

// The focus can't be moved: the one control that takes it has it.
bool GrabFocus(Call& c) noexcept {
    // True only for the node that already has the focus; the call changes nothing.
    c.w.Boolean(c.node == c.tree.FocusNode());
    return true;
}

// A dialog of fixed size and place: nothing moves on request.
bool Refuse(Call& c) noexcept {
    c.w.Boolean(false);
    return true;
}

// A call without an interface is taken as one to Accessible.
const Method kMethods[] = {
    {kPeer, "Ping", Needs::Nothing, Ping},
    {kCache, "GetItems", Needs::CachePath, GetItems},
    {kProperties, "Get", Needs::Node, GetProperty},
    {kProperties, "GetAll", Needs::Node, GetAllProperties},
    {kProperties, "Set", Needs::Node, SetProperty},
    {kAccessible, "GetRole", Needs::Node, GetRole},
    {kAccessible, "GetRoleName", Needs::Node, GetRoleName},
    {kAccessible, "GetLocalizedRoleName", Needs::Node, GetRoleName},
    {kAccessible, "GetState", Needs::Node, GetState},
    {kAccessible, "GetChildren", Needs::Node, GetChildren},
    {kAccessible, "GetChildAtIndex", Needs::Node, GetChildAtIndex},
    {kAccessible, "GetIndexInParent", Needs::Node, GetIndexInParent},
    {kAccessible, "GetApplication", Needs::Node, GetApplication},
    {kAccessible, "GetInterfaces", Needs::Node, GetInterfaces},
    {kAccessible, "GetAttributes", Needs::Node, GetAttributes},
    {kAccessible, "GetRelationSet", Needs::Node, GetRelationSet},
    {kApplication, "GetLocale", Needs::Application, GetLocale},
    {kText, "GetText", Needs::Text, GetText},
    {kText, "GetCharacterAtOffset", Needs::Text, GetCharacterAtOffset},
    {kText, "GetStringAtOffset", Needs::Text, GetStringAtOffset},
    {kText, "GetTextAtOffset", Needs::Text, GetStringAtOffset},
    {kText, "GetNSelections", Needs::Text, GetNSelections},
    {kComponent, "GetExtents", Needs::Component, GetExtents},
    {kComponent, "GetPosition", Needs::Component, GetPosition},
    {kComponent, "GetSize", Needs::Component, GetSize},
    {kComponent, "Contains", Needs::Component, Contains},
    {kComponent, "GetAccessibleAtPoint", Needs::Component, GetAccessibleAtPoint},
    {kComponent, "GetLayer", Needs::Component, GetLayer},
    {kComponent, "GetMDIZOrder", Needs::Component, GetMDIZOrder},
    {kComponent, "GetAlpha", Needs::Component, GetAlpha},
    {kComponent, "GrabFocus", Needs::Component, GrabFocus},
    {kComponent, "SetExtents", Needs::Component, Refuse},
    {kComponent, "SetPosition", Needs::Component, Refuse},
    {kComponent, "SetSize", Needs::Component, Refuse},
    {kComponent, "ScrollTo", Needs::Component, Refuse},
    {kComponent, "ScrollToPoint", Needs::Component, Refuse},
};

const Method* Find(const Message& call) noexcept {
    // Without an interface only the methods of Accessible can match, so a bare "Get" finds
    // nothing.
    const char* interface = call.interface.size != 0 ? call.interface.data : kAccessible;
    for (const Method& m : kMethods) {
        if (call.member.Is(m.member) && Is(interface, m.interface)) return &m;
    }
    return nullptr;
}

bool Given(const Method& m, const Call& c) noexcept {
    switch (m.needs) {
    case Needs::Nothing: return true;
    // The cache's path is no node's path, so node is -1 here and GetItems must not touch n.
    case Needs::CachePath: return c.message.path.Is(kCachePath);
    case Needs::Node: return c.n != nullptr;
    case Needs::Application: return c.node == 0;
    case Needs::Text: return c.n != nullptr && c.n->hasText;
    case Needs::Component: return c.n != nullptr && c.node != 0;
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return false;
}

}  // namespace

bool AnswerCall(const Message& call, Accessibility& tree, Writer& reply) noexcept {
    const int node = NodeOfPath(tree, call.path);
    // A path that isn't ours still gets a valid index, but n stays null, and that is what Given
    // goes by.
    const std::size_t at = static_cast<std::size_t>(node < 0 ? 0 : node);
    Call c{call, tree, reply, Read(call), node, node >= 0 ? &tree.Node(at) : nullptr, at};
    reply.Return(call);
    const Method* method = Find(call);
    // The order matters: Given has to pass before the answer may use n, and Ok comes last to catch
    // a writer that failed while the body was being written.
    const bool answered = method != nullptr && Given(*method, c) && method->answer(c) && reply.Ok();
    // An unknown path, method or property and a failed write all end in this same error. It goes
    // to the writer that Return has already begun, so Error has to replace what is there. The
    // caller has a message to send in either case, and the result tells which kind.
    if (!answered) reply.Error(call, "org.freedesktop.DBus.Error.UnknownMethod", "not supported");
    return answered;
}

}  // namespace kov::atspi
