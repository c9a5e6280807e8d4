/*
 * Drives TorrentTrackers with hand-built libtorrent announce entries and checks what comes back,
 * without a session or a network. Tests that need a tracker list start from makeTrackers(). The
 * status tests shape an engine report for its first tracker with announceEntry(), pass it to
 * updateStatus() and compare the returned status, and in places the stored list too. The list
 * tests call add(), remove() and replace() and read the outcome as plain text through describe().
 * Records and counts carry over from one updateStatus() call to the next, so the order of calls
 * inside a test matters.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <libtorrent/announce_entry.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/socket.hpp>

#include "support/printers.h"
#include "torrent/torrenttrackers.h"
#include "torrent/trackerpeercounts.h"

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

    // Sorted by URL, so a comparison does not depend on the order in which the trackers were
    // reported. The list is taken by value because the sort reorders it.
    QStringList describe(QList<TrackerEntry> trackers)
    {
        std::sort(trackers.begin(), trackers.end()
                , [](const TrackerEntry &left, const TrackerEntry &right) { return left.url < right.url; });
        QStringList result;
        for (const TrackerEntry &tracker : trackers)
            result.append(tracker.url + u'@' + QString::number(tracker.tier));
        return result;
    }

    // The common starting list: tracker a in tier 0, tracker b in tier 1, and two URL seeds.
    // Expected sizes and tiers throughout the tests count from these.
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

    // Must stay equal to the first URL in makeTrackers(): updateStatus() finds the tracker by URL,
    // and a report under another one changes nothing.
    const char TRACKER_URL[] = "http://a/announce";

    lt::tcp::endpoint localEndpoint(const char *address, const int port)
    {
        return {lt::make_address(address), static_cast<std::uint16_t>(port)};
    }

    // What one endpoint's last announce for one protocol version came to.
    enum class Outcome
    {
        NotContacted,
        Updating,
        Working,
        TrackerFailure,
        Skipped,
        OtherError
    };

    // Working and NotContacted leave the same fields here, not updating and no failures. What
    // tells them apart is the entry's verified flag, which announceEntry() sets.
    void setOutcome(lt::announce_infohash &announce, const Outcome outcome)
    {
        announce.updating = (outcome == Outcome::Updating);
        announce.fails = 0;
        switch (outcome)
        {
        case Outcome::TrackerFailure:
            announce.fails = 1;
            announce.last_error = lt::errors::tracker_failure;
            break;
        case Outcome::Skipped:
            announce.fails = 2;
            announce.last_error = lt::errors::announce_skipped;
            break;
        case Outcome::OtherError:
            announce.fails = 1;
            announce.last_error = lt::errors::http_error;
            break;
        default:
            break;
        }
    }

    // A version 1 tracker entry announced from 127.0.0.1:1000, 127.0.0.2:2000, ...
    lt::announce_entry announceEntry(const QList<Outcome> &outcomes)
    {
        lt::announce_entry entry {TRACKER_URL};
        // The flag belongs to the whole entry, not to an endpoint, so a single NotContacted
        // outcome makes the entry unverified. An empty list leaves it verified.
        entry.verified = !outcomes.contains(Outcome::NotContacted);
        for (int i = 0; i < outcomes.size(); ++i)
        {
            lt::announce_endpoint endpoint;
            endpoint.local_endpoint = localEndpoint(QByteArray("127.0.0." + QByteArray::number(i + 1)).constData(), 1000 * (i + 1));
            setOutcome(endpoint.info_hashes[lt::protocol_version::V1], outcomes[i]);
            entry.endpoints.push_back(endpoint);
        }
        return entry;
    }

    // One row of the state table. The name becomes the suffix of the generated test name, so it
    // has to be unique and made of letters and digits.
    struct StateCase
    {
        const char *name;
        QList<Outcome> outcomes;
        TrackerAnnounceState expected;
    };

    class TrackerStateTest : public testing::TestWithParam<StateCase>
    {
    };
}

// The tracker's state is the most hopeful of its endpoints' states; endpoints
// not contacted yet beside failed ones leave it as it was.
TEST_P(TrackerStateTest, FollowsItsEndpoints)
{
    TorrentTrackers trackers = makeTrackers();

    // Only protocol version 1 is asked for, which gives one record per endpoint. That is why the
    // record count below can be compared with the number of outcomes.
    const TrackerEntryStatus status = trackers.updateStatus(announceEntry(GetParam().outcomes), {}, {1});

    EXPECT_EQ(status.state, GetParam().expected);
    EXPECT_EQ(status.endpoints.size(), GetParam().outcomes.size());
    // The stored record has to agree with the returned one, otherwise later readers of the list
    // would see an outdated state.
    EXPECT_EQ(trackers.statuses().constFirst().state, GetParam().expected);
}

// Each case starts from a fresh list, so a state that is kept shows up as NotContacted. Two
// skipped announces give Unreachable, but one other failure beside a skipped one is enough for
// NotWorking, and a failure reported by the tracker itself outranks both.
INSTANTIATE_TEST_SUITE_P(Cases, TrackerStateTest, testing::Values(
    StateCase {"UpdatingBeatsFailure", {Outcome::Updating, Outcome::OtherError}, TrackerAnnounceState::Updating},
    StateCase {"WorkingBeatsTrackerFailure", {Outcome::Working, Outcome::TrackerFailure}, TrackerAnnounceState::Working},
    StateCase {"TrackerFailureBeatsOtherFailures", {Outcome::Skipped, Outcome::TrackerFailure}, TrackerAnnounceState::TrackerError},
    StateCase {"AllSkipped", {Outcome::Skipped, Outcome::Skipped}, TrackerAnnounceState::Unreachable},
    StateCase {"SkippedAndOtherFailure", {Outcome::Skipped, Outcome::OtherError}, TrackerAnnounceState::NotWorking},
    StateCase {"NotContactedBesideFailureKeepsTheState", {Outcome::NotContacted, Outcome::OtherError}, TrackerAnnounceState::NotContacted},
    StateCase {"NoEndpointsKeepTheState", {}, TrackerAnnounceState::NotContacted}
), [](const testing::TestParamInfo<StateCase> &info) { return std::string(info.param.name); });

// Counts are the largest of the endpoints'; times and message come from the
// endpoint in the tracker's state that announces soonest, and a working
// tracker keeps a message over an empty one.
TEST(TrackerStatusTest, CountsTimesAndMessageFromTheEndpoints)
{
    TorrentTrackers trackers = makeTrackers();
    lt::announce_entry entry = announceEntry({Outcome::Working, Outcome::Working, Outcome::TrackerFailure});
    // These references point into the entry's endpoint list, so no endpoint may be added or
    // removed while they are in use.
    lt::announce_infohash &first = entry.endpoints[0].info_hashes[lt::protocol_version::V1];
    lt::announce_infohash &second = entry.endpoints[1].info_hashes[lt::protocol_version::V1];
    first.message = "welcome";
    first.next_announce = lt::time_point32(lt::seconds32(200));
    first.min_announce = lt::time_point32(lt::seconds32(150));
    first.scrape_complete = 4;
    first.scrape_incomplete = 9;
    // The second endpoint announces sooner, at 100 against 200, so both times come from it. It has
    // no message of its own, and the first endpoint's "welcome" is kept instead of being replaced
    // by an empty text.
    second.next_announce = lt::time_point32(lt::seconds32(100));
    second.min_announce = lt::time_point32(lt::seconds32(60));
    second.scrape_complete = 7;
    second.scrape_downloaded = 12;

    TrackerPeerCounts peerCounts;
    // Reply counts are keyed by local endpoint and then by protocol version: here version 1 got 50
    // peers on the first endpoint and 30 on the second. The third has no entry.
    peerCounts.byEndpoint[entry.endpoints[0].local_endpoint] = {{1, 50}};
    peerCounts.byEndpoint[entry.endpoints[1].local_endpoint] = {{1, 30}};
    const TrackerEntryStatus status = trackers.updateStatus(entry, peerCounts, {1});

    EXPECT_EQ(status.state, TrackerAnnounceState::Working);
    EXPECT_EQ(status.numPeers, 50);
    // Each figure takes its own maximum, so they may come from different endpoints: seeds are the
    // larger of 4 and 7, while leeches come from the first endpoint and downloads from the second.
    EXPECT_EQ(status.numSeeds, 7);
    EXPECT_EQ(status.numLeeches, 9);
    EXPECT_EQ(status.numDownloaded, 12);
    EXPECT_EQ(status.nextAnnounceTime, lt::time_point(std::chrono::seconds(100)));
    EXPECT_EQ(status.minAnnounceTime, lt::time_point(std::chrono::seconds(60)));
    EXPECT_EQ(status.message, u"welcome"_s);

    // Records are keyed by endpoint name and protocol version. The failed endpoint keeps its own
    // state and error text although the tracker as a whole is working.
    const TrackerEndpointStatus failed = status.endpoints.value({u"127.0.0.3:3000"_s, 1});
    EXPECT_EQ(failed.state, TrackerAnnounceState::TrackerError);
    EXPECT_EQ(failed.message, QString::fromStdString(lt::error_code(lt::errors::tracker_failure).message()));
    EXPECT_EQ(failed.numPeers, -1);

    // A later update without reply counts keeps each endpoint's last count.
    EXPECT_EQ(trackers.updateStatus(entry, {}, {1}).numPeers, 50);
}

// A hybrid torrent has a record per endpoint and version; records of an
// endpoint that stopped listening go, and with no endpoints left every figure
// is reset while the state stays.
TEST(TrackerStatusTest, EndpointRecordsFollowTheEndpointsAndVersions)
{
    TorrentTrackers trackers = makeTrackers();
    lt::announce_entry entry = announceEntry({Outcome::Working, Outcome::Working});
    // announceEntry() fills in version 1 only, so the version 2 half of each endpoint is set here.
    for (lt::announce_endpoint &endpoint : entry.endpoints)
        setOutcome(endpoint.info_hashes[lt::protocol_version::V2], Outcome::Working);

    TrackerPeerCounts peerCounts;
    // Only the second endpoint has reply counts, which lets the next step show that they disappear
    // together with it.
    peerCounts.byEndpoint[entry.endpoints[1].local_endpoint] = {{1, 10}, {2, 25}};
    TrackerEntryStatus status = trackers.updateStatus(entry, peerCounts, {1, 2});
    // Two endpoints times two versions make four records.
    ASSERT_EQ(status.endpoints.size(), 4);
    EXPECT_EQ(status.endpoints.value({u"127.0.0.2:2000"_s, 2}).numPeers, 25);
    EXPECT_EQ(status.endpoints.value({u"127.0.0.2:2000"_s, 1}).numPeers, 10);
    EXPECT_EQ(status.endpoints.value({u"127.0.0.2:2000"_s, 2}).btVersion, 2);
    EXPECT_EQ(status.numPeers, 25);

    // With the second endpoint goes its count of 25. The first never had one, so the total falls
    // back to -1, meaning unknown, and not to 0.
    entry.endpoints.erase(entry.endpoints.begin() + 1);
    status = trackers.updateStatus(entry, {}, {1, 2});
    EXPECT_EQ(status.endpoints.size(), 2);
    EXPECT_FALSE(status.endpoints.contains({u"127.0.0.2:2000"_s, 2}));
    EXPECT_EQ(status.numPeers, -1);

    entry.endpoints.clear();
    status = trackers.updateStatus(entry, {}, {1, 2});
    EXPECT_TRUE(status.endpoints.isEmpty());
    EXPECT_EQ(status.state, TrackerAnnounceState::Working);
    EXPECT_EQ(status.numPeers, -1);
    EXPECT_EQ(status.numSeeds, -1);
    EXPECT_EQ(status.nextAnnounceTime, lt::time_point {});
    EXPECT_TRUE(status.message.isEmpty());
}

TEST(TrackerStatusTest, TierComesFromTheEngineAndUnknownTrackersChangeNothing)
{
    TorrentTrackers trackers = makeTrackers();
    // The engine stores a tier in eight bits, so 300 becomes 300 - 256 = 44 in the native entry.
    // The update then takes that number over from the engine's entry.
    trackers.replace({{.url = QString::fromLatin1(TRACKER_URL), .tier = 300}});
    EXPECT_EQ(trackers.updateStatus(trackers.nativeEntries().front(), {}, {1}).tier, 44);

    lt::announce_entry unknown = announceEntry({Outcome::Working});
    // A report can name a URL that is not in the list. It must yield an empty status and must not
    // add a tracker, so the list still holds the one entry set by replace().
    unknown.url = "http://gone/announce";
    const TrackerEntryStatus status = trackers.updateStatus(unknown, {}, {1});
    EXPECT_TRUE(status.url.isEmpty());
    EXPECT_TRUE(status.endpoints.isEmpty());
    ASSERT_EQ(trackers.statuses().size(), 1);
    EXPECT_TRUE(trackers.statuses().constFirst().endpoints.isEmpty());
}

TEST(TrackerStatusTest, EndpointNamesAsTheNetworkLibraryWritesThem)
{
    EXPECT_EQ(endpointName(localEndpoint("10.0.0.1", 6881)), u"10.0.0.1:6881"_s);
    EXPECT_EQ(endpointName(localEndpoint("2001:db8::1", 443)), u"[2001:db8::1]:443"_s);
    // Asked again, from the cache.
    EXPECT_EQ(endpointName(localEndpoint("10.0.0.1", 6881)), u"10.0.0.1:6881"_s);
    // Many different endpoints in a row, after which the first one is asked for again. Its name
    // has to be right whether or not the cache still holds it.
    for (int port = 1; port <= 150; ++port)
        EXPECT_EQ(endpointName(localEndpoint("10.0.0.2", port)), u"10.0.0.2:"_s + QString::number(port));
    EXPECT_EQ(endpointName(localEndpoint("10.0.0.1", 6881)), u"10.0.0.1:6881"_s);
}

TEST(TorrentTrackersTest, TakesTheEnginesLists)
{
    const TorrentTrackers trackers = makeTrackers();

    EXPECT_EQ(describe(trackers.statuses()), (QStringList {u"http://a/announce@0"_s, u"http://b/announce@1"_s}));
    EXPECT_EQ(trackers.urlSeeds(), (QList<QUrl> {QUrl(u"http://seed/one"_s), QUrl(u"http://seed/two"_s)}));

    // Reads the list back in the engine's form, so that URL and tier are shown to survive the way
    // in and out.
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

    // Tracker b is already there, so its tier 5 is ignored and it stays in tier 1. The empty URL
    // is dropped, c is taken once, and d lands behind b because 2 is greater than 1.
    const QList<TrackerEntry> added = trackers.add({
        {.url = u"http://b/announce"_s, .tier = 5}, {.url = u""_s, .tier = 0},
        {.url = u"http://c/announce"_s, .tier = 0}, {.url = u"http://c/announce"_s, .tier = 0},
        {.url = u"http://d/announce"_s, .tier = 2}});

    EXPECT_EQ(describe(added), (QStringList {u"http://c/announce@0"_s, u"http://d/announce@2"_s}));
    // Within a tier the order is not kept.
    const QStringList list = describe(trackers.statuses());
    ASSERT_EQ(list.size(), 4);
    // Tier 0 now holds a and c in either order, so the test only asks that both are among the
    // first two.
    EXPECT_TRUE(list.mid(0, 2).contains(u"http://a/announce@0"_s));
    EXPECT_TRUE(list.mid(0, 2).contains(u"http://c/announce@0"_s));
    EXPECT_EQ(list.mid(2), (QStringList {u"http://b/announce@1"_s, u"http://d/announce@2"_s}));

    EXPECT_TRUE(trackers.add({{.url = u"http://a/announce"_s, .tier = 0}, {.url = u""_s, .tier = 3}}).isEmpty());
    EXPECT_EQ(trackers.statuses().size(), 4);
}

TEST(TorrentTrackersTest, RemoveReportsOnlyTrackersThatWereThere)
{
    TorrentTrackers trackers = makeTrackers();

    // The first URL was never in the list and must be missing from the result, so a caller can
    // tell what really changed.
    const QStringList removed = trackers.remove({u"http://x/announce"_s, u"http://a/announce"_s});

    EXPECT_EQ(removed, (QStringList {u"http://a/announce"_s}));
    EXPECT_EQ(describe(trackers.statuses()), (QStringList {u"http://b/announce@1"_s}));
    EXPECT_TRUE(trackers.remove({u"http://a/announce"_s}).isEmpty());
}

TEST(TorrentTrackersTest, ReplaceTakesEachUrlOnceOrderedByTier)
{
    TorrentTrackers trackers = makeTrackers();

    // The old trackers a and b are gone afterwards. Tier 1 comes before tier 3 although it was
    // passed later, and the repeated and the empty URL leave no trace.
    trackers.replace({{.url = u"http://z/announce"_s, .tier = 3}, {.url = u"http://y/announce"_s, .tier = 1}
            , {.url = u"http://y/announce"_s, .tier = 1}, {.url = u""_s, .tier = 0}});

    EXPECT_EQ(describe(trackers.statuses()), (QStringList {u"http://y/announce@1"_s, u"http://z/announce@3"_s}));

    // An empty list is a valid replacement and clears everything, the native entries included.
    trackers.replace({});
    EXPECT_TRUE(trackers.statuses().isEmpty());
    EXPECT_TRUE(trackers.nativeEntries().empty());
}
