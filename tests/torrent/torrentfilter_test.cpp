/*
 * Checks how a filter type is chosen from a name, how setters report a change, and what a null
 * torrent gives.
 */
#include <gtest/gtest.h>

#include "torrent/torrentfilter.h"

using namespace Qt::Literals::StringLiterals;

// What needs no torrent; the matching itself runs against real torrents in
// the black-box tests of the listing.
TEST(TorrentFilterTest, TypeNamesAreExactAndChangesAreReported)
{
    const struct
    {
        QString name;
        TorrentFilter::Type type;
    } cases[] {
        {u"downloading"_s, TorrentFilter::Downloading}, {u"seeding"_s, TorrentFilter::Seeding},
        {u"completed"_s, TorrentFilter::Completed}, {u"running"_s, TorrentFilter::Running},
        {u"stopped"_s, TorrentFilter::Stopped}, {u"active"_s, TorrentFilter::Active},
        {u"inactive"_s, TorrentFilter::Inactive}, {u"stalled"_s, TorrentFilter::Stalled},
        {u"stalled_uploading"_s, TorrentFilter::StalledUploading},
        {u"stalled_downloading"_s, TorrentFilter::StalledDownloading}, {u"checking"_s, TorrentFilter::Checking},
        {u"moving"_s, TorrentFilter::Moving}, {u"errored"_s, TorrentFilter::Errored},
        {u"Downloading"_s, TorrentFilter::All}, {u"all"_s, TorrentFilter::All}, {u""_s, TorrentFilter::All},
        {u" stalled"_s, TorrentFilter::All},
    };
    // Matching is exact: a capital letter, a leading space, an empty text or an unlisted name
    // falls back to All.
    for (const auto &c : cases)
        EXPECT_EQ(TorrentFilter(c.name).type(), c.type) << qPrintable(c.name);

    // The return value tells whether the type changed, not whether the name was known. "nonsense"
    // returns true because it moves the filter from Stalled to All, and setting All after that
    // returns false.
    TorrentFilter filter;
    EXPECT_TRUE(filter.setTypeByName(u"stalled"_s));
    EXPECT_FALSE(filter.setTypeByName(u"stalled"_s));
    EXPECT_TRUE(filter.setTypeByName(u"nonsense"_s));
    EXPECT_FALSE(filter.setType(TorrentFilter::All));
    EXPECT_EQ(TorrentFilter::CheckingTorrent.type(), TorrentFilter::Checking);
}

// Even the type All, which sets no condition on state, must refuse a null pointer.
TEST(TorrentFilterTest, NullTorrentNeverMatches)
{
    EXPECT_FALSE(TorrentFilter().match(nullptr));
    EXPECT_FALSE(TorrentFilter(TorrentFilter::All, BitTorrent::TorrentIDSet {}, u""_s, Tag(), false).match(nullptr));
}
