#pragma once

#include <optional>

#include <QList>
#include <QMetaType>
#include <QString>

#include "core/downloadpriority.h"
#include "core/path.h"
#include "core/sslparameters.h"
#include "core/tagset.h"
#include "torrent/sharelimitaction.h"
#include "torrent/torrent.h"
#include "torrent/torrentcontentlayout.h"

class QJsonObject;

namespace BitTorrent
{
    // The options with which a torrent enters the session. An unset optional
    // leaves the choice to the session.
    struct AddTorrentParams
    {
        QString name;
        QString category;
        TagSet tags;
        Path savePath;
        std::optional<bool> useDownloadPath;
        Path downloadPath;
        bool sequential = false;
        bool firstLastPiecePriority = false;
        bool addForced = false;
        std::optional<bool> addToQueueTop;
        std::optional<bool> addStopped;
        std::optional<Torrent::StopCondition> stopCondition;
        PathList filePaths; // replaces the torrent's own file paths when not empty
        QList<DownloadPriority> filePriorities; // in file order
        bool skipChecking = false;
        std::optional<TorrentContentLayout> contentLayout;
        std::optional<bool> useAutoTMM;
        int uploadLimit = -1; // bytes per second; -1: no limit
        int downloadLimit = -1;
        int seedingTimeLimit = -2; // minutes; -2: the session's limit, -1: none
        int inactiveSeedingTimeLimit = -2;
        qreal ratioLimit = -2; // -2: the session's limit, -1: none
        ShareLimitAction shareLimitAction = ShareLimitAction::Default;
        SSLParameters sslParameters;

        friend bool operator==(const AddTorrentParams &left, const AddTorrentParams &right) = default;
    };

    // The JSON form kept in watched_folders.json and the RSS rules. The name,
    // the piece order flags and the per-file data are not part of it.
    AddTorrentParams parseAddTorrentParams(const QJsonObject &jsonObj);
    QJsonObject serializeAddTorrentParams(const AddTorrentParams &params);
}

Q_DECLARE_METATYPE(BitTorrent::AddTorrentParams)
