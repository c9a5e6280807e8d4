/*
 * Keeps a torrent's trackers with their announce statuses, and edits its URL seeds in the engine.
 * Edits to the trackers change only the list held here, which nativeEntries() turns into the
 * engine's form. Announce results come in through updateStatus(): it copies each endpoint's
 * record, counts the states, derives the tracker's state from the counts, and then sums up the
 * endpoints that share this state, so the order of these steps matters. URL seed edits go straight
 * to the engine torrent and touch no member; the resulting list is returned, and setUrlSeeds() is
 * what stores one here.
 */
#include "torrenttrackers.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include <libtorrent/announce_entry.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QSet>

#include "torrent/trackerpeercounts.h"

namespace
{
    // Tolerant parsing repairs some common slips, such as a stray percent sign, where strict
    // parsing would give an invalid URL.
    QUrl urlFromEngine(const std::string &url)
    {
        return QUrl(QString::fromStdString(url), QUrl::TolerantMode);
    }

    BitTorrent::TrackerEntryStatus makeTrackerEntryStatus(const QString &url, const int tier)
    {
        BitTorrent::TrackerEntryStatus status;
        status.url = url;
        status.tier = tier;
        return status;
    }

    // The engine keeps announce times in whole seconds; the finer clock has the same epoch, so the
    // conversion loses nothing.
    lt::time_point toTimePoint(const lt::time_point32 time)
    {
        return lt::time_point(std::chrono::duration_cast<lt::time_duration>(time.time_since_epoch()));
    }

    // Counts how many endpoint records ended in each state.
    struct StateCounts
    {
        int updating = 0;
        int working = 0;
        int trackerError = 0;
        int unreachable = 0;
        int notWorking = 0;
    };

    // The tests run in order of precedence: an announce under way hides earlier failures, and the
    // error is looked at only after a failure. Adds to `counts` as it goes, so it must be called
    // once for each record in an update.
    BitTorrent::TrackerAnnounceState endpointState(const lt::announce_infohash &announce, const bool verified
            , StateCounts &counts)
    {
        using BitTorrent::TrackerAnnounceState;

        if (announce.updating)
        {
            ++counts.updating;
            return TrackerAnnounceState::Updating;
        }
        if (announce.fails == 0)
        {
            // `verified` belongs to the whole tracker, not to this endpoint. An endpoint not
            // contacted yet is counted nowhere, so the counts can add up to less than the number
            // of records.
            if (!verified)
                return TrackerAnnounceState::NotContacted;
            ++counts.working;
            return TrackerAnnounceState::Working;
        }
        if (announce.last_error == lt::errors::tracker_failure)
        {
            ++counts.trackerError;
            return TrackerAnnounceState::TrackerError;
        }
        if (announce.last_error == lt::errors::announce_skipped)
        {
            ++counts.unreachable;
            return TrackerAnnounceState::Unreachable;
        }
        // Whatever other error the announce ended with, such as a timeout, lands here.
        ++counts.notWorking;
        return TrackerAnnounceState::NotWorking;
    }

    // The tracker's own words come before the engine's error text, as they tell more; with
    // neither, the message is empty.
    QString endpointMessage(const lt::announce_infohash &announce)
    {
        if (!announce.message.empty())
            return QString::fromStdString(announce.message);
        if (announce.last_error)
            return QString::fromStdString(announce.last_error.message());
        return {};
    }

    // The tracker's own state from its endpoints'; with no rule that fits
    // (endpoints not contacted yet beside failed ones) it stays as it was.
    void updateTrackerState(BitTorrent::TrackerEntryStatus &status, const StateCounts &counts, const int expected)
    {
        using BitTorrent::TrackerAnnounceState;

        // Without endpoints, the test for unreachable ones below would compare 0 with 0 and
        // wrongly report Unreachable.
        if (expected <= 0)
            return;

        // One endpoint is enough for the first three states, while the last two need all of them.
        // Of four records, one working and three failed give Working; one unreachable and three
        // not working give NotWorking, as 3 + 1 equals 4.
        if (counts.updating > 0)
            status.state = TrackerAnnounceState::Updating;
        else if (counts.working > 0)
            status.state = TrackerAnnounceState::Working;
        else if (counts.trackerError > 0)
            status.state = TrackerAnnounceState::TrackerError;
        else if (counts.unreachable == expected)
            status.state = TrackerAnnounceState::Unreachable;
        else if ((counts.notWorking + counts.unreachable) == expected)
            status.state = TrackerAnnounceState::NotWorking;
    }

