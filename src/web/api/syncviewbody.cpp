#include "syncviewbody.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace
{
    // Without a converted copy of its own: there are thousands of ids.
    void appendAscii(QByteArray &out, const QString &text)
    {
        const qsizetype at = out.size();
        out.resize(at + text.size());
        char *to = out.data() + at;
        for (const QChar ch : text)
            *to++ = static_cast<char>(ch.unicode());
    }
}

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
    std::call_once(m_trackersOnce, [this]
    {
        if (!appendPlainTrackersJson(m_trackersJson, m_trackers))
            m_trackersJson = QJsonDocument(trackersObject(m_trackers)).toJson(QJsonDocument::Compact);
    });
    return m_trackersJson;
}

bool SyncViewBody::appendPlainTrackersJson(QByteArray &out, const QHash<QString, QStringList> &trackers)
{
    // Written here only when it is sure to come out as the JSON document
    // would write it: URLs in ASCII (their order is then the same in every
    // sorting) and ids that need no escapes.
    QStringList urls = trackers.keys();
    const auto plainUrl = [](const QString &url)
    {
        return std::all_of(url.cbegin(), url.cend(), [](const QChar ch) { return (ch.unicode() < 0x80); });
    };
    const auto plainId = [](const QString &id)
    {
        return std::all_of(id.cbegin(), id.cend(), [](const QChar ch) { return ch.isLetterOrNumber() && (ch.unicode() < 0x80); });
    };
    if (!std::all_of(urls.cbegin(), urls.cend(), plainUrl))
        return false;
    qsizetype size = 2;
    for (auto it = trackers.cbegin(); it != trackers.cend(); ++it)
    {
        if (!std::all_of(it->cbegin(), it->cend(), plainId))
            return false;
        size += it.key().size() + 5;
        for (const QString &id : it.value())
            size += id.size() + 3;
    }
    std::sort(urls.begin(), urls.end());

    out.reserve(out.size() + size);
    out.append('{');
    for (qsizetype i = 0; i < urls.size(); ++i)
    {
        if (i > 0)
            out.append(',');
        // The escapes of a URL are the JSON writer's own.
        out.append(valueJson(urls[i])).append(":[");
        const QStringList ids = trackers.value(urls[i]);
        for (qsizetype j = 0; j < ids.size(); ++j)
        {
            if (j > 0)
                out.append(',');
            out.append('"');
            appendAscii(out, ids[j]);
            out.append('"');
        }
        out.append(']');
    }
    out.append('}');
    return true;
}

void SyncViewBody::appendTorrentsJson(QByteArray &out, const QHash<QString, TorrentRecordPtr> &records, const qsizetype sizeAfter)
{
    // The ids in the order of their texts, as a sorted map writes them.
    QList<std::pair<QString, const TorrentRecord *>> sorted;
    sorted.reserve(records.size());
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        sorted.append({it.key(), it->get()});
    std::sort(sorted.begin(), sorted.end(), [](const auto &left, const auto &right) { return left.first < right.first; });

    qsizetype size = 2;
    for (const auto &[id, record] : std::as_const(sorted))
        size += id.size() + 4 + record->jsonWithoutHashSize();

    // Ids are hexadecimal.
    out.reserve(out.size() + size + sizeAfter);
    out.append('{');
    for (qsizetype i = 0; i < sorted.size(); ++i)
    {
        if (i > 0)
            out.append(',');
        out.append('"');
        appendAscii(out, sorted[i].first);
        out.append("\":");
        sorted[i].second->appendJsonWithoutHash(out);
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

QByteArray SyncViewBody::valueJson(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
