#pragma once

#include <libtorrent/fwd.hpp>

#include <QCoreApplication>
#include <QHash>
#include <QString>

#include "core/path.h"
#include "session/torrentremoveoption.h"
#include "torrent/torrentid.h"

class QThread;

namespace BitTorrent
{
    class ResumeDataStorage;
    class SessionImpl;
    class StorageMoveQueue;
    class TorrentContentRemover;
    class TorrentImpl;
    class TorrentRegistry;

    // Removing torrents, in two steps: the torrent leaves the session at once,
    // its files go only once the engine has dropped it (deleted by the content
    // remover on the I/O thread). A torrent with a storage move running stays
    // in the engine, paused, until the move has ended. Main thread only.
    class TorrentRemover
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::SessionImpl)
        Q_DISABLE_COPY_MOVE(TorrentRemover)

    public:
        TorrentRemover(SessionImpl &session, TorrentRegistry &registry, StorageMoveQueue &moveQueue, QThread *ioThread);
        ~TorrentRemover();

        // Takes the torrent out of the session and the store (store may be
        // null) and hands it back for destruction; nullptr when no torrent
        // is registered under the ID.
        TorrentImpl *removeTorrent(const TorrentID &id, TorrentRemoveOption option, const ResumeDataStorage *store);

        void handleTorrentDeletedAlert(const lt::torrent_deleted_alert *alert);
        void handleTorrentDeleteFailedAlert(const lt::torrent_delete_failed_alert *alert);
        // The last move of a removed torrent ended; newPath is where its
        // content is now (empty when unknown).
        void handleMovesFinished(const TorrentID &id, const lt::torrent_handle &handle, const Path &newPath);

        bool isRemoving(const TorrentID &id) const;

    private:
        struct RemovalRecord
        {
            QString name;
            Path storagePath;
            PathList filePaths;
            TorrentRemoveOption option = TorrentRemoveOption::KeepContent;
        };

        void removeFromEngine(const TorrentID &id, const lt::torrent_handle &handle);
        void finishTorrentRemoval(const TorrentID &id, const QString &partfileRemoveError);
        void torrentContentRemovingFinished(const QString &torrentName, const QString &errorMessage);

        SessionImpl &m_session;
        TorrentRegistry &m_registry;
        StorageMoveQueue &m_moveQueue;
        TorrentContentRemover *m_torrentContentRemover = nullptr;
        QHash<TorrentID, RemovalRecord> m_removingTorrents;
    };
}
