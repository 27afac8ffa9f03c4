// SPDX-License-Identifier: MIT
// The in-memory dialog template, checked byte by byte against a layout
// written out here from the window's design, not from the builder.
#include "dialog/ProgressDialog.h"

#include "support/FaultServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using kov::ProgressDialog;
using kovtest::FaultServices;
using kovtest::Repeat;
using kovtest::W;
using kovtest::WString;

namespace {

constexpr std::size_t kBlockBytes = 4096;
constexpr std::u16string_view kDefaultMessage = u"QUELBRAN TOSKAVIN";

// ---- the expectation ---------------------------------------------------------

using Units = std::vector<std::uint16_t>;

// A 32-bit field as its two little-endian units.
Units U32(std::uint32_t value) {
    return {static_cast<std::uint16_t>(value & 0xFFFF), static_cast<std::uint16_t>(value >> 16)};
}

// A string and its terminating zero.
Units Str(std::u16string_view text) {
    Units units(text.begin(), text.end());
    units.push_back(0);
    return units;
}

struct Field {
    std::string name;
    std::size_t offset;  // bytes from the block's start
    Units units;
};
using Fields = std::vector<Field>;

// The caption's length decides where the font follows; the caller says where.
Fields Header(std::u16string_view caption, std::size_t pointSizeAt, std::uint16_t pointSize = 8,
              std::u16string_view typeface = u"Ms Shell Dlg 2") {
    return {
        {"style", 0, U32(0x80C008C0)},
        {"extended style", 4, U32(0)},
        {"item count", 8, {3}},
        {"x", 10, {0}},
        {"y", 12, {0}},
        {"cx", 14, {249}},
        {"cy", 16, {79}},
        {"menu", 18, {0}},
        {"window class", 20, {0}},
        {"caption", 22, Str(caption)},
        {"point size", pointSizeAt, {pointSize}},
        {"typeface", pointSizeAt + 2, Str(typeface)},
    };
}

// The three items with the status text "Ready" and the default message,
// from a first item at byte `at` (a multiple of 4). Offsets are relative
// to it; the gaps at 46 and 106 are the padding to the next item.
Fields Items(std::size_t at) {
    const Fields items = {
        {"status style", 0, U32(0x50000000)},
        {"status extended style", 4, U32(0)},
        {"status x", 8, {7}},
        {"status y", 10, {5}},
        {"status cx", 12, {234}},
        {"status cy", 14, {13}},
        {"status id", 16, {1001}},
        {"status class", 18, Str(u"Static")},
        {"status text", 32, Str(u"Ready")},
        {"status creation data", 44, {0}},

        {"bar style", 48, U32(0x50000001)},
        {"bar extended style", 52, U32(0)},
        {"bar x", 56, {7}},
        {"bar y", 58, {19}},
        {"bar cx", 60, {234}},
        {"bar cy", 62, {9}},
        {"bar id", 64, {1002}},
        {"bar class", 66, Str(u"msctls_progress32")},  // the full name, not an ordinal
        {"bar text", 102, {0}},                          // none: a single 0 unit
        {"bar creation data", 104, {0}},

        {"message style", 108, U32(0x50000804)},
        {"message extended style", 112, U32(0x200)},
        {"message x", 116, {7}},
        {"message y", 118, {35}},
        {"message cx", 120, {234}},
        {"message cy", 122, {37}},
        {"message id", 124, {1003}},
        {"message class", 126, Str(u"edit")},
        {"message text", 136, Str(kDefaultMessage)},
        {"message creation data", 172, {0}},
    };
    Fields placed;
    for (const Field& field : items) placed.push_back({field.name, at + field.offset, field.units});
    return placed;
}
constexpr std::size_t kItemsBytes = 174;

// Test names carry the case's name; its bytes say nothing.
template <typename Case>
concept NamedCase = requires(const Case& c) { c.name; };
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

Fields operator+(Fields a, const Fields& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The whole block compared unit by unit with the fields: every unit outside
// them (padding, and everything after the last) must still be zero.
testing::AssertionResult BlockMatches(const void* block, const Fields& fields) {
    std::vector<std::uint16_t> expected(kBlockBytes / 2, 0);
    std::vector<const Field*> owner(kBlockBytes / 2, nullptr);
    std::size_t end = 0;
    for (const Field& field : fields) {
        if (field.offset % 2 != 0 || field.offset < end || field.offset / 2 + field.units.size() > expected.size())
            return testing::AssertionFailure() << "bad expectation at field " << field.name;
        for (std::size_t i = 0; i < field.units.size(); ++i) {
            expected[field.offset / 2 + i] = field.units[i];
            owner[field.offset / 2 + i] = &field;
        }
        end = field.offset + 2 * field.units.size();
    }
    std::vector<std::uint16_t> actual(kBlockBytes / 2);
    std::memcpy(actual.data(), block, kBlockBytes);
    int mismatches = 0;
    testing::AssertionResult result = testing::AssertionSuccess();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (actual[i] == expected[i]) continue;
        if (mismatches++ == 0) result = testing::AssertionFailure();
        if (mismatches > 12) continue;
        result << "\n  byte " << 2 * i << " (" << (owner[i] ? owner[i]->name : std::string("outside every field"))
               << "): 0x" << std::hex << actual[i] << ", expected 0x" << expected[i] << std::dec;
    }
    if (mismatches > 12) result << "\n  ... " << mismatches << " units differ";
    return result;
}

std::size_t Offset(const ProgressDialog& dialog, const std::uint16_t* at) {
    return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(at) -
                                    static_cast<const unsigned char*>(dialog.block()));
}

