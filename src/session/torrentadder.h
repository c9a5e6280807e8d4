#pragma once

#include <libtorrent/fwd.hpp>

#include <QCoreApplication>
#include <QQueue>
#include <QSet>
#include <QString>

#include "core/path.h"
#include "torrent/torrentid.h"

namespace BitTorrent
{
    class AdditionalTrackers;
    class SessionImpl;
    class TorrentDescriptor;
    class TorrentInfo;
    class TorrentRegistry;
    struct AddTorrentParams;
    struct LoadTorrentParams;

    // Turns a request to add a torrent into what the engine is asked for: the
    // duplicate check, the checks of the given file list, the paths, category
    // and tags the session's settings give, the metadata-dependent file layout
    // and priorities, the extra trackers and the engine flags. Used on the main
    // thread only.
    class TorrentAdder
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::SessionImpl)
        Q_DISABLE_COPY_MOVE(TorrentAdder)

    public:
        TorrentAdder(SessionImpl &session, TorrentRegistry &registry, const AdditionalTrackers &additionalTrackers);

        // True when the engine was (or, after the search for present files,
        // will be) asked for the torrent.
        bool addTorrent(const TorrentDescriptor &source, const AddTorrentParams &params);
        // The engine's answer to an add: a refused torrent's first record goes.
        void handleAddAnswered(const TorrentID &id, bool isAdded);

        // Hands a loading torrent to the engine. Past MAX_IN_FLIGHT torrents
        // the engine has not answered for, it waits its turn: the engine's
        // alert queue keeps for good the room of the largest burst of
        // answers, which for thousands of torrents added at once is tens of
        // MiB.
        void submit(const TorrentID &id);
        // The engine answered for a torrent it was handed (added or refused):
        // the next waiting one goes.
        void handleEngineAnswer();
        // Every waiting torrent goes to the engine now, as at shutdown.
        void submitAllWaiting();

    private:
        static const int MAX_IN_FLIGHT = 50;

        void submitNow(const TorrentID &id);

        // True when the torrent was there already (its trackers merged as the settings allow).
        bool handleDuplicate(const TorrentDescriptor &source);
        // Why the file paths or priorities given are refused; empty when they are not.
        QString fileParamsRefusal(const TorrentInfo &torrentInfo, const AddTorrentParams &params) const;
        LoadTorrentParams buildLoadTorrentParams(const AddTorrentParams &addTorrentParams);
        void applyDownloadPaths(LoadTorrentParams &loadTorrentParams, const AddTorrentParams &addTorrentParams) const;
        // Lays out the files, names the torrent by its content and sets the
        // priorities; true when a search for present files was started.
        bool applyMetadata(LoadTorrentParams &loadTorrentParams, const TorrentInfo &torrentInfo
                , const AddTorrentParams &params, const Path &savePath);
        void applyEngineFlags(lt::add_torrent_params &nativeParams, const LoadTorrentParams &loadTorrentParams
                , const AddTorrentParams &params) const;

        SessionImpl &m_session;
        TorrentRegistry &m_registry;
        const AdditionalTrackers &m_additionalTrackers;
        // Added torrents whose first record was stored before the engine answered.
        QSet<TorrentID> m_storedAtAdd;
        QQueue<TorrentID> m_waiting;
        int m_inFlight = 0;
    };
}
