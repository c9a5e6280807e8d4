#include "torrenttrackers.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <libtorrent/announce_entry.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QSet>

namespace
{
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
}

namespace BitTorrent
{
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

    QList<TrackerEntry> TorrentTrackers::add(QList<TrackerEntry> trackers)
    {
        trackers.removeIf([](const TrackerEntry &tracker) { return tracker.url.isEmpty(); });

        QSet<TrackerEntry> currentTrackerSet;
        currentTrackerSet.reserve(m_statuses.size());
        for (const TrackerEntryStatus &status : std::as_const(m_statuses))
            currentTrackerSet.insert({.url = status.url, .tier = status.tier});

        QSet<TrackerEntry> newTrackerSet;
        newTrackerSet.reserve(trackers.size());
        for (const TrackerEntry &tracker : std::as_const(trackers))
        {
            if (!currentTrackerSet.contains(tracker))
                newTrackerSet.insert(tracker);
        }
        if (newTrackerSet.isEmpty())
            return {};

        const QList<TrackerEntry> newTrackers(newTrackerSet.cbegin(), newTrackerSet.cend());
        for (const TrackerEntry &tracker : newTrackers)
            m_statuses.append(makeTrackerEntryStatus(tracker.url, tracker.tier));
        std::sort(m_statuses.begin(), m_statuses.end()
                , [](const TrackerEntryStatus &left, const TrackerEntryStatus &right) { return left.tier < right.tier; });

        return newTrackers;
    }

    QStringList TorrentTrackers::remove(const QStringList &urls)
    {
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

    void TorrentTrackers::replace(QList<TrackerEntry> trackers)
    {
        trackers.removeIf([](const TrackerEntry &tracker) { return tracker.url.isEmpty(); });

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
            QString url = std::move(status.url);
            const int tier = status.tier;
            status.clear();
            status.url = std::move(url);
            status.tier = tier;
        }
    }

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
        entry.tier = static_cast<std::uint8_t>(tracker.tier);
        return entry;
    }

    QList<QUrl> TorrentTrackers::urlSeeds() const
    {
        return m_urlSeeds;
    }

    void TorrentTrackers::setUrlSeeds(const QList<QUrl> &urlSeeds)
    {
        m_urlSeeds = urlSeeds;
    }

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
        UrlSeedsChange change;
        try
        {
            change.urlSeeds = fetchUrlSeeds(nativeHandle);
            change.changed.reserve(urlSeeds.size());
            for (const QUrl &url : urlSeeds)
            {
                if (!change.urlSeeds.contains(url))
                {
                    nativeHandle.add_url_seed(url.toString().toStdString());
                    change.changed.append(url);
                }
            }
            change.urlSeeds.append(change.changed);
            change.done = true;
        }
        catch (const std::exception &)
        {
            // The engine torrent is gone: nothing changed, which `done` says.
            return {};
        }
        return change;
    }

    TorrentTrackers::UrlSeedsChange TorrentTrackers::removeUrlSeeds(const lt::torrent_handle &nativeHandle
            , const QList<QUrl> &urlSeeds)
    {
        UrlSeedsChange change;
        try
        {
            change.urlSeeds = fetchUrlSeeds(nativeHandle);
            change.changed.reserve(urlSeeds.size());
            for (const QUrl &url : urlSeeds)
            {
                const qsizetype index = change.urlSeeds.indexOf(url);
                if (index >= 0)
                {
                    change.urlSeeds.removeAt(index);
                    nativeHandle.remove_url_seed(url.toString().toStdString());
                    change.changed.append(url);
                }
            }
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
