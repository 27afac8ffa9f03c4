// SPDX-License-Identifier: MIT
// Messages that are wrong in one place each, as a hostile or broken bus could
// send them; both the parser and the connection are held against them.
#pragma once

#include "support/WireBuilder.h"

#include <string>
#include <vector>

namespace kovtest {

// Builds a table of byte strings that a message parser must refuse or find incomplete. Each row
// names one defect and holds a function that spoils a default MessageParts, which is then
// serialised into the bytes handed out. Small helper lambdas make the edits for header texts,
// signatures and bodies, and the odd cases are written out in their row. The description travels
// with the bytes so that a failing case can be named.
struct Malformed {
    const char* what;
    std::string bytes;
    bool whole;  // false: a connection can only wait for the rest
};

// Takes no input and builds a new vector on each call, in row order. The descriptions are string
// literals, so their pointers outlive the local table.
inline std::vector<Malformed> MalformedMessages() {
    using Parts = MessageParts;
    struct Row {
        const char* what;
        std::function<void(Parts&)> edit;
        // Rows that give only a name and an edit are whole. A length past the size cap stays whole
        // although its bytes aren't there either, because the header alone is enough to refuse it;
        // a body length of 64 is plausible, so more bytes could still come.
        bool whole = true;
    };
    // Replaces signature and body together, so a row can make them disagree. Only the pointer to
    // the signature is kept until the edit runs, so pass a literal.
    const auto body = [](const char* signature, std::function<void(Wire&)> write) {
        return [signature, write](Parts& s) {
            s.signature = signature;
            s.body = write;
        };
    };
    // Owns its text, unlike body, since the deep nesting rows build their signatures at run time.
    const auto signature = [](std::string text) { return [text](Parts& s) { s.signature = text; }; };
    // The index is a position in the default fields, not a field code: 0 is PATH, 1 INTERFACE, 2
    // MEMBER, 3 the sender. It isn't checked, and the field keeps its code and type.
    const auto field = [](std::size_t i, std::string text) { return [i, text](Parts& s) { s.fields[i].text = text; }; };
    // A literal passed here ends at its first NUL, so the row with a NUL inside writes its bytes
    // raw with an explicit length.
    const auto text = [&](std::string bytes) { return body("s", [bytes](Wire& w) { w.Str(bytes); }); };
    // Several rows sit just past a limit: "org." and 252 letters make 256 characters against 255,
    // and 33 levels stand against 32. An empty array of doubles still needs padding from offset 4
    // to 8, so its length alone is too short.
    const Row rows[] = {
        // The fixed part.
        {"a byte order that is neither l nor B", [](Parts& s) { s.endian = 'x'; }},
        {"protocol version 2", [](Parts& s) { s.version = 2; }},
        {"message type 0", [](Parts& s) { s.type = 0; }},
        {"serial 0", [](Parts& s) { s.serial = 0; }},
        {"a body past the size cap", [](Parts& s) { s.bodyLength = 0x7FFFFFFF; }},
        {"header fields past the size cap", [](Parts& s) { s.fieldsLength = 0x7FFFFFF0; }},
        {"a body length past the bytes", [](Parts& s) { s.bodyLength = 64; }, false},
        {"one byte short", [](Parts& s) { s.cut = 1; }, false},
        // The header's fields.
        {"a field of code 0", [](Parts& s) { s.fields.push_back({0, 's', "x"}); }},
        {"PATH as a string", [](Parts& s) { s.fields[0].type = 's'; }},
        {"MEMBER twice", [](Parts& s) { s.fields.push_back({3, 's', "Other"}); }},
        {"a call without MEMBER", [](Parts& s) { s.fields.erase(s.fields.begin() + 2); }},
        {"a call without PATH", [](Parts& s) { s.fields.erase(s.fields.begin()); }},
        {"a signal without INTERFACE",
         [](Parts& s) {
             s.type = 4;
             // Position 1 is INTERFACE; PATH and MEMBER stay, so nothing else a signal needs is
             // missing.
             s.fields.erase(s.fields.begin() + 1);
         }},
        {"an error without ERROR_NAME",
         [](Parts& s) {
             s.type = 3;
             // The whole list is replaced by a valid REPLY_SERIAL of 7, which leaves ERROR_NAME as
             // the one thing lacking.
             s.fields = {{5, 'u', "", 7}};
         }},
        {"a reply to serial 0",
         [](Parts& s) {
             s.type = 2;
             s.fields = {{5, 'u', "", 0}};
         }},
        {"REPLY_SERIAL as a string",
         [](Parts& s) {
             s.type = 2;
             // The value moves from the number to the text, to match the changed type.
             s.fields = {{5, 's', "7"}};
         }},
        {"unix descriptors, which were never offered", [](Parts& s) { s.fields.push_back({9, 'u', "", 1}); }},
        {"a path with an empty element", field(0, "/org//a11y")},
        {"a path that ends in /", field(0, "/org/a11y/")},
        {"a relative path", field(0, "org/a11y")},
        {"a path with a dot", field(0, "/org/a11y.atspi")},
        {"an interface of one element", field(1, "Accessible")},
        {"an interface element that begins with a digit", field(1, "org.1a11y")},
        {"an interface with an empty element", field(1, "org..a11y")},
        {"an interface longer than 255", field(1, "org." + std::string(252, 'a'))},
        {"a member with a dot", field(2, "Get.Children")},
        {"a member that begins with a digit", field(2, "1GetChildren")},
        {"an empty member", field(2, "")},
        {"a sender that is no bus name", field(3, ":")},
        {"a sender of one element", field(3, "sender")},
        {"non-zero header padding", [](Parts& s) { s.dirtyHeaderPadding = true; }},
        // Texts.
        {"a string without its NUL", body("s", [](Wire& w) { w.U32(3).Raw("abcx"); })},
        {"a string with a NUL inside", body("s", [](Wire& w) { w.U32(3).Raw(std::string("a\0b\0", 4)); })},
        {"an overlong UTF-8 form", text("\xC0\x80")},
        {"a surrogate in UTF-8", text("\xED\xA0\x80")},
        {"a code point past U+10FFFF", text("\xF4\x90\x80\x80")},
        {"a lone continuation byte", text("a\x80")},
        {"a UTF-8 sequence cut short", text("\xE2\x82")},
        {"a string length past the body", body("s", [](Wire& w) { w.U32(1000).Raw(std::string("abc\0", 4)); })},
        {"a signature value that isn't one", body("g", [](Wire& w) { w.Sig("a"); })},
        {"an object path value that isn't one", body("o", [](Wire& w) { w.Str("//"); })},
        // Values.
        {"a boolean of 2", body("b", [](Wire& w) { w.U32(2); })},
        {"non-zero padding before an int64", body("yx", [](Wire& w) { w.Byte(1).Raw(std::string("\0\0\1\0\0\0\0", 7)).U64(5); })},
        {"an empty array without its padding", body("ad", [](Wire& w) { w.U32(0); })},
        {"an array length past the body", body("ai", [](Wire& w) { w.U32(100).U32(1); })},
        {"an array whose element overruns its length", body("ai", [](Wire& w) { w.U32(3).U32(1); })},
        {"an array longer than the wire allows", body("ay", [](Wire& w) { w.U32(64 * 1024 * 1024 + 1).Byte(1); })},
        {"bytes after the last value", body("i", [](Wire& w) { w.U32(1).U32(2); })},
        {"a body without a signature", body("", [](Wire& w) { w.U32(1); })},
        {"a variant of two types", body("v", [](Wire& w) { w.Sig("ii").U32(1).U32(2); })},
        {"a variant of no type", body("v", [](Wire& w) { w.Sig(""); })},
        {"variants nested past 64", body("v", [](Wire& w) {
             // With the outermost variant's own content counted, 70 variants each hold another and
             // the 71st holds the integer.
             for (int i = 0; i < 70; ++i) w.Sig("v");
             w.Sig("i").U32(1);
         })},
        // Signatures.
        {"an unclosed struct", signature("(i")},
        {"an empty struct", signature("()")},
        {"an array of nothing", signature("a")},
        {"a dict entry outside an array", signature("{ss}")},
        {"a dict entry keyed by a variant", signature("a{vs}")},
        {"a dict entry of three", signature("a{sss}")},
        {"a unix descriptor", signature("h")},
        {"arrays nested 33 deep", signature(std::string(33, 'a') + "y")},
        {"structs nested 33 deep", signature(std::string(33, '(') + "y" + std::string(33, ')'))},
        {"an unknown type code", signature("z")},
    };
    std::vector<Malformed> out;
    for (const Row& r : rows) {
        // A fresh message for each row, or the defects would pile up.
        Parts s;
        r.edit(s);
        out.push_back({r.what, s.Bytes(), r.whole});
    }
    return out;
}

}  // namespace kovtest
