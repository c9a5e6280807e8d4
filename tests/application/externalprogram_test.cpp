/*
 * Checks how a command template with placeholders becomes the argument list of an external program
 * run for a torrent. Expansion and unquoting are first tested alone, then together through
 * externalProgramArguments(), where splitting has to come before both. The torrent is a
 * FakeTorrent: fullTorrent() fills it, and tests overwrite single fields or start from a bare one
 * to see what missing values give.
 */
#include <memory>

#include <libtorrent/info_hash.hpp>

#include <gtest/gtest.h>

#include "application/externalprogram.h"
#include "faketorrent.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // 40 and 64 hex digits make the 20 and 32 bytes of a SHA-1 and a SHA-256 hash. The two start
    // differently, so a placeholder that takes the wrong hash is noticed.
    const char V1_HEX[] = "0123456789abcdef0123456789abcdef01234567";
    const char V2_HEX[] = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

    lt::sha1_hash v1Hash()
    {
        // The hash copies its 20 bytes from the pointer, so the temporary array only has to live
        // until the end of this expression.
        return lt::sha1_hash(QByteArray::fromHex(V1_HEX).constData());
    }

    lt::sha256_hash v2Hash()
    {
        return lt::sha256_hash(QByteArray::fromHex(V2_HEX).constData());
    }

    std::unique_ptr<FakeTorrent> fullTorrent()
    {
        auto torrent = std::make_unique<FakeTorrent>();
        // Both hashes together make the torrent a hybrid one.
        torrent->hash = BitTorrent::InfoHash(lt::info_hash_t(v1Hash(), v2Hash()));
        torrent->torrentName = u"My Torrent"_s;
        torrent->categoryName = u"films/new"_s;
        torrent->tagSet = TagSet {Tag(u"beta"_s), Tag(u"Alpha"_s)};
        torrent->save = Path(u"/data/save"_s);
        torrent->root = Path(u"/data/save/My Torrent"_s);
        torrent->content = Path(u"/data/save/My Torrent"_s);
        torrent->files = 3;
        torrent->total = 12345;
        torrent->tracker = u"http://tracker.test/announce"_s;
        return torrent;
    }

    struct PlaceholderCase
    {
        // Used as the last part of the test's name, so it must be unique in the table and consist
        // of letters, digits or underscores.
        const char *name;
        QString text;
        QString expected;
    };

    class PlaceholderTest : public ::testing::TestWithParam<PlaceholderCase>
    {
    };
}

TEST_P(PlaceholderTest, Expands)
{
    const auto torrent = fullTorrent();
    EXPECT_EQ(expandPlaceholders(GetParam().text, torrent.get()).toStdString(), GetParam().expected.toStdString());
}

// There is no escape for a percent sign: in "%%N" the first % has no known letter after it and
// stays, then %N expands, giving "%My Torrent". Letters are case-sensitive, so %n stays as well.
INSTANTIATE_TEST_SUITE_P(Texts, PlaceholderTest, ::testing::Values(
    PlaceholderCase {"Name", u"%N"_s, u"My Torrent"_s},
    PlaceholderCase {"NameThenCategory", u"%N%L"_s, u"My Torrentfilms/new"_s},
    PlaceholderCase {"TagsInSetOrder", u"[%G]"_s, u"[Alpha,beta]"_s},
    PlaceholderCase {"Paths", u"%F|%R|%D"_s, u"/data/save/My Torrent|/data/save/My Torrent|/data/save"_s},
    PlaceholderCase {"Numbers", u"%C %Z"_s, u"3 12345"_s},
    PlaceholderCase {"Tracker", u"%T"_s, u"http://tracker.test/announce"_s},
    // A hybrid torrent's id comes from its v2 hash.
    PlaceholderCase {"Hashes", u"%I %J %K"_s
        , (u"%1 %2 %3"_s.arg(QLatin1String(V1_HEX), QLatin1String(V2_HEX), QLatin1String(V2_HEX).left(40)))},
    PlaceholderCase {"DoubledPercentStaysSingle", u"%%N"_s, u"%My Torrent"_s},
    PlaceholderCase {"UnknownAndLowerCaseLettersStay", u"%Q %n %"_s, u"%Q %n %"_s},
    PlaceholderCase {"TrailingPercentStays", u"100%"_s, u"100%"_s},
    PlaceholderCase {"NoPlaceholder", u"plain text"_s, u"plain text"_s}
), [](const ::testing::TestParamInfo<PlaceholderCase> &info) { return std::string(info.param.name); });

