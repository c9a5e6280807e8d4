#include "syncviewbody.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

SyncViewBody::SyncViewBody(QHash<QString, TorrentRecordPtr> records, QHash<QString, QStringList> trackers)
    : m_records(std::move(records))
    , m_trackers(std::move(trackers))
{
}

const QHash<QString, TorrentRecordPtr> &SyncViewBody::records() const
{
    return m_records;
}

const QHash<QString, QStringList> &SyncViewBody::trackers() const
{
    return m_trackers;
}

const QByteArray &SyncViewBody::torrentsJson() const
{
    std::call_once(m_torrentsOnce, [this] { appendTorrentsJson(m_torrentsJson, m_records); });
    return m_torrentsJson;
}

const QByteArray &SyncViewBody::trackersJson() const
{
    std::call_once(m_trackersOnce, [this] { m_trackersJson = QJsonDocument(trackersObject(m_trackers)).toJson(QJsonDocument::Compact); });
    return m_trackersJson;
}

void SyncViewBody::appendTorrentsJson(QByteArray &out, const QHash<QString, TorrentRecordPtr> &records, const qsizetype sizeAfter)
{
    // The ids in the order of their texts, as a sorted map writes them.
    QStringList ids = records.keys();
    std::sort(ids.begin(), ids.end());

    QList<const TorrentRecord *> sorted;
    sorted.reserve(ids.size());
    qsizetype size = 2;
    for (const QString &id : std::as_const(ids))
    {
        sorted.append(records.value(id).get());
        size += id.size() + 4 + sorted.last()->jsonWithoutHashSize();
    }

    // Ids are hexadecimal.
    out.reserve(out.size() + size + sizeAfter);
    out.append('{');
    for (qsizetype i = 0; i < ids.size(); ++i)
    {
        if (i > 0)
            out.append(',');
        out.append('"').append(ids[i].toLatin1()).append("\":");
        sorted[i]->appendJsonWithoutHash(out);
    }
    out.append('}');
}

QJsonObject SyncViewBody::trackersObject(const QHash<QString, QStringList> &trackers)
{
    // A sorted map converts to a JSON object by appending, which stays
    // linear for thousands of trackers.
    QVariantMap sorted;
    for (auto it = trackers.cbegin(); it != trackers.cend(); ++it)
        sorted.insert(it.key(), it.value());
    return QJsonObject::fromVariantMap(sorted);
}
