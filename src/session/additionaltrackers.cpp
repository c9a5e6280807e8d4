/*
 * Keeps two parsed tracker lists, one from the session's setting and one from downloaded text, and
 * appends them to a torrent's add parameters. The setting is parsed again only by reloadList(),
 * while the enabled flags are read at every append. A download replaces the URL list when its
 * answer arrives, so parameters filled before that get the previous one. The timer is started and
 * stopped along with the URL option.
 */
#include "additionaltrackers.h"

#include <algorithm>
#include <chrono>

#include <libtorrent/add_torrent_params.hpp>

#include <QTimer>

#include "core/logger.h"
#include "core/math.h"
#include "network/downloadhandler.h"
#include "network/downloadmanager.h"
#include "network/downloadrequest.h"
#include "network/downloadresult.h"
#include "session/session.h"
#include "session/trackerlistfilter.h"
#include "settings/preferences.h"

using namespace BitTorrent;

namespace
{
    // The entries go below every tier the torrent already has.
    void appendTrackerEntries(lt::add_torrent_params &params, const QList<TrackerEntry> &entries)
    {
        if (entries.isEmpty())
            return;

        // If the highest tier is 2, the base is 3 and entries of tiers 0 and 1 become 3 and 4. The
        // additions saturate, so a huge tier cannot overflow.
        const int baseTier = params.tracker_tiers.empty()
                ? 0 : Utils::Math::saturatingAdd(*std::max_element(params.tracker_tiers.cbegin(), params.tracker_tiers.cend()), 1);
        // libtorrent matches tiers to trackers by position and allows fewer tiers than trackers.
        // Without the padding, the tiers pushed below would fall to earlier trackers.
        params.tracker_tiers.resize(params.trackers.size(), 0);
        const std::size_t newSize = params.trackers.size() + static_cast<std::size_t>(entries.size());
        params.trackers.reserve(newSize);
        params.tracker_tiers.reserve(newSize);
        for (const TrackerEntry &entry : entries)
        {
            params.trackers.push_back(entry.url.toStdString());
            params.tracker_tiers.push_back(Utils::Math::saturatingAdd(entry.tier, baseTier));
        }
    }
}

AdditionalTrackers::AdditionalTrackers(const Session &session, QObject *parent)
    : QObject(parent)
    , m_session {session}
    , m_updateTimer {new QTimer(this)}
{
    reloadList();

    m_updateTimer->setInterval(std::chrono::hours(24));
    connect(m_updateTimer, &QTimer::timeout, this, &AdditionalTrackers::updateFromURL);
    if (m_session.isAddTrackersFromURLEnabled())
    {
        // The timer first fires after a full day, so the first download is started by hand.
        updateFromURL();
        m_updateTimer->start();
    }
}

QString AdditionalTrackers::listFromURL() const
{
    return m_listFromURL;
}

void AdditionalTrackers::appendTo(lt::add_torrent_params &params) const
{
    if (m_session.isAddTrackersEnabled())
        appendTrackerEntries(params, m_entries);
    // Comes second, so its base tier is worked out with the session's own list already in place:
    // if that list ends at tier 4, this one starts at 5.
    if (m_session.isAddTrackersFromURLEnabled())
        appendTrackerEntries(params, m_entriesFromURL);
}

void AdditionalTrackers::appendOwnListTo(lt::add_torrent_params &params) const
{
    if (m_session.isAddTrackersEnabled())
        appendTrackerEntries(params, m_entries);
}

void AdditionalTrackers::reloadList()
{
    m_entries = parseTrackerEntries(m_session.additionalTrackers());
}

void AdditionalTrackers::applyURLEnabled()
{
    if (m_session.isAddTrackersFromURLEnabled())
    {
        updateFromURL();
        m_updateTimer->start();
    }
    else
    {
        m_updateTimer->stop();
        // Drops the list at once, so listFromURL() is empty as soon as the option is off.
        setListFromURL({});
    }
}

void AdditionalTrackers::setListFromURL(const QString &trackers)
{
    // The daily download often brings the same text; parsing it again would change nothing.
    if (trackers == m_listFromURL)
        return;

    m_listFromURL = trackers;
    m_entriesFromURL = parseTrackerEntries(m_listFromURL);
}

void AdditionalTrackers::updateFromURL()
{
    const QString url = m_session.additionalTrackersURL();
    // Without an address nothing is requested and the old list is dropped. A running timer goes
    // on, and its next timeout reads the address anew.
    if (url.isEmpty())
    {
        setListFromURL({});
        return;
    }

    const Net::DownloadRequest request = Net::DownloadRequest(url).setLimit(MAX_TRACKER_LIST_SIZE);
    Net::DownloadHandler *handler = Net::DownloadManager::instance()->download(request, Preferences::instance()->useProxyForMisc());
    // With this object as the context, Qt drops the connection when it is destroyed, so the lambda
    // cannot run on a dead object.
    connect(handler, &Net::DownloadHandler::finished, this, [this](const Net::DownloadResult &result)
    {
        // A failure keeps the list downloaded before; the next timeout tries again.
        if (result.status != Net::DownloadStatus::Success)
        {
            LogMsg(QCoreApplication::translate("BitTorrent::SessionImpl", "Failed to update tracker list. Reason: \"%1\"")
                    .arg(result.errorString), Log::Warning);
            return;
        }

        setListFromURL(filterTrackerList(QString::fromUtf8(result.data)));
        LogMsg(QCoreApplication::translate("BitTorrent::SessionImpl", "Tracker list updated"), Log::Info);
    });
}
