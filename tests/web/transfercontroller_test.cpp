/*
 * Checks in one table how parseSpeedLimit() turns request text into an int: a number too large
 * becomes the largest int, while zero, a negative number or text that is no whole number gives -1.
 */
#include <limits>

#include <gtest/gtest.h>

#include "web/api/transfercontroller.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    struct LimitCase
    {
        QString text;
        int expected;
    };

    TEST(TransferControllerTest, SpeedLimitsSaturateAndUnusableTextMeansNoLimit)
    {
        const int max = std::numeric_limits<int>::max();
        // 2147483647 still fits an int exactly; 2147483648 is the first value that has to be cut
        // down.
        const LimitCase cases[] {
            {u"0"_s, -1},
            {u""_s, -1},
            {u"abc"_s, -1},
            {u"1.5"_s, -1},
            {u"-5"_s, -1},
            {u"1000"_s, 1000},
            {u"2147483647"_s, max},
            {u"2147483648"_s, max},
            {u"4294968296"_s, max},             // 2^32 + 1000 would wrap to 1000
            {u"9223372036854775807"_s, max},
            {u"-4294967296"_s, -1},             // would wrap to 0
            {u"99999999999999999999"_s, -1},    // not a 64-bit number at all
        };
        for (const LimitCase &c : cases)
            EXPECT_EQ(TransferController::parseSpeedLimit(c.text), c.expected) << qPrintable(c.text);
    }
}
