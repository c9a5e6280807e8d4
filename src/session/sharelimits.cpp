/*
 * Checks finished torrents against their ratio, seeding time and inactivity limits every 10
 * seconds, and acts on those that reached one. updateSeedingLimitTimer() starts or stops the timer
 * after looking at the global limits and those of the torrents, while handleTorrentAdded() can
 * only start it. Each tick walks the registered torrents, settles which limits and action apply to
 * each, and hands the work to the session or the torrent.
 */
#include "sharelimits.h"

#include <algorithm>

#include "core/logger.h"
#include "session/sessionimpl.h"
#include "session/torrentregistry.h"
#include "torrent/torrentimpl.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    // Larger ratios and times are beyond what a torrent keeps.
    const qreal MAX_RATIO = 9999;
    const int MAX_SEEDING_MINUTES = 525600;

    // A limit of 0 counts as a torrent's own limit; negative values, such as the -2 that refers to
    // the global limit, don't. An empty registry gives false.
    template <typename Getter>
    bool anyTorrentHasOwnLimit(const TorrentRegistry &registry, const Getter getter)
    {
        const auto &torrents = registry.torrents();
        return std::any_of(torrents.cbegin(), torrents.cend()
                , [getter](const TorrentImpl *torrent) { return (torrent->*getter)() >= 0; });
    }
}

ShareLimits::ShareLimits(SessionImpl &session, const TorrentRegistry &registry)
    : m_session {session}
    , m_registry {registry}
{
    // Only sets the timer up; it starts once a limit exists. With the session as context object,
    // the connection ends when the session is destroyed.
    m_seedingLimitTimer.setInterval(10000);
    QObject::connect(&m_seedingLimitTimer, &QTimer::timeout, &m_session, [this] { processAllShareLimits(); });
}

bool ShareLimits::isTimerActive() const
{
    return m_seedingLimitTimer.isActive();
}

bool ShareLimits::hasTorrentWithRatioLimit() const
{
    return anyTorrentHasOwnLimit(m_registry, &TorrentImpl::ratioLimit);
}

bool ShareLimits::hasTorrentWithSeedingTimeLimit() const
{
    return anyTorrentHasOwnLimit(m_registry, &TorrentImpl::seedingTimeLimit);
}

bool ShareLimits::hasTorrentWithInactiveSeedingTimeLimit() const
{
    return anyTorrentHasOwnLimit(m_registry, &TorrentImpl::inactiveSeedingTimeLimit);
}

void ShareLimits::updateSeedingLimitTimer()
{
    // A global limit is off at -1. The global values come first, so the torrents are scanned only
    // when those don't settle the answer.
    const bool hasLimit = (m_session.globalMaxRatio() != -1) || hasTorrentWithRatioLimit()
            || (m_session.globalMaxSeedingMinutes() != -1) || hasTorrentWithSeedingTimeLimit()
            || (m_session.globalMaxInactiveSeedingMinutes() != -1) || hasTorrentWithInactiveSeedingTimeLimit();

    if (hasLimit)
    {
        // Starting a running QTimer begins its interval anew, so without this check, calls
        // arriving every 5 seconds would keep the 10-second pass from ever running.
        if (!m_seedingLimitTimer.isActive())
            m_seedingLimitTimer.start();
    }
    else if (m_seedingLimitTimer.isActive())
    {
        m_seedingLimitTimer.stop();
    }
}

void ShareLimits::handleTorrentAdded(const TorrentImpl *torrent)
{
    // A torrent that follows the global limits needs nothing here, as those count in
    // updateSeedingLimitTimer() whatever torrents exist.
    const bool hasOwnLimit = (torrent->ratioLimit() >= 0) || (torrent->seedingTimeLimit() >= 0)
            || (torrent->inactiveSeedingTimeLimit() >= 0);
    if (hasOwnLimit && !m_seedingLimitTimer.isActive())
        m_seedingLimitTimer.start();
}

