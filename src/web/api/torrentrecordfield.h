#pragma once

#include <optional>
#include <span>

#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QVariant>

namespace BitTorrent
{
    class Torrent;
}

// What one torrent's web record holds, read once from the torrent. The
// integer widths are those the record has always had.
struct TorrentValues
{
    QString hash;
    QString infohashV1;
    QString infohashV2;
    QString name;
    QString magnetUri;
    qlonglong size = 0;
    double progress = 0;
    int dlspeed = 0;
    int upspeed = 0;
    int priority = 0;
    int numSeeds = 0;
    int numComplete = 0;
    int numLeechs = 0;
    int numIncomplete = 0;
    QString state;
    qlonglong eta = 0;
    bool seqDl = false;
    bool firstLastPiecePrio = false;
    QString category;
    QString tags;
    bool superSeeding = false;
    bool forceStart = false;
    QString savePath;
    QString downloadPath;
    QString contentPath;
    QString rootPath;
    qlonglong addedOn = 0;
    qlonglong completionOn = 0;
    QString tracker;
    qlonglong trackersCount = 0;
    int dlLimit = 0;
    int upLimit = 0;
    qlonglong downloaded = 0;
    qlonglong uploaded = 0;
    qlonglong downloadedSession = 0;
    qlonglong uploadedSession = 0;
    qlonglong amountLeft = 0;
    qlonglong completed = 0;
    double maxRatio = 0;
    int maxSeedingTime = 0;
    int maxInactiveSeedingTime = 0;
    double ratio = 0;
    double ratioLimit = 0;
    double popularity = 0;
    int seedingTimeLimit = 0;
    int inactiveSeedingTimeLimit = 0;
    qlonglong seenComplete = 0;
    bool autoTmm = false;
    qlonglong timeActive = 0;
    qlonglong seedingTime = 0;
    qlonglong lastActivity = 0;
    double availability = 0;
    qlonglong reannounce = 0;
    QString comment;
    // Unknown until the torrent has its metadata: null in JSON.
    std::optional<bool> isPrivate;
    qlonglong totalSize = 0;
    bool hasMetadata = false;
};

// One member of the torrent record: its JSON key, how it is read from the
// torrent, and how it is written, compared and sorted. The table of them is
// the one place that knows the record's members; everything that lists,
// sorts or compares records goes through it.
class TorrentRecordField
{
public:
    QString key;
    void (*read)(TorrentValues &values, const BitTorrent::Torrent &torrent) = nullptr;
    QJsonValue (*toJson)(const TorrentValues &values) = nullptr;
    // Invalid where the JSON has null.
    QVariant (*toVariant)(const TorrentValues &values) = nullptr;
    bool (*equals)(const TorrentValues &left, const TorrentValues &right) = nullptr;
    // Three-way, a missing value first.
    int (*compare)(const TorrentValues &left, const TorrentValues &right) = nullptr;

    static std::span<const TorrentRecordField> table();
    static const TorrentRecordField *find(QStringView key);
    static TorrentValues readAll(const BitTorrent::Torrent &torrent);
};
