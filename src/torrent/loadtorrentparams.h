#pragma once

#include <libtorrent/add_torrent_params.hpp>

#include <QString>

#include "core/path.h"
#include "core/sslparameters.h"
#include "core/tagset.h"
#include "torrent/sharelimitaction.h"
#include "torrent/moveinprogress.h"
#include "torrent/renameinprogress.h"
#include "torrent/torrent.h"
#include "torrent/torrentcontentlayout.h"
#include "torrent/torrentoperatingmode.h"

namespace BitTorrent
{
    // One torrent as it survives a restart: the engine's own add parameters
    // (with its resume data and, once known, the metadata) plus everything the
    // program keeps about the torrent beyond the engine. Copies share the
    // metadata object, which nobody changes after loading.
    struct LoadTorrentParams
    {
        lt::add_torrent_params nativeParams {};
        QString name;
        QString category;
        TagSet tags;
        Path savePath;
        Path downloadPath;
        TorrentContentLayout contentLayout = TorrentContentLayout::Original;
        TorrentOperatingMode operatingMode = TorrentOperatingMode::AutoManaged;
        bool useAutoTMM = false;
        bool firstLastPiecePriority = false;
        bool hasSeedStatus = false;
        bool stopped = false;
        Torrent::StopCondition stopCondition = Torrent::StopCondition::None;

        // Only for a torrent added while the program runs; never stored.
        bool addToTopOfQueue = false;

        // -2 means "use the global limit", -1 "no limit".
        double ratioLimit = -2.0;
        int seedingTimeLimit = -2;
        int inactiveSeedingTimeLimit = -2;
        ShareLimitAction shareLimitAction = ShareLimitAction::Default;

        SSLParameters sslParameters;

        MoveInProgress moveInProgress;
        QList<RenameInProgress> renamesInProgress;
    };
}
