// SPDX-License-Identifier: MIT
// One owner for every kind of system handle: closed once, by the kind's own
// close call, unless it holds the kind's invalid value. A kind says both:
//   struct FileKind {
//       using Type = HANDLE;
//       static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
//       static void Close(Type handle) noexcept { ::CloseHandle(handle); }
//   };
#pragma once

#include <cerrno>
#include <utility>

namespace kov {

template <class Kind>
class UniqueHandle {
public:
    using Type = typename Kind::Type;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Type value) noexcept : value_(value) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Type get() const noexcept { return value_; }
    bool valid() const noexcept { return value_ != Kind::Invalid(); }

    // Closes what it held, and holds `value` from now on. errno is left as
    // it was: a caller that gives up on a failed call reports that call's
    // error, not the close's.
    void reset(Type value = Kind::Invalid()) noexcept {
        if (valid()) {
            const int error = errno;
            Kind::Close(value_);
            errno = error;
        }
        value_ = value;
    }
    Type release() noexcept { return std::exchange(value_, Kind::Invalid()); }

private:
    Type value_ = Kind::Invalid();
};

}  // namespace kov