    // The tracker shows the largest counts of its endpoints, and the times and
    // message of the endpoint in its own state that announces soonest.
    void summarizeEndpoints(BitTorrent::TrackerEntryStatus &status)
    {
        using BitTorrent::TrackerAnnounceState;

        // Starts afresh, so nothing from the previous update lingers. As -1 lies below every real
        // count, it remains only where no endpoint has a number.
        status.numPeers = -1;
        status.numSeeds = -1;
        status.numLeeches = -1;
        status.numDownloaded = -1;
        status.nextAnnounceTime = {};
        status.minAnnounceTime = {};
        status.message.clear();

        for (const BitTorrent::TrackerEndpointStatus &endpoint : std::as_const(status.endpoints))
        {
            // Endpoints of one tracker report on the same swarm, so adding them up would count
            // peers twice: 10 and 8 seeds show as 10, not 18.
            status.numPeers = std::max(status.numPeers, endpoint.numPeers);
            status.numSeeds = std::max(status.numSeeds, endpoint.numSeeds);
            status.numLeeches = std::max(status.numLeeches, endpoint.numLeeches);
            status.numDownloaded = std::max(status.numDownloaded, endpoint.numDownloaded);

            // The counts above come from every endpoint, but times and message only from those
            // that explain the state shown.
            if (endpoint.state != status.state)
                continue;

            const bool isWorking = (endpoint.state == TrackerAnnounceState::Working);
            // A default time means none was taken yet, so the first matching endpoint is accepted;
            // after that only a strictly earlier one replaces it, and both times move together.
            if ((status.nextAnnounceTime == lt::time_point {}) || (endpoint.nextAnnounceTime < status.nextAnnounceTime))
            {
                status.nextAnnounceTime = endpoint.nextAnnounceTime;
                status.minAnnounceTime = endpoint.minAnnounceTime;
                // A working tracker never loses its message to an empty one.
                if (!isWorking || !endpoint.message.isEmpty())
                    status.message = endpoint.message;
            }
            // Fills a message still empty from a later working endpoint, even one that announces
            // later; the times stay those of the soonest.
            if (isWorking && status.message.isEmpty())
                status.message = endpoint.message;
        }
    }
}

namespace BitTorrent
{
    // Takes the trackers in the order given, with nothing dropped or sorted; their announce data
    // fills in with the first updateStatus().
    TorrentTrackers::TorrentTrackers(const std::vector<lt::announce_entry> &trackers, const std::set<std::string> &urlSeeds)
    {
        m_statuses.reserve(static_cast<qsizetype>(trackers.size()));
        for (const lt::announce_entry &entry : trackers)
            m_statuses.append(makeTrackerEntryStatus(QString::fromStdString(entry.url), entry.tier));

        m_urlSeeds.reserve(static_cast<qsizetype>(urlSeeds.size()));
        for (const std::string &url : urlSeeds)
            m_urlSeeds.append(urlFromEngine(url));
    }

    QList<TrackerEntryStatus> TorrentTrackers::statuses() const
    {
        return m_statuses;
    }

    // Returns just the entries that were really added, which come out of a hash set and so have no
    // fixed order.
    QList<TrackerEntry> TorrentTrackers::add(QList<TrackerEntry> trackers)
    {
        trackers.removeIf([](const TrackerEntry &tracker) { return tracker.url.isEmpty(); });

        QSet<TrackerEntry> currentTrackerSet;
        currentTrackerSet.reserve(m_statuses.size());
        for (const TrackerEntryStatus &status : std::as_const(m_statuses))
            currentTrackerSet.insert({.url = status.url, .tier = status.tier});

        // Being a set, it also drops entries repeated within the given list.
        QSet<TrackerEntry> newTrackerSet;
        newTrackerSet.reserve(trackers.size());
        for (const TrackerEntry &tracker : std::as_const(trackers))
        {
            if (!currentTrackerSet.contains(tracker))
                newTrackerSet.insert(tracker);
        }
        // The list is left untouched, its order included.
        if (newTrackerSet.isEmpty())
            return {};

        const QList<TrackerEntry> newTrackers(newTrackerSet.cbegin(), newTrackerSet.cend());
        for (const TrackerEntry &tracker : newTrackers)
            m_statuses.append(makeTrackerEntryStatus(tracker.url, tracker.tier));
        // Only the tier counts, and std::sort gives no order among equals, so nothing may rely on
        // positions within a tier.
        std::sort(m_statuses.begin(), m_statuses.end()
                , [](const TrackerEntryStatus &left, const TrackerEntryStatus &right) { return left.tier < right.tier; });

        return newTrackers;
    }

