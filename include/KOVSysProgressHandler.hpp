// SPDX-License-Identifier: MIT
/*
 * KOVSysProgressHandler for C++17 and later: header-only, over the five
 * functions of KOVSysProgressHandler.h and nothing else.
 *
 *   for (auto& file : kovsys::track(files, "Copying")) copy(file);
 *
 *   auto progress = kovsys::Progress::console("Copying", files.size());
 *   for (auto& file : files) { copy(file); progress.update(); }   // adds 1
 *   progress.finish();   // or let the destructor do it
 *
 * The console bar shows only where standard output is a terminal (a console
 * on Windows), unless kovsys::Show::Always asks for it anywhere;
 * kovsys::Show::Never never shows it. update(n) adds n to the count, set(n)
 * sets it, as in Python's face.
 *
 * A failed Create throws kovsys::Error (after deleting any handle it stored);
 * update(), set() and finish() never throw. UTF-8 titles (std::string_view,
 * and std::u8string_view or u8"..." in C++20) are converted here, with
 * U+FFFD for each ill-formed sequence; the title ends at its first zero unit,
 * as in the C functions.
 */
#ifndef KOVSYS_PROGRESS_HANDLER_HPP
#if defined(_MSVC_LANG) && _MSVC_LANG > __cplusplus
#  define KOVSYS_CPLUSPLUS _MSVC_LANG
#else
#  define KOVSYS_CPLUSPLUS __cplusplus
#endif
// One #error and nothing more: the rest is left out, so that the message
// stands alone. A failed Create throws; the C functions return it instead.
#if KOVSYS_CPLUSPLUS < 201703L
#  error "KOVSysProgressHandler.hpp needs C++17 or later; from older C++ use KOVSysProgressHandler.h"
#elif !defined(__cpp_exceptions) && !defined(__EXCEPTIONS) && !defined(_CPPUNWIND)
#  error "KOVSysProgressHandler.hpp needs exceptions; with -fno-exceptions use the C header KOVSysProgressHandler.h"
#else
#define KOVSYS_PROGRESS_HANDLER_HPP

#include "KOVSysProgressHandler.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#if !defined(_WIN32)
#  include <unistd.h>
#endif

#if KOVSYS_CPLUSPLUS >= 202002L && __has_include(<ranges>)
#  include <ranges>
#  if defined(__cpp_lib_ranges)
#    define KOVSYS_HAS_RANGES 1
#  endif
#endif
#ifndef KOVSYS_HAS_RANGES
#  define KOVSYS_HAS_RANGES 0
#endif

