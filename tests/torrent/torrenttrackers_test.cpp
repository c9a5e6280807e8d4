#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <libtorrent/announce_entry.hpp>

#include "support/printers.h"
#include "torrent/torrenttrackers.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;

namespace
{
    // Each tracker as "url@tier", in list order.
    QStringList describe(const QList<TrackerEntryStatus> &statuses)
    {
        QStringList result;
        for (const TrackerEntryStatus &status : statuses)
            result.append(status.url + u'@' + QString::number(status.tier));
        return result;
    }

    QStringList describe(QList<TrackerEntry> trackers)
    {
        std::sort(trackers.begin(), trackers.end()
                , [](const TrackerEntry &left, const TrackerEntry &right) { return left.url < right.url; });
        QStringList result;
        for (const TrackerEntry &tracker : trackers)
            result.append(tracker.url + u'@' + QString::number(tracker.tier));
        return result;
    }

    TorrentTrackers makeTrackers()
    {
        std::vector<lt::announce_entry> entries;
        for (const auto &[url, tier] : {std::pair {"http://a/announce", 0}, {"http://b/announce", 1}})
        {
            lt::announce_entry entry {url};
            entry.tier = static_cast<std::uint8_t>(tier);
            entries.push_back(entry);
        }
        return TorrentTrackers(entries, {"http://seed/one", "http://seed/two"});
    }
}

TEST(TorrentTrackersTest, TakesTheEnginesLists)
{
    const TorrentTrackers trackers = makeTrackers();

    EXPECT_EQ(describe(trackers.statuses()), (QStringList {u"http://a/announce@0"_s, u"http://b/announce@1"_s}));
    EXPECT_EQ(trackers.urlSeeds(), (QList<QUrl> {QUrl(u"http://seed/one"_s), QUrl(u"http://seed/two"_s)}));

    const std::vector<lt::announce_entry> native = trackers.nativeEntries();
    ASSERT_EQ(native.size(), 2u);
    EXPECT_EQ(native[1].url, "http://b/announce");
    EXPECT_EQ(native[1].tier, 1);
}

// Only URLs not there yet are added, whatever their tier; empty ones and
// repeats are left out; the list stays ordered by tier.
TEST(TorrentTrackersTest, AddsOnlyNewTrackersAndKeepsTheTierOrder)
{
    TorrentTrackers trackers = makeTrackers();

    const QList<TrackerEntry> added = trackers.add({
        {.url = u"http://b/announce"_s, .tier = 5}, {.url = u""_s, .tier = 0},
        {.url = u"http://c/announce"_s, .tier = 0}, {.url = u"http://c/announce"_s, .tier = 0},
        {.url = u"http://d/announce"_s, .tier = 2}});

    EXPECT_EQ(describe(added), (QStringList {u"http://c/announce@0"_s, u"http://d/announce@2"_s}));
    // Within a tier the order is not kept.
    const QStringList list = describe(trackers.statuses());
    ASSERT_EQ(list.size(), 4);
    EXPECT_TRUE(list.mid(0, 2).contains(u"http://a/announce@0"_s));
    EXPECT_TRUE(list.mid(0, 2).contains(u"http://c/announce@0"_s));
    EXPECT_EQ(list.mid(2), (QStringList {u"http://b/announce@1"_s, u"http://d/announce@2"_s}));

    EXPECT_TRUE(trackers.add({{.url = u"http://a/announce"_s, .tier = 0}, {.url = u""_s, .tier = 3}}).isEmpty());
    EXPECT_EQ(trackers.statuses().size(), 4);
}

TEST(TorrentTrackersTest, RemoveReportsOnlyTrackersThatWereThere)
{
    TorrentTrackers trackers = makeTrackers();

    const QStringList removed = trackers.remove({u"http://x/announce"_s, u"http://a/announce"_s});

    EXPECT_EQ(removed, (QStringList {u"http://a/announce"_s}));
    EXPECT_EQ(describe(trackers.statuses()), (QStringList {u"http://b/announce@1"_s}));
    EXPECT_TRUE(trackers.remove({u"http://a/announce"_s}).isEmpty());
}

TEST(TorrentTrackersTest, ReplaceTakesEachUrlOnceOrderedByTier)
{
    TorrentTrackers trackers = makeTrackers();

    trackers.replace({{.url = u"http://z/announce"_s, .tier = 3}, {.url = u"http://y/announce"_s, .tier = 1}
            , {.url = u"http://y/announce"_s, .tier = 1}, {.url = u""_s, .tier = 0}});

    EXPECT_EQ(describe(trackers.statuses()), (QStringList {u"http://y/announce@1"_s, u"http://z/announce@3"_s}));

    trackers.replace({});
    EXPECT_TRUE(trackers.statuses().isEmpty());
    EXPECT_TRUE(trackers.nativeEntries().empty());
}