    // Returns the URLs that were really removed. With only A listed, a request for {A, A, B}
    // returns {A}: the second A and B find no entry and are struck from the result.
    QStringList TorrentTrackers::remove(const QStringList &urls)
    {
        // The result is a copy, so striking from it does not disturb the loop over `urls`.
        QStringList removedTrackers = urls;
        for (const QString &tracker : urls)
        {
            const auto iter = std::find_if(m_statuses.begin(), m_statuses.end()
                    , [&tracker](const TrackerEntryStatus &status) { return status.url == tracker; });
            if (iter != m_statuses.end())
                m_statuses.erase(iter);
            else
                removedTrackers.removeOne(tracker);
        }
        return removedTrackers;
    }

    // Every tracker starts with a blank status, even one that was in the old list; an empty
    // argument leaves no trackers.
    void TorrentTrackers::replace(QList<TrackerEntry> trackers)
    {
        trackers.removeIf([](const TrackerEntry &tracker) { return tracker.url.isEmpty(); });

        // Passing through a set drops repeated entries but loses the order, hence the sort by tier
        // after it.
        QSet<TrackerEntry> trackerSet;
        trackerSet.reserve(trackers.size());
        for (const TrackerEntry &tracker : std::as_const(trackers))
            trackerSet.insert(tracker);
        trackers = QList<TrackerEntry>(trackerSet.cbegin(), trackerSet.cend());
        std::sort(trackers.begin(), trackers.end()
                , [](const TrackerEntry &left, const TrackerEntry &right) { return left.tier < right.tier; });

        m_statuses.clear();
        m_statuses.reserve(trackers.size());
        for (const TrackerEntry &tracker : std::as_const(trackers))
            m_statuses.append(makeTrackerEntryStatus(tracker.url, tracker.tier));
    }

    void TorrentTrackers::resetStatuses()
    {
        // The tracker itself stays; only what its announces produced goes.
        for (TrackerEntryStatus &status : m_statuses)
        {
            // The URL must come through clear() unchanged, as updateStatus() finds the entry by
            // it.
            QString url = std::move(status.url);
            const int tier = status.tier;
            status.clear();
            status.url = std::move(url);
            status.tier = tier;
        }
    }

    // Merges one engine tracker into the status with the same URL and returns a copy of the
    // result, or a default status when no such tracker is listed.
    TrackerEntryStatus TorrentTrackers::updateStatus(const lt::announce_entry &announceEntry
            , const TrackerPeerCounts &peerCounts, const QList<int> &btVersions)
    {
        const QString url = QString::fromStdString(announceEntry.url);
        const auto iter = std::find_if(m_statuses.begin(), m_statuses.end()
                , [&url](const TrackerEntryStatus &status) { return status.url == url; });
        // Removed while its announces were being fetched.
        if (iter == m_statuses.end())
            return {};

        TrackerEntryStatus &status = *iter;
        status.tier = announceEntry.tier;

        // One record is due for each pair of endpoint and protocol version: three endpoints with
        // versions 1 and 2 make 6.
        const int expected = static_cast<int>(announceEntry.endpoints.size()) * btVersions.size();
        StateCounts counts;
        QSet<QString> endpointNames;
        endpointNames.reserve(static_cast<qsizetype>(announceEntry.endpoints.size()));
        for (const lt::announce_endpoint &nativeEndpoint : announceEntry.endpoints)
        {
            // The name is half of the record's key and also what the cleanup below goes by, so
            // both must use the same text.
            const QString name = endpointName(nativeEndpoint.local_endpoint);
            endpointNames.insert(name);
            const auto countsIter = peerCounts.byEndpoint.find(nativeEndpoint.local_endpoint);

            for (const int btVersion : btVersions)
            {
                // Any version other than 1 reads the version 2 record.
                const lt::announce_infohash &announce = nativeEndpoint.info_hashes[(btVersion == 1)
                        ? lt::protocol_version::V1 : lt::protocol_version::V2];

                // Finds the record of an earlier update or creates it, so fields not written below
                // keep their last value.
                TrackerEndpointStatus &endpoint = status.endpoints[{name, btVersion}];
                endpoint.name = name;
                endpoint.btVersion = btVersion;
                // Without a count for this endpoint and version, the earlier number of peers
                // stays.
                if ((countsIter != peerCounts.byEndpoint.end()) && countsIter->second.contains(btVersion))
                    endpoint.numPeers = countsIter->second.value(btVersion);
                endpoint.numSeeds = announce.scrape_complete;
                endpoint.numLeeches = announce.scrape_incomplete;
                endpoint.numDownloaded = announce.scrape_downloaded;
                endpoint.nextAnnounceTime = toTimePoint(announce.next_announce);
                endpoint.minAnnounceTime = toTimePoint(announce.min_announce);
                endpoint.state = endpointState(announce, announceEntry.verified, counts);
                endpoint.message = endpointMessage(announce);
            }
        }

        // Records of endpoints that no longer listen go.
        if (status.endpoints.size() > expected)
        {
            // When one of three endpoints goes, 6 records stand against 4 expected, and the two
            // with its name are erased. The iterator advances only when a record is kept, since
            // erase() already returns the next one.
            for (auto endpointIter = status.endpoints.begin(); endpointIter != status.endpoints.end();)
            {
                if (endpointNames.contains(endpointIter->name))
                    ++endpointIter;
                else
                    endpointIter = status.endpoints.erase(endpointIter);
            }
        }

        // The state must be settled first: the summary takes times and message only from endpoints
        // in that state.
        updateTrackerState(status, counts, expected);
        summarizeEndpoints(status);
        return status;
    }

