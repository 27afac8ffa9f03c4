// SPDX-License-Identifier: MIT
// The part of the reference D-Bus library (libdbus-1) that the window's
// accessibility uses, loaded at run time so that the library has no link
// dependency on it. Its types are declared here: no D-Bus headers are
// needed to build.
#pragma once

#include <cstdint>

namespace kov::atspi {

// Describes just enough of libdbus-1 to call it without its headers: opaque handles, two structs
// laid out by hand, the protocol's constants and a table of function pointers. One macro list of
// names and types drives everything: it is expanded here into the members of DBus, and again by
// LoadDBus, which looks each name up with dlsym and stores it in the member of the same name.
// Callers get the table from LoadDBus and must test it for null first; a table they do get has
// every pointer set. Nothing here is checked against the real library, so a wrong signature or
// layout compiles and then fails at run time.
struct DBusConnection;
struct DBusMessage;

using dbus_bool_t = std::uint32_t;

// libdbus's layout: two strings, five one-bit flags, a pointer.
struct DBusError {
    // libdbus writes through a pointer to this struct, so the order and widths of the members are
    // part of its ABI. On LP64 that makes 8 + 8 + 4 (and 4 of alignment) + 8 = 32 bytes.
    const char* name;
    const char* message;
    // Stands for the five one-bit fields, which share a single unsigned int; it keeps the pointer
    // after it at the right offset.
    unsigned int flags;
    void* padding;
};

// Opaque to its users; at least as large as libdbus's on LP64 (72 bytes).
struct DBusMessageIter {
    // Twelve pointers are 96 bytes on LP64, which leaves room over the 72 that libdbus fills in.
    // Using pointers rather than bytes also gives the struct the alignment the library's own has.
    void* space[12];
};

// These four numbers are the ones D-Bus puts in a message's type byte, so they can be compared
// directly with what dbus_message_get_type returns.
inline constexpr int kDBusMessageMethodCall = 1;
inline constexpr int kDBusMessageMethodReturn = 2;
inline constexpr int kDBusMessageError = 3;
inline constexpr int kDBusMessageSignal = 4;

// What dbus_message_iter_get_arg_type returns when there are no more arguments, which makes it the
// end condition of a reading loop.
inline constexpr int kDBusTypeInvalid = 0;
inline constexpr int kDBusTypeByte = 'y';
inline constexpr int kDBusTypeBoolean = 'b';
inline constexpr int kDBusTypeInt32 = 'i';
inline constexpr int kDBusTypeUint32 = 'u';
inline constexpr int kDBusTypeDouble = 'd';
inline constexpr int kDBusTypeString = 's';
inline constexpr int kDBusTypeObjectPath = 'o';
inline constexpr int kDBusTypeArray = 'a';
inline constexpr int kDBusTypeVariant = 'v';
// Struct and dict entry have letters of their own as iterator types and for open_container; in
// signature text they are written with parentheses and braces instead, as in "(so)" or "a{sv}".
inline constexpr int kDBusTypeStruct = 'r';
inline constexpr int kDBusTypeDictEntry = 'e';

// name, type: every function used from libdbus-1.
#define KOV_DBUS_FUNCTIONS(X)                                                                                  \
    X(dbus_error_init, void (*)(DBusError*))                                                                   \
    X(dbus_error_free, void (*)(DBusError*))                                                                   \
    X(dbus_connection_open_private, DBusConnection* (*)(const char*, DBusError*))                              \
    X(dbus_connection_close, void (*)(DBusConnection*))                                                        \
    X(dbus_connection_unref, void (*)(DBusConnection*))                                                        \
    X(dbus_connection_set_exit_on_disconnect, void (*)(DBusConnection*, dbus_bool_t))                          \
    X(dbus_connection_get_unix_fd, dbus_bool_t (*)(DBusConnection*, int*))                                     \
    X(dbus_connection_get_is_connected, dbus_bool_t (*)(DBusConnection*))                                      \
    X(dbus_connection_get_is_authenticated, dbus_bool_t (*)(DBusConnection*))                                  \
    X(dbus_connection_read_write, dbus_bool_t (*)(DBusConnection*, int))                                       \
    X(dbus_connection_pop_message, DBusMessage* (*)(DBusConnection*))                                          \
    X(dbus_connection_send, dbus_bool_t (*)(DBusConnection*, DBusMessage*, std::uint32_t*))                    \
    X(dbus_connection_has_messages_to_send, dbus_bool_t (*)(DBusConnection*))                                  \
    X(dbus_message_new_method_call, DBusMessage* (*)(const char*, const char*, const char*, const char*))      \
    X(dbus_message_new_method_return, DBusMessage* (*)(DBusMessage*))                                          \
    X(dbus_message_new_error, DBusMessage* (*)(DBusMessage*, const char*, const char*))                        \
    X(dbus_message_new_signal, DBusMessage* (*)(const char*, const char*, const char*))                        \
    X(dbus_message_unref, void (*)(DBusMessage*))                                                              \
    X(dbus_message_get_type, int (*)(DBusMessage*))                                                            \
    X(dbus_message_get_path, const char* (*)(DBusMessage*))                                                    \
    X(dbus_message_get_interface, const char* (*)(DBusMessage*))                                               \
    X(dbus_message_get_member, const char* (*)(DBusMessage*))                                                  \
    X(dbus_message_get_reply_serial, std::uint32_t (*)(DBusMessage*))                                          \
    X(dbus_message_get_no_reply, dbus_bool_t (*)(DBusMessage*))                                                \
    X(dbus_message_set_auto_start, void (*)(DBusMessage*, dbus_bool_t))                                        \
    X(dbus_message_set_no_reply, void (*)(DBusMessage*, dbus_bool_t))                                          \
    X(dbus_message_iter_init, dbus_bool_t (*)(DBusMessage*, DBusMessageIter*))                                 \
    X(dbus_message_iter_get_arg_type, int (*)(DBusMessageIter*))                                               \
    X(dbus_message_iter_get_basic, void (*)(DBusMessageIter*, void*))                                          \
    X(dbus_message_iter_next, dbus_bool_t (*)(DBusMessageIter*))                                               \
    X(dbus_message_iter_recurse, void (*)(DBusMessageIter*, DBusMessageIter*))                                 \
    X(dbus_message_iter_init_append, void (*)(DBusMessage*, DBusMessageIter*))                                 \
    X(dbus_message_iter_append_basic, dbus_bool_t (*)(DBusMessageIter*, int, const void*))                     \
    X(dbus_message_iter_open_container, dbus_bool_t (*)(DBusMessageIter*, int, const char*, DBusMessageIter*)) \
    X(dbus_message_iter_close_container, dbus_bool_t (*)(DBusMessageIter*, DBusMessageIter*))

// A function pointer type such as void (*)(DBusError*) can't simply be followed by a member's
// name, since the name belongs inside the parentheses. Passing it through this alias makes it an
// ordinary type that can stand before the name.
template <class F>
using DBusFunction = F;
#define KOV_DBUS_MEMBER(name, type) DBusFunction<type> name = nullptr;
// To use another libdbus function, add a row to the list; the member and its lookup follow from
// it. Each row is also a requirement: if the installed library lacks one of them, LoadDBus gives
// null for the whole table.
struct DBus {
    KOV_DBUS_FUNCTIONS(KOV_DBUS_MEMBER)
};
#undef KOV_DBUS_MEMBER

// Loaded once per process on first use and kept; null when libdbus-1.so.3
// or one of its functions can't be had.
const DBus* LoadDBus() noexcept;

}  // namespace kov::atspi
