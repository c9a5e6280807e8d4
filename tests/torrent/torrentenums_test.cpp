/*
 * Checks that enum values and their key names convert both ways and that the spelling and order of
 * the keys stay fixed. The expected names are written out as literals, so renaming an enumerator
 * fails here even though both conversion directions would still agree with each other. One helper
 * reads the keys through Qt's meta-object system, and the tests compare its list with the
 * literals.
 */
#include <QMetaEnum>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/enum.h"
#include "support/printers.h"
#include "torrent/sharelimitaction.h"
#include "torrent/torrentcontentlayout.h"
#include "torrent/torrentoperatingmode.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;

namespace
{
    // Walks the meta-enum by index, which gives the keys as declared and not sorted by value. T
    // must be registered with Qt's meta-object system, or fromType does not compile.
    template <typename T>
    QStringList declaredKeys()
    {
        const QMetaEnum metaEnum = QMetaEnum::fromType<T>();
        QStringList keys;
        for (int i = 0; i < metaEnum.keyCount(); ++i)
            keys.append(QString::fromLatin1(metaEnum.key(i)));
        return keys;
    }
}

// The key names are part of resume data and settings files.
TEST(TorrentEnumsTest, KeyNamesRoundTrip)
{
    const struct
    {
        ShareLimitAction value;
        QString keyName;
    } shareLimitCases[] = {
        {ShareLimitAction::Default, u"Default"_s},
        {ShareLimitAction::Stop, u"Stop"_s},
        {ShareLimitAction::Remove, u"Remove"_s},
        {ShareLimitAction::EnableSuperSeeding, u"EnableSuperSeeding"_s},
        {ShareLimitAction::RemoveWithContent, u"RemoveWithContent"_s},
    };
    for (const auto &c : shareLimitCases)
    {
        EXPECT_EQ(Utils::Enum::toKeyName(c.value), c.keyName);
        // The fallback is Stop, so for the other rows a failed lookup would show up as Stop
        // instead of the expected value.
        EXPECT_EQ(Utils::Enum::fromKeyName(c.keyName, ShareLimitAction::Stop), c.value) << qPrintable(c.keyName);
    }

    // Numbers are pinned as well as names; Default is -1, not 0.
    EXPECT_EQ(static_cast<int>(Utils::Enum::fromKeyName(u"Default"_s, ShareLimitAction::Stop)), -1);
    EXPECT_EQ(static_cast<int>(ShareLimitAction::RemoveWithContent), 3);
    EXPECT_EQ(static_cast<int>(ShareLimitAction::EnableSuperSeeding), 2);

    EXPECT_EQ(Utils::Enum::toKeyName(TorrentOperatingMode::AutoManaged), u"AutoManaged"_s);
    EXPECT_EQ(Utils::Enum::toKeyName(TorrentOperatingMode::Forced), u"Forced"_s);
    EXPECT_EQ(Utils::Enum::fromKeyName(u"Forced"_s, TorrentOperatingMode::AutoManaged), TorrentOperatingMode::Forced);

    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(declaredKeys<TorrentContentLayout>(), (QStringList {u"Original"_s, u"Subfolder"_s, u"NoSubfolder"_s}));
    EXPECT_EQ(Utils::Enum::fromKeyName(u"NoSubfolder"_s, TorrentContentLayout::Original), TorrentContentLayout::NoSubfolder);
    EXPECT_EQ(Utils::Enum::toKeyName(TorrentContentLayout::Subfolder), u"Subfolder"_s);
}

TEST(TorrentEnumsTest, ShareLimitKeysInDeclaredOrder)
{
    // RemoveWithContent (3) comes before EnableSuperSeeding (2), so this order differs from the
    // numeric one.
    EXPECT_EQ(declaredKeys<ShareLimitAction>(),
              (QStringList {u"Default"_s, u"Stop"_s, u"Remove"_s, u"RemoveWithContent"_s, u"EnableSuperSeeding"_s}));
}

TEST(TorrentEnumsTest, UnknownTextsGiveTheDefaultAndUnnamedValuesNoText)
{
    // Near misses: wrong case, a leading space, scope prefixes, a number as text. A lenient match
    // would yield Stop or Default, which is why the fallback below is Remove.
    const QString notKeyNames[] = {
        u"default"_s, u"STOP"_s, u""_s, u" Stop"_s, u"ShareLimitAction::Stop"_s, u"ShareLimitActionNS::Stop"_s, u"-1"_s
    };
    for (const QString &text : notKeyNames)
        EXPECT_EQ(Utils::Enum::fromKeyName(text, ShareLimitAction::Remove), ShareLimitAction::Remove) << qPrintable(text);

    // No enumerator has the value 7 here, and -1 is a ShareLimitAction value but not a
    // TorrentOperatingMode one. Both give an empty text.
    EXPECT_EQ(Utils::Enum::toKeyName(static_cast<ShareLimitAction>(7)), QString());
    EXPECT_EQ(Utils::Enum::toKeyName(static_cast<TorrentOperatingMode>(-1)), QString());
}