    // Only URL and tier go to the engine, in the order of the list; the announce data stays here.
    std::vector<lt::announce_entry> TorrentTrackers::nativeEntries() const
    {
        std::vector<lt::announce_entry> nativeTrackers;
        nativeTrackers.reserve(static_cast<std::size_t>(m_statuses.size()));
        for (const TrackerEntryStatus &status : std::as_const(m_statuses))
            nativeTrackers.push_back(nativeEntry({.url = status.url, .tier = status.tier}));
        return nativeTrackers;
    }

    lt::announce_entry TorrentTrackers::nativeEntry(const TrackerEntry &tracker)
    {
        lt::announce_entry entry {tracker.url.toStdString()};
        // The engine holds a tier in eight bits, so tiers must lie between 0 and 255.
        entry.tier = static_cast<std::uint8_t>(tracker.tier);
        return entry;
    }

    QList<QUrl> TorrentTrackers::urlSeeds() const
    {
        return m_urlSeeds;
    }

    void TorrentTrackers::setUrlSeeds(const QList<QUrl> &urlSeeds)
    {
        // Replaces only the list kept here; the engine torrent is not told.
        m_urlSeeds = urlSeeds;
    }

    // Asks the engine and waits for its reply. The call throws when the torrent is gone:
    // editUrlSeeds() catches that, and a direct caller must be ready for it.
    QList<QUrl> TorrentTrackers::fetchUrlSeeds(const lt::torrent_handle &nativeHandle)
    {
        const std::set<std::string> nativeSeeds = nativeHandle.url_seeds();
        QList<QUrl> urlSeeds;
        urlSeeds.reserve(static_cast<qsizetype>(nativeSeeds.size()));
        for (const std::string &url : nativeSeeds)
            urlSeeds.append(urlFromEngine(url));
        return urlSeeds;
    }

    TorrentTrackers::UrlSeedsChange TorrentTrackers::addUrlSeeds(const lt::torrent_handle &nativeHandle
            , const QList<QUrl> &urlSeeds)
    {
        return editUrlSeeds(nativeHandle, urlSeeds, UrlSeedsEdit::Add);
    }

    TorrentTrackers::UrlSeedsChange TorrentTrackers::removeUrlSeeds(const lt::torrent_handle &nativeHandle
            , const QList<QUrl> &urlSeeds)
    {
        return editUrlSeeds(nativeHandle, urlSeeds, UrlSeedsEdit::Remove);
    }

    // Shared by adding and removing: URLs that need no edit are skipped, `changed` lists the
    // others, and `urlSeeds` is the full list after the edit.
    TorrentTrackers::UrlSeedsChange TorrentTrackers::editUrlSeeds(const lt::torrent_handle &nativeHandle
            , const QList<QUrl> &urlSeeds, const UrlSeedsEdit edit)
    {
        UrlSeedsChange change;
        try
        {
            // Compares with the engine's present list rather than m_urlSeeds, which may lag behind
            // it.
            change.urlSeeds = fetchUrlSeeds(nativeHandle);
            change.changed.reserve(urlSeeds.size());
            for (const QUrl &url : urlSeeds)
            {
                const qsizetype index = change.urlSeeds.indexOf(url);
                if (edit == UrlSeedsEdit::Add)
                {
                    // Added seeds join the list after the loop.
                    if (index >= 0)
                        continue;
                    nativeHandle.add_url_seed(url.toString().toStdString());
                }
                else
                {
                    if (index < 0)
                        continue;
                    // Taken out at once, so a URL given twice is not found the second time and is
                    // skipped.
                    change.urlSeeds.removeAt(index);
                    nativeHandle.remove_url_seed(url.toString().toStdString());
                }
                // Reached only by URLs that passed the checks above and were handed to the engine.
                change.changed.append(url);
            }
            if (edit == UrlSeedsEdit::Add)
                change.urlSeeds.append(change.changed);
            // Set last, once no call has thrown, so a caller can tell an edit with nothing to
            // change from one that failed.
            change.done = true;
        }
        catch (const std::exception &)
        {
            // The engine torrent is gone: nothing changed, which `done` says.
            return {};
        }
        return change;
    }
}