std::size_t Used(const ProgressDialog& dialog) { return Offset(dialog, dialog.cursor()); }

// ---- whole templates -----------------------------------------------------------

struct TemplateCase {
    const char* name;
    std::u16string_view caption;
    std::size_t pointSizeAt;
    std::size_t firstItemAt;
};

class WholeTemplate : public testing::TestWithParam<TemplateCase> {};

TEST_P(WholeTemplate, MatchesTheLayoutUnitByUnit) {
    const TemplateCase& c = GetParam();
    FaultServices services;
    ProgressDialog dialog(kovtest::DialogOf(services));
    ASSERT_NE(dialog.block(), nullptr);
    ASSERT_EQ(static_cast<const void*>(dialog.cursor()), dialog.block()) << "writing starts at the block's start";
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(dialog.block()) % 4, 0u);

    EXPECT_EQ(dialog.BuildTemplate(W(c.caption).c_str(), KOV_TEXT("Ready"), W(kDefaultMessage).c_str()), 0);
    EXPECT_TRUE(BlockMatches(dialog.block(), Header(c.caption, c.pointSizeAt) + Items(c.firstItemAt)));
    EXPECT_EQ(Used(dialog), c.firstItemAt + kItemsBytes) << "the cursor stops after the last item";
    EXPECT_EQ(services.beeps.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Captions, WholeTemplate,
    testing::Values(
        // Header ends on a 4-byte boundary: the first item follows at once.
        TemplateCase{"Short", u"Copy", 32, 64},
        // A single 0 unit: the header takes 56 bytes.
        TemplateCase{"Empty", u"", 24, 56},
        // The header ends at 70: two bytes of padding before the first item.
        TemplateCase{"OddLength", u"Copying", 38, 72}),
    [](const testing::TestParamInfo<TemplateCase>& info) { return std::string(info.param.name); });