void ShareLimits::processAllShareLimits()
{
    // A copy: actions remove torrents from the registry.
    const QHash<TorrentID, TorrentImpl *> torrents = m_registry.torrents();
    // Walks ids instead of the copied pointers, which may be stale after an earlier removal.
    for (const TorrentID &id : torrents.keys())
    {
        // An earlier action of this pass may have removed it (a hybrid
        // conflict, for one): only torrents still registered are looked at.
        if (TorrentImpl *torrent = m_registry.get(id))
            processTorrentShareLimits(torrent);
    }
}

void ShareLimits::processTorrentShareLimits(TorrentImpl *torrent)
{
    // Forced torrents are exempt from all limits, and unfinished ones aren't seeding yet.
    if (!torrent->isFinished() || torrent->isForced())
        return;

    // -2 takes the global value, and a result below 0 means no limit. With a global ratio of 2, a
    // torrent at -2 gets 2, while one at -1 stays unlimited.
    const qreal ratioLimit = (torrent->ratioLimit() == -2) ? m_session.globalMaxRatio() : torrent->ratioLimit();
    const int seedingTimeLimit = (torrent->seedingTimeLimit() == -2)
            ? m_session.globalMaxSeedingMinutes() : torrent->seedingTimeLimit();
    const int inactiveSeedingTimeLimit = (torrent->inactiveSeedingTimeLimit() == -2)
            ? m_session.globalMaxInactiveSeedingMinutes() : torrent->inactiveSeedingTimeLimit();

    // The first limit reached, in the order ratio, seeding time, inactivity, supplies the message,
    // so a torrent gets at most one action per pass. Seconds are cut to whole minutes: 3599
    // seconds count as 59 and miss a limit of 60, while 3600 reach it.
    QString description;
    if (const qreal ratio = torrent->realRatio();
            (ratioLimit >= 0) && (ratio <= MAX_RATIO) && (ratio >= ratioLimit))
    {
        description = tr("Torrent reached the share ratio limit.");
    }
    else if (const qlonglong seedingMinutes = torrent->finishedTime() / 60;
            (seedingTimeLimit >= 0) && (seedingMinutes <= MAX_SEEDING_MINUTES) && (seedingTimeLimit <= seedingMinutes))
    {
        description = tr("Torrent reached the seeding time limit.");
    }
    else if (const qlonglong inactiveMinutes = torrent->timeSinceActivity() / 60;
            (inactiveSeedingTimeLimit >= 0) && (inactiveMinutes <= MAX_SEEDING_MINUTES)
                && (inactiveSeedingTimeLimit <= inactiveMinutes))
    {
        description = tr("Torrent reached the inactive seeding time limit.");
    }
    else
    {
        return;
    }

    // The name is copied into the text before any action, since a removal may destroy the torrent.
    const QString torrentPart = tr("Torrent: \"%1\".").arg(torrent->name());
    const ShareLimitAction action = (torrent->shareLimitAction() == ShareLimitAction::Default)
            ? m_session.shareLimitAction() : torrent->shareLimitAction();
    const auto logAction = [&description, &torrentPart](const QString &actionText)
    {
        LogMsg(u"%1 %2 %3"_s.arg(description, actionText, torrentPart));
    };

    switch (action)
    {
    // Logged before the removal; torrent must not be used after removeTorrent().
    case ShareLimitAction::Remove:
        logAction(tr("Removing torrent."));
        m_session.removeTorrent(torrent->id(), TorrentRemoveOption::KeepContent);
        break;
    case ShareLimitAction::RemoveWithContent:
        logAction(tr("Removing torrent and deleting its content."));
        m_session.removeTorrent(torrent->id(), TorrentRemoveOption::RemoveContent);
        break;
    case ShareLimitAction::EnableSuperSeeding:
        // The torrent stays over its limit on later passes, so this check keeps the action and its
        // log line from repeating every 10 seconds.
        if (!torrent->isStopped() && !torrent->superSeeding())
        {
            torrent->setSuperSeeding(true);
            logAction(tr("Super seeding enabled."));
        }
        break;
    case ShareLimitAction::Stop:
        // Likewise, a torrent already stopped is passed over silently.
        if (!torrent->isStopped())
        {
            torrent->stop();
            logAction(tr("Torrent stopped."));
        }
        break;
    // Reached when the session's own action is Default too; nothing is done then.
    default:
        break;
    }
}
