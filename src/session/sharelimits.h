#pragma once

#include <QCoreApplication>
#include <QTimer>

namespace BitTorrent
{
    class SessionImpl;
    class TorrentImpl;
    class TorrentRegistry;

    // Stops, removes or super-seeds finished torrents that reached their share
    // ratio, seeding time or inactive seeding time limit. A 10 s timer checks
    // every torrent while some limit exists anywhere. Main thread only.
    class ShareLimits
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::SessionImpl)
        Q_DISABLE_COPY_MOVE(ShareLimits)

    public:
        ShareLimits(SessionImpl &session, const TorrentRegistry &registry);

        // Runs when some global or per-torrent limit exists, stops otherwise.
        void updateSeedingLimitTimer();
        // A torrent with a limit of its own entered the session.
        void handleTorrentAdded(const TorrentImpl *torrent);
        void processTorrentShareLimits(TorrentImpl *torrent);
        void processAllShareLimits();

        bool isTimerActive() const;

    private:
        bool hasTorrentWithRatioLimit() const;
        bool hasTorrentWithSeedingTimeLimit() const;
        bool hasTorrentWithInactiveSeedingTimeLimit() const;

        SessionImpl &m_session;
        const TorrentRegistry &m_registry;
        QTimer m_seedingLimitTimer;
    };
}