TEST(Template, NullCaptionGivesTheSameBytesAsAnEmptyOne) {
    ProgressDialog empty(kov::SystemDisplay().dialog);
    ProgressDialog null(kov::SystemDisplay().dialog);
    ASSERT_EQ(empty.BuildTemplate(KOV_TEXT(""), KOV_TEXT("Ready"), W(kDefaultMessage).c_str()), 0);
    ASSERT_EQ(null.BuildTemplate(nullptr, KOV_TEXT("Ready"), W(kDefaultMessage).c_str()), 0);
    EXPECT_EQ(Used(null), Used(empty));
    EXPECT_EQ(std::memcmp(null.block(), empty.block(), kBlockBytes), 0);
}

TEST(Template, FailingBeepFailsTheBuildAfterEveryByteIsWritten) {
    FaultServices services;
    services.failBeep = true;
    ProgressDialog dialog(kovtest::DialogOf(services));
    EXPECT_EQ(dialog.BuildTemplate(KOV_TEXT("Copy"), KOV_TEXT("Ready"), W(kDefaultMessage).c_str()), -1);
    EXPECT_EQ(services.beeps.load(), 1);
    EXPECT_TRUE(BlockMatches(dialog.block(), Header(u"Copy", 32) + Items(64)));
}

// ---- the header's font ---------------------------------------------------------

struct FontCase {
    const char* name;
    const kov::WideChar* typeface;
    std::uint16_t pointSize;
    std::u16string_view expectedTypeface;
    std::uint16_t expectedPointSize;
};

class HeaderFont : public testing::TestWithParam<FontCase> {};

