/*
 * Checks the plain tracker records: how parseTrackerEntries() turns text into URLs with tiers, and
 * that equality and hashing of the records look at the URL alone. It also pins down the default
 * values of the status types and what clear() puts back.
 */
#include <chrono>

#include <QList>
#include <QSet>

#include <gtest/gtest.h>

#include "support/printers.h"
#include "torrent/trackerentry.h"
#include "torrent/trackerentrystatus.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;

TEST(TrackerEntryTest, ParseTiers)
{
    // Each empty line moves the following URLs one tier on, also at the start of the text:
    // "a\n\n\nb" has two, so b gets tier 2. Blanks and carriage returns around a line are cut off.
    // Repeats and text that is no URL are kept as they are.
    const struct
    {
        QString text;
        QList<TrackerEntry> expected;
    } cases[] = {
        {u""_s, {}},
        {u"\n\n \n"_s, {}},
        {u"a"_s, {{u"a"_s, 0}}},
        {u"a\nb"_s, {{u"a"_s, 0}, {u"b"_s, 0}}},
        {u"a\n\nb"_s, {{u"a"_s, 0}, {u"b"_s, 1}}},
        {u"a\n\n\nb"_s, {{u"a"_s, 0}, {u"b"_s, 2}}},
        {u"\na\nb"_s, {{u"a"_s, 1}, {u"b"_s, 1}}},
        {u"a\r\n\r\nb\r\n"_s, {{u"a"_s, 0}, {u"b"_s, 1}}},
        {u"  http://t.example/announce \t\nudp://u.example:80"_s,
         {{u"http://t.example/announce"_s, 0}, {u"udp://u.example:80"_s, 0}}},
        {u"a\na\n\nnot a url"_s, {{u"a"_s, 0}, {u"a"_s, 0}, {u"not a url"_s, 1}}},
    };
    for (const auto &c : cases)
    {
        const QList<TrackerEntry> entries = parseTrackerEntries(c.text);
        // Stops the test on a wrong size, because the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(entries.size(), c.expected.size()) << qPrintable(c.text);
        for (qsizetype i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ(entries[i].url, c.expected[i].url) << qPrintable(c.text);
            EXPECT_EQ(entries[i].tier, c.expected[i].tier) << qPrintable(c.text);
        }
    }
}

TEST(TrackerEntryTest, IdentityIsTheUrl)
{
    const TrackerEntry first {u"http://t.example/announce"_s, 0};
    const TrackerEntry later {u"http://t.example/announce"_s, 3};
    const TrackerEntry otherCase {u"http://T.example/announce"_s, 0};

    EXPECT_EQ(first, later);
    // Equal entries must hash alike under the same seed, or a QSet could hold one URL twice.
    EXPECT_EQ(qHash(first, 11), qHash(later, 11));
    EXPECT_NE(first, otherCase);

    QSet<TrackerEntry> set;
    set.insert(first);
    set.insert(later);
    ASSERT_EQ(set.size(), 1);
    // Inserting an equal entry does not replace the one already in the set, so tier 0 stays.
    EXPECT_EQ(set.begin()->tier, 0);
}

TEST(TrackerEntryStatusTest, DefaultsClearAndIdentity)
{
    TrackerEntryStatus fresh;
    fresh.url = u"udp://t.example:6969"_s;
    fresh.tier = 2;
    EXPECT_EQ(fresh.state, TrackerAnnounceState::NotContacted);
    EXPECT_EQ(fresh.numPeers, -1);
    EXPECT_EQ(fresh.numDownloaded, -1);
    EXPECT_TRUE(fresh.endpoints.isEmpty());

    // A copy in which every field except URL and tier is then changed, so the comparison below
    // shows that those fields play no part in equality.
    TrackerEntryStatus status = fresh;
    status.state = TrackerAnnounceState::Working;
    status.message = u"ok"_s;
    status.numPeers = 5;
    status.numSeeds = 4;
    status.numLeeches = 3;
    status.numDownloaded = 2;
    status.nextAnnounceTime = lt::time_point(std::chrono::seconds(30));
    status.minAnnounceTime = lt::time_point(std::chrono::seconds(10));
    TrackerEndpointStatus endpointStatus;
    endpointStatus.name = u"127.0.0.1:6881"_s;
    // The key repeats the name and version held in the record itself.
    status.endpoints.insert({endpointStatus.name, endpointStatus.btVersion}, endpointStatus);

    // Only the URL makes two records equal.
    EXPECT_EQ(status, fresh);
    TrackerEntryStatus other;
    other.url = u"udp://t.example:6970"_s;
    EXPECT_NE(status, other);

    // Clearing takes away the URL and tier too, so the record no longer stands for any tracker.
    // Counts return to -1, meaning unknown, and not to 0.
    status.clear();
    EXPECT_TRUE(status.url.isEmpty());
    EXPECT_EQ(status.tier, 0);
    EXPECT_EQ(status.state, TrackerAnnounceState::NotContacted);
    EXPECT_TRUE(status.message.isEmpty());
    EXPECT_EQ(status.numPeers, -1);
    EXPECT_EQ(status.numSeeds, -1);
    EXPECT_EQ(status.numLeeches, -1);
    EXPECT_EQ(status.numDownloaded, -1);
    EXPECT_EQ(status.nextAnnounceTime, lt::time_point());
    EXPECT_EQ(status.minAnnounceTime, lt::time_point());
    EXPECT_TRUE(status.endpoints.isEmpty());

    const TrackerEndpointStatus endpoint;
    EXPECT_EQ(endpoint.btVersion, 1);
    EXPECT_EQ(endpoint.state, TrackerAnnounceState::NotContacted);
    EXPECT_EQ(endpoint.numSeeds, -1);
}
