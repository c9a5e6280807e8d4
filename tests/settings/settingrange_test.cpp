#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <QString>

#include <gtest/gtest.h>

#include "settings/settingdecl.h"
#include "settings/settingrange.h"

using namespace Qt::Literals::StringLiterals;
using namespace SettingRange;

namespace
{
    constexpr int INT_MIN_ = std::numeric_limits<int>::min();
    constexpr int INT_MAX_ = std::numeric_limits<int>::max();

    enum class Mode : int
    {
        First,
        Second,
        Last
    };

    struct IntCase
    {
        const char *name;
        Range<int> range;
        int value;
        int expected;
    };

    std::string printed(const auto &range)
    {
        std::ostringstream out;
        out << range;
        return out.str();
    }

    // A range is a constant: it can be made, compared and applied at compile time.
    static_assert(clamped(0, 100).apply(250) == 100);
    static_assert(clamped(0, 100) == Range<int> {Kind::Clamp, 0, 100, 0});
    static_assert(clamped(0, 100) != clamped(0, 99));
    static_assert(portOr(8080) == Range<int> {Kind::PortOr, 1, MAX_PORT, 8080});
    static_assert(atLeast(1).max == INT_MAX_);
    static_assert(clampEnum(Mode::First, Mode::Last).apply(static_cast<Mode>(7)) == Mode::Last);
}

TEST(SettingRangeTest, AppliesEachKindAtItsEnds)
{
    const std::vector<IntCase> cases {
        {"clamped below", clamped(0, 100), -1, 0},
        {"clamped low end", clamped(0, 100), 0, 0},
        {"clamped high end", clamped(0, 100), 100, 100},
        {"clamped above", clamped(0, 100), 101, 100},
        {"clamped from the type's ends", clamped(-1, 33554431), INT_MIN_, -1},
        {"clamped to the type's end", clamped(0, MAX_KIB_AS_INT_BYTES), INT_MAX_, MAX_KIB_AS_INT_BYTES},
        {"at least below", atLeast(1), 0, 1},
        {"at least from the type's end", atLeast(1), INT_MIN_, 1},
        {"at least keeps the largest", atLeast(1), INT_MAX_, INT_MAX_},
        {"port in range", portOr(9000), 1, 1},
        {"port at the top", portOr(9000), MAX_PORT, MAX_PORT},
        {"port past the top", portOr(9000), MAX_PORT + 1, 9000},
        {"port 0 where 0 is no port", portOr(9000), 0, 9000},
        {"port 0 where 0 has a meaning", portOr(-1, 0), 0, 0},
        {"port below 0", portOr(-1, 0), -5, -1},
        {"port from the type's end", portOr(0, 0), INT_MIN_, 0},
        {"negative is none", negativeToMinusOne<int>(), -7, -1},
        {"zero is not negative", negativeToMinusOne<int>(), 0, 0},
        {"zero or less is none", zeroOrLessTo(-1), 0, -1},
        {"one is a count", zeroOrLessTo(-1), 1, 1},
        {"none from the type's end", zeroOrLessTo(-1), INT_MIN_, -1},
    };
    for (const IntCase &c : cases)
        EXPECT_EQ(c.range.apply(c.value), c.expected) << c.name << ": " << printed(c.range);
}

TEST(SettingRangeTest, EnumsAndRealsKeepTheirOwnRules)
{
    const Range<Mode> modes = clampEnum(Mode::Second, Mode::Last);
    EXPECT_EQ(modes.apply(static_cast<Mode>(-3)), Mode::Second);
    EXPECT_EQ(modes.apply(Mode::Last), Mode::Last);
    EXPECT_EQ(modes.apply(static_cast<Mode>(9)), Mode::Last);

    // A ratio limit: any negative one means none; the others stay as they are.
    const Range<double> ratio = negativeToMinusOne<double>();
    EXPECT_EQ(ratio.apply(-0.5), -1.0);
    EXPECT_EQ(ratio.apply(0.0), 0.0);
    EXPECT_EQ(ratio.apply(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(ratio.apply(std::numeric_limits<double>::quiet_NaN())));

    const Range<qint64> queue = clamped<qint64>(16384, std::numeric_limits<int>::max());
    EXPECT_EQ(queue.apply(std::numeric_limits<qint64>::max()), std::numeric_limits<int>::max());
}

TEST(SettingRangeTest, PrintsItsKindAndEnds)
{
    EXPECT_EQ(printed(clamped(0, 100)), "Clamp(0, 100)");
    EXPECT_EQ(printed(atLeast(1)), "AtLeast(1)");
    EXPECT_EQ(printed(portOr(-1, 0)), "PortOr(0, 65535, else -1)");
    EXPECT_EQ(printed(zeroOrLessTo(-1)), "NoneBelow(1, else -1)");
    EXPECT_EQ(printed(clampEnum(Mode::First, Mode::Last)), "Clamp(0, 2)");
}

// A declaration keeps its range as a value that a reader can ask for, and
// applies it; a correction of its own has no range.
TEST(SettingRangeTest, DeclarationGivesBackItsRange)
{
    const SettingDecl<int> port {u"Test/Port"_s, 9000, portOr(9000)};
    EXPECT_EQ(port.range(), portOr(9000));
    EXPECT_EQ(port.adjusted(70000), 9000);
    EXPECT_TRUE(port.accepts(65535));
    EXPECT_FALSE(port.accepts(70000));
    EXPECT_FALSE(port.accepts(0));

    const SettingDecl<int> plain {u"Test/Plain"_s, 3};
    EXPECT_EQ(plain.range(), std::nullopt);
    EXPECT_EQ(plain.adjusted(-8), -8);

    const SettingDecl<int> own {u"Test/Own"_s, 3, [](const int &value) { return value * 2; }};
    EXPECT_EQ(own.range(), std::nullopt);
    EXPECT_EQ(own.adjusted(4), 8);

    const SettingDecl<QString> text {u"Test/Text"_s, {}, SettingCorrection<QString>::Function {}};
    EXPECT_FALSE(text.adjust) << "an empty function is no correction";
    EXPECT_EQ(text.adjusted(u" a "_s), u" a "_s);
}