namespace kovsys {

// Thrown when the library can't create a handler.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a console bar is shown. A bar that isn't shown creates no handler;
// its object only keeps the count.
enum class Show {
    Auto,    // where standard output is a terminal, or a console on Windows
    Always,  // into a file or pipe as well
    Never,
};

namespace detail {

using WideString = std::basic_string<KOVSysWideChar>;

// The C functions take counts as int32_t and keep the bits.
constexpr std::int32_t ToCount(std::uint32_t value) noexcept {
    return value <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
               ? static_cast<std::int32_t>(value)
               : static_cast<std::int32_t>(value - 0x80000000u) + std::numeric_limits<std::int32_t>::min();
}

// UTF-8 to UTF-16. Each maximal ill-formed subsequence becomes one U+FFFD, as
// the Unicode standard recommends: overlong forms, surrogates, values above
// U+10FFFF, stray continuation bytes and cut sequences all count.
inline WideString FromUtf8(std::string_view text) {
    constexpr KOVSysWideChar kReplacement = 0xFFFD;
    WideString out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned lead = byte(i);
        if (lead < 0x80) {
            out.push_back(static_cast<KOVSysWideChar>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned low = 0x80, high = 0xBF;  // the range of the second byte
        std::uint32_t point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0Fu;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07u;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        std::size_t taken = 1;
        while (length != 0 && taken < length && i + taken < text.size()) {
            const unsigned next = byte(i + taken);
            if (next < low || next > high) break;
            point = (point << 6) | (next & 0x3Fu);
            low = 0x80;
            high = 0xBF;
            ++taken;
        }
        if (length == 0 || taken < length) {
            out.push_back(kReplacement);
        } else if (point >= 0x10000) {
            point -= 0x10000;
            out.push_back(static_cast<KOVSysWideChar>(0xD800 + (point >> 10)));
            out.push_back(static_cast<KOVSysWideChar>(0xDC00 + (point & 0x3FFu)));
        } else {
            out.push_back(static_cast<KOVSysWideChar>(point));
        }
        i += taken;
    }
    return out;
}

// A zero-terminated copy: a view need not be terminated.
template <class Unit>
WideString Terminated(std::basic_string_view<Unit> title) {
    static_assert(sizeof(Unit) == sizeof(KOVSysWideChar), "titles are 16-bit units");
    WideString out;
    out.reserve(title.size());
    for (const Unit unit : title) out.push_back(static_cast<KOVSysWideChar>(unit));
    return out;
}

#if defined(__cpp_char8_t)
// char may alias any object, so the bytes of u8"..." read as a string_view.
inline std::string_view AsChars(std::u8string_view text) noexcept {
    return std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
}
#endif

using CreateFunction = std::int32_t (*)(KOVSysProgressHandle*, const KOVSysWideChar*, std::int32_t);

#if defined(_WIN32)
// The two calls that tell a console from a file or pipe, declared as the
// system's headers declare them, so that <windows.h> and its macros stay out.
extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall GetConsoleMode(void* console, unsigned long* mode);
}
#endif

inline bool StdoutIsTerminal() noexcept {
#if defined(_WIN32)
    unsigned long mode = 0;
    return GetConsoleMode(GetStdHandle(static_cast<unsigned long>(-11) /* STD_OUTPUT_HANDLE */), &mode) != 0;
#else
    return ::isatty(1) == 1;
#endif
}

inline bool Shown(Show show) noexcept {
    return show == Show::Always || (show == Show::Auto && StdoutIsTerminal());
}

// A handler belongs to the process that made it: a forked child has a copy of
// the parent's objects but none of its threads.
inline long CurrentProcess() noexcept {
#if defined(_WIN32)
    return 0;
#else
    return static_cast<long>(::getpid());
#endif
}

}  // namespace detail

namespace detail {
template <class Range>
class Tracked;
}  // namespace detail

// One progress handler, from a successful Create until finish(). Move-only.
class Progress {
public:
    static Progress console(std::string_view utf8Title, std::uint32_t total, Show show = Show::Auto) {
        if (!detail::Shown(show)) return Progress(nullptr);
        return Create(&KOVSysProgressHandlerCreateSHW, detail::FromUtf8(utf8Title), total, "console bar");
    }
    static Progress console(std::u16string_view title, std::uint32_t total, Show show = Show::Auto) {
        if (!detail::Shown(show)) return Progress(nullptr);
        return Create(&KOVSysProgressHandlerCreateSHW, detail::Terminated(title), total, "console bar");
    }
    static Progress window(std::string_view utf8Title, std::uint32_t total) {
        return Create(&KOVSysProgressHandlerCreateUIW, detail::FromUtf8(utf8Title), total, "progress window");
    }
    static Progress window(std::u16string_view title, std::uint32_t total) {
        return Create(&KOVSysProgressHandlerCreateUIW, detail::Terminated(title), total, "progress window");
    }
#if defined(__cpp_char8_t)
    static Progress console(std::u8string_view utf8Title, std::uint32_t total, Show show = Show::Auto) {
        return console(detail::AsChars(utf8Title), total, show);
    }
    static Progress window(std::u8string_view utf8Title, std::uint32_t total) {
        return window(detail::AsChars(utf8Title), total);
    }
#endif
#if defined(_WIN32)
    static Progress console(std::wstring_view title, std::uint32_t total, Show show = Show::Auto) {
        if (!detail::Shown(show)) return Progress(nullptr);
        return Create(&KOVSysProgressHandlerCreateSHW, detail::Terminated(title), total, "console bar");
    }
    static Progress window(std::wstring_view title, std::uint32_t total) {
        return Create(&KOVSysProgressHandlerCreateUIW, detail::Terminated(title), total, "progress window");
    }
#endif

    // Adds n to the count (up to 4294967295); any thread, until finish().
    // Calls from several threads at once may leave the bar a step behind
    // until the next one.
    void update(std::uint32_t n = 1) noexcept {
        constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t now = count_.load(std::memory_order_relaxed);
        std::uint32_t next = 0;
        do {
            next = n > kMax - now ? kMax : now + n;
        } while (!count_.compare_exchange_weak(now, next, std::memory_order_relaxed));
        Send(next);
    }