TEST_P(HeaderFont, FallsBackToTheShellFontOnlyWithoutATypeface) {
    const FontCase& c = GetParam();
    ProgressDialog dialog(kov::SystemDisplay().dialog);
    ASSERT_NE(dialog.block(), nullptr);
    std::uint16_t* end = dialog.AddDialogHeader(KOV_TEXT(""), 0x80C008C0, 0, 0, 249, 79, c.pointSize, c.typeface, 3);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end, dialog.cursor());
    EXPECT_TRUE(BlockMatches(dialog.block(), Header(u"", 24, c.expectedPointSize, c.expectedTypeface)));
    EXPECT_EQ(Offset(dialog, end), 26 + 2 * (c.expectedTypeface.size() + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Typefaces, HeaderFont,
    testing::Values(FontCase{"Empty", KOV_TEXT(""), 12, u"Ms Shell Dlg 2", 8},
                    FontCase{"Null", nullptr, 0, u"Ms Shell Dlg 2", 8},
                    FontCase{"Given", KOV_TEXT("Arial"), 12, u"Arial", 12}),
    [](const testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

// ---- the end of the block ---------------------------------------------------------

// Services whose block has a guard area after its 4096 bytes, so that a
// write past the end shows.
class GuardedServices : public FaultServices {
public:
    static constexpr std::size_t kGuard = 64;
    static constexpr unsigned char kPattern = 0xA5;

    void* AllocateBlock(std::size_t bytes) noexcept override {
        auto* block = static_cast<unsigned char*>(std::calloc(1, bytes + kGuard));
        if (block != nullptr) {
            std::memset(block + bytes, kPattern, kGuard);
            ++blocksAllocated;
        }
        return block;
    }
    void* LockBlock(void* block) noexcept override { return block; }
    void ReleaseBlock(void* block) noexcept override {
        ++blocksReleased;
        std::free(block);
    }

    static bool GuardIntact(const void* block) {
        const auto* guard = static_cast<const unsigned char*>(block) + kBlockBytes;
        for (std::size_t i = 0; i < kGuard; ++i)
            if (guard[i] != kPattern) return false;
        return true;
    }
};

struct EndCase {
    const char* name;
    std::size_t at;    // where the cursor is put
    WString caption;   // header cases
    long long end;     // the returned cursor's offset; -1 for null
    Fields written;    // what must be in the block afterwards
};

// A dialog whose writing starts further into its block.
class PlacedDialog : public ProgressDialog {
public:
    using ProgressDialog::ProgressDialog;
    using ProgressDialog::SkipTo;
};

class NearTheEnd : public testing::TestWithParam<EndCase> {
protected:
    GuardedServices services;
    PlacedDialog dialog{kovtest::DialogOf(services)};

    void SetUp() override {
        ASSERT_NE(dialog.block(), nullptr);
        ASSERT_TRUE(dialog.SkipTo(GetParam().at));
    }
    void Check(std::uint16_t* result) {
        const EndCase& c = GetParam();
        if (c.end < 0) {
            EXPECT_EQ(result, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result, dialog.cursor());
            EXPECT_EQ(Offset(dialog, result), static_cast<std::size_t>(c.end));
            EXPECT_TRUE(BlockMatches(dialog.block(), c.written));
        }
        EXPECT_TRUE(GuardedServices::GuardIntact(dialog.block())) << "written past the block's end";
    }
};

class ItemNearTheEnd : public NearTheEnd {};

TEST_P(ItemNearTheEnd, WritesOnlyWhatFits) {
    Check(dialog.AddDialogItem(0, KOV_TEXT("Static"), KOV_TEXT("Ready"), 0x50000000, 7, 5, 234, 13, 1001));
}

Fields StatusFixedPart(std::size_t at) {
    return {{"style", at, U32(0x50000000)},
            {"extended style", at + 4, U32(0)},
            {"x, y, cx, cy, id", at + 8, {7, 5, 234, 13, 1001}}};
}

INSTANTIATE_TEST_SUITE_P(
    Items, ItemNearTheEnd,
    testing::Values(
        EndCase{"NoRoomForTheFixedPart", 4080, {}, -1, {}},
        // 18 bytes left, but only 16 from the next 4-byte boundary.
        EndCase{"NoRoomOnceAligned", 4078, {}, -1, {}},
        // The class name doesn't fit and takes a 0 unit; then the item's last
        // unit has no room, and an item cut short would be read past the block.
        EndCase{"ClassDoesNotFit", 4076, {}, -1, {}},
        // The class and text take a 0 unit each and the creation data ends the block.
        EndCase{"ClassAndTextDoNotFit", 4072, {}, 4096,
                StatusFixedPart(4072) + Fields{{"class", 4090, {0}}, {"text", 4092, {0}},
                                               {"creation data", 4094, {0}}}},
        // The class fits, the text doesn't: a 0 unit, then the creation data.
        EndCase{"TextDoesNotFit", 4056, {}, 4092,
                StatusFixedPart(4056) + Fields{{"class", 4074, Str(u"Static")},
                                               {"text", 4088, {0}},
                                               {"creation data", 4090, {0}}}}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

class HeaderNearTheEnd : public NearTheEnd {};

TEST_P(HeaderNearTheEnd, WritesOnlyWhatFits) {
    Check(dialog.AddDialogHeader(GetParam().caption.c_str(), 0x80C008C0, 0, 0, 249, 79, 8,
                                 KOV_TEXT("Ms Shell Dlg 2"), 3));
}

Fields HeaderFixedPart(std::size_t at) {
    return {{"style", at, U32(0x80C008C0)},
            {"extended style", at + 4, U32(0)},
            {"count, x, y, cx, cy", at + 8, {3, 0, 0, 249, 79}},
            {"menu, class", at + 18, {0, 0}}};
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderNearTheEnd,
    testing::Values(
        EndCase{"NoRoomForTheFixedPart", 4080, W(u""), -1, {}},
        EndCase{"NoRoomForTheCaption", 4074, W(u""), -1, {}},
        // From the block's start: 2036 units and their zero fill it exactly;
        // the point size and the typeface's 0 unit are left out.
        EndCase{"LongestCaption", 0, Repeat(u'x', 2036), 4096,
                HeaderFixedPart(0) + Fields{{"caption", 22, Str(std::u16string(2036, u'x'))}}},
        EndCase{"CaptionOneUnitTooLong", 0, Repeat(u'x', 2037), -1, {}},
        // The typeface doesn't fit: a 0 unit in its place.
        EndCase{"TypefaceDoesNotFit", 4056, W(u""), 4084,
                HeaderFixedPart(4056) + Fields{{"caption", 4078, {0}},
                                               {"point size", 4080, {8}},
                                               {"typeface", 4082, {0}}}},
        // The point size takes the last unit; the typeface's 0 unit is left out.
        EndCase{"OnlyThePointSizeFits", 4070, W(u""), 4096,
                HeaderFixedPart(4070) + Fields{{"caption", 4092, {0}}, {"point size", 4094, {8}}}}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// ---- sizes, allocation ---------------------------------------------------------

struct SizeCase {
    const char* name;
    std::size_t captionUnits;
    int result;
    std::size_t used;  // when the build succeeds
};

class TemplateSize : public testing::TestWithParam<SizeCase> {};

TEST_P(TemplateSize, FitsTheBlockOrFails) {
    const SizeCase& c = GetParam();
    GuardedServices services;
    ProgressDialog dialog(kovtest::DialogOf(services));
    EXPECT_EQ(dialog.BuildTemplate(Repeat(u'x', c.captionUnits).c_str(), KOV_TEXT(""), W(kDefaultMessage).c_str()),
              c.result);
    if (c.result == 0) {
        EXPECT_EQ(Used(dialog), c.used);
        EXPECT_EQ(services.beeps.load(), 1);
    } else {
        EXPECT_EQ(services.beeps.load(), 0) << "no beep for a template that wasn't written";
    }
    EXPECT_TRUE(GuardedServices::GuardIntact(dialog.block()));
}

INSTANTIATE_TEST_SUITE_P(
    Captions, TemplateSize,
    testing::Values(
        // The longest title a handler formats, with the default message.
        SizeCase{"LongestTitle", 511, 0, 1242},
        // The header fits, but from the 4-byte boundary at 4080 the first
        // item doesn't; then the same for the last item.
        SizeCase{"NoRoomForTheStatusLine", 2011, -1, 0},
        SizeCase{"NoRoomForTheMessageBox", 1964, -1, 0},
        SizeCase{"CaptionLongerThanTheBlock", 2037, -1, 0}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(TemplateBlock, OneBlockPerDialogReleasedOnceAndNoneWhenAllocationFails) {
    FaultServices services;
    {
        ProgressDialog dialog(kovtest::DialogOf(services));
        EXPECT_EQ(dialog.capacity(), kBlockBytes);
        EXPECT_EQ(services.blocksAllocated.load(), 1);
        EXPECT_EQ(services.blocksReleased.load(), 0);
    }
    EXPECT_EQ(services.blocksReleased.load(), 1);

    services.failAllocate = true;
    {
        ProgressDialog dialog(kovtest::DialogOf(services));
        EXPECT_EQ(dialog.block(), nullptr);
        EXPECT_EQ(dialog.cursor(), nullptr);
        EXPECT_EQ(dialog.BuildTemplate(KOV_TEXT("Copy"), KOV_TEXT("Ready"), W(kDefaultMessage).c_str()), -1);
        EXPECT_EQ(dialog.AddDialogHeader(KOV_TEXT("Copy"), 0x80C008C0, 0, 0, 249, 79, 8, nullptr, 3), nullptr);
        EXPECT_EQ(dialog.AddDialogItem(0, KOV_TEXT("Static"), nullptr, 0x50000000, 7, 5, 234, 13, 1001), nullptr);
        EXPECT_EQ(dialog.cursor(), nullptr) << "nothing written";
        EXPECT_EQ(services.beeps.load(), 0);
    }
    EXPECT_EQ(services.blocksAllocated.load(), 1);
    EXPECT_EQ(services.blocksReleased.load(), 1) << "a block never allocated is never released";
}

}  // namespace
