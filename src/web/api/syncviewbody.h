#pragma once

#include <mutex>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "torrentrecordstore.h"

// The big parts of a full sync answer taken from one shared session view:
// its torrents and its trackers as the answer writes them, sorted and
// written once by the first writer thread that asks, then only read, so
// that every web session starting from that view shares one copy.
class SyncViewBody
{
public:
    SyncViewBody(QHash<QString, TorrentRecordPtr> records, QHash<QString, QStringList> trackers);

    const QHash<QString, TorrentRecordPtr> &records() const;
    const QHash<QString, QStringList> &trackers() const;

    // The "torrents" object: each record under its id, without "hash", in
    // the order of the ids.
    const QByteArray &torrentsJson() const;
    // The "trackers" object as a compact JSON document writes it.
    const QByteArray &trackersJson() const;

    // The same for any records, appended to `out`, with room reserved for
    // `sizeAfter` bytes more.
    static void appendTorrentsJson(QByteArray &out, const QHash<QString, TorrentRecordPtr> &records, qsizetype sizeAfter = 0);
    static QJsonObject trackersObject(const QHash<QString, QStringList> &trackers);
    // A JSON value as it is written inside a compact document.
    static QByteArray valueJson(const QJsonValue &value);

private:
    // False, with nothing written, for what only the JSON writer writes right.
    static bool appendPlainTrackersJson(QByteArray &out, const QHash<QString, QStringList> &trackers);

    const QHash<QString, TorrentRecordPtr> m_records;
    const QHash<QString, QStringList> m_trackers;
    mutable std::once_flag m_torrentsOnce;
    mutable QByteArray m_torrentsJson;
    mutable std::once_flag m_trackersOnce;
    mutable QByteArray m_trackersJson;
};