    // Sets the count; any thread, until finish().
    void set(std::uint32_t count) noexcept {
        count_.store(count, std::memory_order_relaxed);
        Send(count);
    }

    // The count as update() and set() have left it.
    std::uint32_t count() const noexcept { return count_.load(std::memory_order_relaxed); }

    // Completes the count and waits for the display to end; later calls do
    // nothing. In a forked child it does nothing: the handler is the parent's.
    void finish() noexcept {
        if (handle_ != nullptr && process_ == detail::CurrentProcess()) KOVSysProgressHandlerDelete(&handle_);
    }

    ~Progress() { finish(); }

    Progress(Progress&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)),
          process_(other.process_),
          count_(other.count_.load(std::memory_order_relaxed)) {}
    Progress& operator=(Progress&& other) noexcept {
        if (this != &other) {
            finish();
            handle_ = std::exchange(other.handle_, nullptr);
            process_ = other.process_;
            count_.store(other.count_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
        return *this;
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    template <class Range>
    friend class detail::Tracked;

    explicit Progress(KOVSysProgressHandle handle) noexcept : handle_(handle) {}

    static Progress Create(detail::CreateFunction create, const detail::WideString& title, std::uint32_t total,
                           const char* display) {
        KOVSysProgressHandle handle = nullptr;
        if (create(&handle, title.c_str(), detail::ToCount(total)) != 0) {
            // A handler whose worker could not start is stored all the same.
            if (handle != nullptr) KOVSysProgressHandlerDelete(&handle);
            throw Error(std::string("KOVSysProgressHandler: could not create the ") + display);
        }
        return Progress(handle);
    }

    void Send(std::uint32_t count) noexcept {
        if (handle_ != nullptr) KOVSysProgressHandlerUpdate(handle_, detail::ToCount(count));
    }

    KOVSysProgressHandle handle_ = nullptr;
    long process_ = detail::CurrentProcess();
    std::atomic<std::uint32_t> count_{0};
};

namespace detail {

#if KOVSYS_HAS_RANGES
template <class R>
using BaseIterator = std::ranges::iterator_t<R>;
template <class R>
using BaseSentinel = std::ranges::sentinel_t<R>;
template <class R>
constexpr bool kSized = std::ranges::sized_range<R>;
template <class R>
auto BeginOf(R& range) { return std::ranges::begin(range); }
template <class R>
auto EndOf(R& range) { return std::ranges::end(range); }
template <class R>
auto SizeOf(R& range) { return std::ranges::size(range); }
// The tag alone: view_interface adds nothing an input range can use.
using ViewBase = std::ranges::view_base;
#else
template <class R>
auto BeginOf(R& range) {
    using std::begin;
    return begin(range);
}
template <class R>
auto EndOf(R& range) {
    using std::end;
    return end(range);
}
template <class R>
auto SizeOf(R& range) { return std::size(range); }
template <class R>
using BaseIterator = decltype(BeginOf(std::declval<R&>()));
template <class R>
using BaseSentinel = decltype(EndOf(std::declval<R&>()));
template <class R, class = void>
constexpr bool kSized = false;
template <class R>
constexpr bool kSized<R, std::void_t<decltype(std::size(std::declval<R&>()))>> = true;
struct ViewBase {};
#endif

template <class Size>
constexpr std::uint32_t ClampedTotal(Size size) noexcept {
    using Wide = std::make_unsigned_t<std::common_type_t<Size, std::uint32_t>>;
    const Wide wide = static_cast<Wide>(size);
    return wide > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(wide);
}

// The range a Tracked view walks: a pointer to the caller's lvalue, or its own
// copy of an rvalue.
template <class Range>
class Held {
public:
    explicit Held(Range& range) noexcept : range_(&range) {}
    Range& get() noexcept { return *range_; }

private:
    Range* range_;
};
template <class Range>
class Held<Range&&> {
public:
    explicit Held(Range&& range) : range_(std::move(range)) {}
    Range& get() noexcept { return range_; }

private:
    Range range_;
};

// A single-pass view over a range whose iterator reports, after each step,
// how many elements the loop has moved past. The bar is finished when an
// iterator meets the end, or when the view goes.
template <class Range>
class Tracked : public ViewBase {
    using Stored = std::remove_reference_t<Range>;
    using Held_ = std::conditional_t<std::is_lvalue_reference_v<Range>, Held<Stored>, Held<Stored&&>>;
    using Base = BaseIterator<Stored>;
    using BaseEnd = BaseSentinel<Stored>;

public:
    class sentinel;

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
#if KOVSYS_HAS_RANGES
        using iterator_concept = std::input_iterator_tag;
        using value_type = std::iter_value_t<Base>;
        using difference_type = std::iter_difference_t<Base>;
        using reference = std::iter_reference_t<Base>;
#else
        using value_type = typename std::iterator_traits<Base>::value_type;
        using difference_type = typename std::iterator_traits<Base>::difference_type;
        using reference = typename std::iterator_traits<Base>::reference;
#endif
        using pointer = void;

        iterator() = default;
        iterator(Base base, Tracked* view) : base_(std::move(base)), view_(view) {}

        decltype(auto) operator*() const { return *base_; }

        iterator& operator++() {
            ++base_;
            // A bar not shown counts nothing: the loop costs what it would bare.
            if (count_ != std::numeric_limits<std::uint32_t>::max()) ++count_;
            if (const KOVSysProgressHandle handle = view_->progress_.handle_) {
                KOVSysProgressHandlerUpdate(handle, detail::ToCount(count_));
            }
            return *this;
        }
        auto operator++(int) {
            if constexpr (std::is_copy_constructible_v<Base>) {
                iterator before = *this;
                ++*this;
                return before;
            } else {
                ++*this;
            }
        }

        friend bool operator==(const iterator& it, const sentinel& end) { return it.AtEnd(end); }
#if !KOVSYS_HAS_RANGES
        friend bool operator==(const sentinel& end, const iterator& it) { return it == end; }
        friend bool operator!=(const iterator& it, const sentinel& end) { return !(it == end); }
        friend bool operator!=(const sentinel& end, const iterator& it) { return !(it == end); }
#endif

    private:
        bool AtEnd(const sentinel& end) const {
            const bool atEnd = base_ == end.base_;
            if (atEnd && view_ != nullptr) view_->progress_.finish();
            return atEnd;
        }

        Base base_{};
        Tracked* view_ = nullptr;
        std::uint32_t count_ = 0;
    };

    class sentinel {
    public:
        sentinel() = default;
        explicit sentinel(BaseEnd base) : base_(std::move(base)) {}

    private:
        friend class iterator;
        BaseEnd base_{};
    };

    Tracked(Range&& range, std::string_view utf8Title, std::uint32_t total, Show show)
        : range_(std::forward<Range>(range)), progress_(Progress::console(utf8Title, total, show)) {}

    iterator begin() { return iterator(BeginOf(range_.get()), this); }
    sentinel end() { return sentinel(EndOf(range_.get())); }

private:
    Held_ range_;
    Progress progress_;
};

}  // namespace detail

// Walks a sized range with a console bar whose total is the range's size.
template <class Range>
auto track(Range&& range, std::string_view utf8Title, Show show = Show::Auto) {
    using Stored = std::remove_reference_t<Range>;
    static_assert(detail::kSized<Stored>, "kovsys::track: this range has no size; pass the total");
    const std::uint32_t total = detail::ClampedTotal(detail::SizeOf(range));
    return detail::Tracked<Range>(std::forward<Range>(range), utf8Title, total, show);
}

// Walks any input range with a console bar of the given total.
template <class Range>
auto track(Range&& range, std::string_view utf8Title, std::uint32_t total, Show show = Show::Auto) {
    return detail::Tracked<Range>(std::forward<Range>(range), utf8Title, total, show);
}

#if defined(__cpp_char8_t)
template <class Range>
auto track(Range&& range, std::u8string_view utf8Title, Show show = Show::Auto) {
    return track(std::forward<Range>(range), detail::AsChars(utf8Title), show);
}
template <class Range>
auto track(Range&& range, std::u8string_view utf8Title, std::uint32_t total, Show show = Show::Auto) {
    return track(std::forward<Range>(range), detail::AsChars(utf8Title), total, show);
}
#endif

}  // namespace kovsys

#endif /* C++17 and exceptions */
#undef KOVSYS_CPLUSPLUS
#endif /* KOVSYS_PROGRESS_HANDLER_HPP */