TEST(Placeholders, ValueIsNeverExpandedAgain)
{
    const auto torrent = fullTorrent();
    // The value itself looks like placeholders. Replacing one placeholder after another over the
    // whole text would expand the %L that came from the name; a single pass over the template does
    // not.
    torrent->torrentName = u"50%N %L"_s;
    EXPECT_EQ(expandPlaceholders(u"%N/%L"_s, torrent.get()), u"50%N %L/films/new"_s);
}

TEST(Placeholders, TorrentWithoutMetadata)
{
    FakeTorrent torrent;
    torrent.hash = BitTorrent::InfoHash(lt::info_hash_t(v1Hash()));
    torrent.torrentName = u"magnet"_s;
    // Unknown numbers are written as the -1 the torrent reports, while missing texts and paths
    // expand to nothing.
    EXPECT_EQ(expandPlaceholders(u"%C %Z [%R] [%F] [%L] [%G] [%T]"_s, &torrent), u"-1 -1 [] [] [] [] []"_s);
}

TEST(Placeholders, MissingHashVersionIsADash)
{
    FakeTorrent v1Only;
    v1Only.hash = BitTorrent::InfoHash(lt::info_hash_t(v1Hash()));
    EXPECT_EQ(expandPlaceholders(u"%I %J %K"_s, &v1Only), u"%1 - %1"_s.arg(QLatin1String(V1_HEX)));

    // The id of a torrent with only a v2 hash is that hash cut to 20 bytes.
    FakeTorrent v2Only;
    v2Only.hash = BitTorrent::InfoHash(lt::info_hash_t(v2Hash()));
    EXPECT_EQ(expandPlaceholders(u"%I %J %K"_s, &v2Only)
        , u"- %1 %2"_s.arg(QLatin1String(V2_HEX), QLatin1String(V2_HEX).left(40)));
}

struct UnquoteCase
{
    const char *name;
    QString argument;
    QString expected;
};

class UnquoteTest : public ::testing::TestWithParam<UnquoteCase>
{
};

TEST_P(UnquoteTest, RemovesOnlyAnEnclosingPair)
{
    EXPECT_EQ(unquoteArgument(GetParam().argument), GetParam().expected);
}

// Quotes go only when the argument both starts and ends with one. A lone quote is both at once and
// leaves an empty string; quotes further inside stay.
INSTANTIATE_TEST_SUITE_P(Arguments, UnquoteTest, ::testing::Values(
    UnquoteCase {"Enclosed", u"\"a b\""_s, u"a b"_s},
    UnquoteCase {"EmptyPair", u"\"\""_s, u""_s},
    UnquoteCase {"LoneQuote", u"\""_s, u""_s},
    UnquoteCase {"InnerQuotesStay", u"\"a\"b\""_s, u"a\"b"_s},
    UnquoteCase {"QuotesInsideOnly", u"a\"b c\"d"_s, u"a\"b c\"d"_s},
    UnquoteCase {"OpeningQuoteOnly", u"\"a"_s, u"\"a"_s},
    UnquoteCase {"ClosingQuoteOnly", u"a\""_s, u"a\""_s},
    UnquoteCase {"Unquoted", u"plain"_s, u"plain"_s}
), [](const ::testing::TestParamInfo<UnquoteCase> &info) { return std::string(info.param.name); });

TEST(ExternalProgramArguments, SplitFirstThenUnquotedAndExpanded)
{
    const auto torrent = fullTorrent();
    // Quotes, blanks, shell characters and a placeholder in the name must all arrive literally,
    // inside one argument.
    torrent->torrentName = u"a \"b\" c; $(rm -rf x) `id` | & > '%N'"_s;

    // A run of blanks separates once and adds no empty argument. Since the split comes before the
    // expansion, the blanks in the name don't break it up.
    EXPECT_EQ(externalProgramArguments(u"\"/opt/my tools/run\"   %N \"%L\" x%Zy"_s, torrent.get())
        , QStringList({u"/opt/my tools/run"_s, torrent->torrentName, u"films/new"_s, u"x12345y"_s}));
    EXPECT_EQ(externalProgramArguments(u"/bin/prog \"%N and more\""_s, torrent.get())
        , QStringList({u"/bin/prog"_s, (torrent->torrentName + u" and more")}));
    // A blank template gives an empty list, so there is no program name to take from it.
    EXPECT_TRUE(externalProgramArguments(u""_s, torrent.get()).isEmpty());
    EXPECT_TRUE(externalProgramArguments(u"    "_s, torrent.get()).isEmpty());
}
