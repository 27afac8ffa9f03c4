// SPDX-License-Identifier: MIT
// The progress window's template where its strings meet the format's own rules.
#include "dialog/ProgressDialog.h"

#include "support/FaultServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kovtest::Repeat;
using kovtest::W;
using kovtest::WString;

// The layout is what is looked at here, so the beep always succeeds.
class LayoutServices : public kovtest::FaultServices {
public:
    bool StopBeep() noexcept override { return true; }
};

std::uint16_t UnitAt(const kov::ProgressDialog& dialog, std::size_t byte) {
    std::uint16_t unit;
    std::memcpy(&unit, static_cast<const unsigned char*>(dialog.block()) + byte, sizeof unit);
    return unit;
}

std::uint32_t DwordAt(const kov::ProgressDialog& dialog, std::size_t byte) {
    return UnitAt(dialog, byte) | (static_cast<std::uint32_t>(UnitAt(dialog, byte + 2)) << 16);
}

// With an empty caption the header takes 56 bytes, and with an empty status
// text the status line takes 36 and the bar 58; the message box starts at
// byte 152 and its message at byte 180.
constexpr std::size_t kStatusText = 88;
constexpr std::size_t kBarItem = 92;
constexpr std::size_t kMessage = 180;

TEST(TemplateBuilder, ItemTextStartingWithFFFFIsWrittenEmptyNotAsAnOrdinal) {
    // 0xFFFF first would make the dialog manager read the next unit as a
    // resource ordinal and the one after as the creation-data size.
    LayoutServices services;
    kov::ProgressDialog dialog(kovtest::DialogOf(services));
    const WString text = W(u"\xFFFF" u"12");
    ASSERT_EQ(dialog.BuildTemplate(W(u"").c_str(), text.c_str(), W(u"\xFFFF").c_str()), 0);
    EXPECT_EQ(UnitAt(dialog, kStatusText), 0);       // empty status text
    EXPECT_EQ(UnitAt(dialog, kStatusText + 2), 0);   // no creation data
    EXPECT_EQ(DwordAt(dialog, kBarItem), 0x50000001u);  // the bar follows where it should
    EXPECT_EQ(UnitAt(dialog, kMessage), 0);
    EXPECT_EQ(UnitAt(dialog, kMessage + 2), 0);

    // Further in, 0xFFFF is an ordinary unit of the text.
    kov::ProgressDialog other(kovtest::DialogOf(services));
    ASSERT_EQ(other.BuildTemplate(W(u"").c_str(), W(u"a\xFFFF").c_str(), W(u"").c_str()), 0);
    EXPECT_EQ(UnitAt(other, kStatusText), u'a');
    EXPECT_EQ(UnitAt(other, kStatusText + 2), 0xFFFF);
}

TEST(TemplateBuilder, MessageReachingTheEndOfTheBlock) {
    struct Case {
        std::size_t messageUnits;
        int result;
        bool messageWritten;
    };
    const Case cases[] = {
        {1956, 0, true},    // message and creation data end exactly at byte 4096
        {1957, -1, true},   // the message fits but the item's last unit doesn't
        {1958, 0, false},   // the message doesn't fit: an empty one instead
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.messageUnits << " units");
        LayoutServices services;
        kov::ProgressDialog dialog(kovtest::DialogOf(services));
        const WString message = Repeat(u'm', c.messageUnits);
        EXPECT_EQ(dialog.BuildTemplate(W(u"").c_str(), W(u"").c_str(), message.c_str()), c.result);
        EXPECT_EQ(UnitAt(dialog, kMessage), c.messageWritten ? u'm' : 0);
        if (c.result == 0) {
            const std::size_t end = c.messageWritten ? kMessage + 2 * (c.messageUnits + 1) : kMessage + 2;
            EXPECT_EQ(UnitAt(dialog, end), 0);  // creation data
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(dialog.cursor()),
                      static_cast<const unsigned char*>(dialog.block()) + end + 2);
        }
    }
}

}  // namespace
