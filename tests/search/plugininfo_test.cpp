/*
 * Checks how plug-in versions are read from text, ordered and printed. A table feeds
 * parsePluginVersion() with good, odd and malformed texts, and a plain test compares versions
 * built directly from two numbers.
 */
#include <gtest/gtest.h>

#include "search/plugininfo.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    struct VersionCase
    {
        QString text;
        int major;
        int minor;
        bool valid;
    };

    class PluginVersionText : public ::testing::TestWithParam<VersionCase> {};
}

TEST_P(PluginVersionText, ReadsTwoDecimalParts)
{
    const VersionCase &c = GetParam();
    const PluginVersion version = parsePluginVersion(c.text);
    EXPECT_EQ(version.majorNumber(), c.major) << c.text.toStdString();
    EXPECT_EQ(version.minorNumber(), c.minor) << c.text.toStdString();
    // Validity is separate from the parts: -1.5 keeps -1 and 5 and is still invalid.
    EXPECT_EQ(version.isValid(), c.valid) << c.text.toStdString();
}

// 2147483647 is the largest 32-bit int and is read; 2147483648 no longer fits, so the whole text
// gives 0.0 instead of a clipped number. A leading zero changes nothing: 2.05 reads as 2 and 5.
INSTANTIATE_TEST_SUITE_P(Cases, PluginVersionText, ::testing::Values(
    VersionCase {u"1.48"_s, 1, 48, true},
    VersionCase {u"2.05"_s, 2, 5, true},
    VersionCase {u" 3 . 7\n"_s, 3, 7, true},
    VersionCase {u"0.1"_s, 0, 1, true},
    VersionCase {u"2147483647.0"_s, 2147483647, 0, true},
    // A valid form that is no version: 0.0 stands for the missing one.
    VersionCase {u"0.0"_s, 0, 0, false},
    VersionCase {u"-1.5"_s, -1, 5, false},
    VersionCase {u"1.2.3"_s, 0, 0, false},
    VersionCase {u"1.x"_s, 0, 0, false},
    VersionCase {u"1."_s, 0, 0, false},
    VersionCase {u"12"_s, 0, 0, false},
    VersionCase {u""_s, 0, 0, false},
    VersionCase {u"2147483648.1"_s, 0, 0, false},
    VersionCase {u"0x1.2"_s, 0, 0, false}
));

TEST(PluginVersion, OrderAndText)
{
    // Parts compare as numbers; as text, 1.10 would sort before 1.9.
    EXPECT_LT(PluginVersion(1, 9), PluginVersion(1, 10));
    EXPECT_LT(PluginVersion(1, 10), PluginVersion(2, 0));
    EXPECT_EQ(PluginVersion(2, 0).toString(), u"2.0"_s);
    EXPECT_EQ(PluginVersion(2, 15).toString(), u"2.15"_s);
}
