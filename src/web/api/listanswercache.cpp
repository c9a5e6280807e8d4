#include "listanswercache.h"

#include <algorithm>
#include <utility>

bool ListAnswerCache::isFor(const Answer &answer, const QList<TorrentRecordPtr> &records)
{
    return std::equal(answer.records.cbegin(), answer.records.cend(), records.cbegin(), records.cend(), isSameRecord);
}

std::optional<QByteArray> ListAnswerCache::find(const QList<TorrentRecordPtr> &records) const
{
    const std::lock_guard lock {m_lock};
    for (qsizetype i = 0; i < m_answers.size(); ++i)
    {
        // The same records in the same order: records never change.
        if (!isFor(m_answers[i], records))
            continue;
        m_answers.move(i, 0);
        return m_answers.first().json;
    }
    return std::nullopt;
}

void ListAnswerCache::insert(QList<TorrentRecordPtr> records, QByteArray json)
{
    // What goes is freed outside the lock.
    QList<Answer> dropped;
    const std::lock_guard lock {m_lock};
    // Two writers may have written the same list at once.
    for (const Answer &answer : std::as_const(m_answers))
    {
        if (isFor(answer, records))
            return;
    }
    m_answers.prepend({{records.cbegin(), records.cend()}, std::move(json)});

    // An answer with a record that has gone is never asked for again.
    for (qsizetype i = m_answers.size() - 1; i > 0; --i)
    {
        const auto &records = m_answers[i].records;
        if (std::any_of(records.cbegin(), records.cend(), [](const auto &record) { return record.expired(); }))
            dropped.append(m_answers.takeAt(i));
    }

    qsizetype bytes = 0;
    qsizetype kept = 0;
    for (const Answer &answer : std::as_const(m_answers))
    {
        bytes += answer.json.size();
        if ((kept > 0) && ((kept == MAX_ANSWERS) || (bytes > MAX_BYTES)))
            break;
        ++kept;
    }
    while (m_answers.size() > kept)
        dropped.append(m_answers.takeLast());
}

void ListAnswerCache::clear()
{
    QList<Answer> dropped;
    const std::lock_guard lock {m_lock};
    m_answers.swap(dropped);
}
