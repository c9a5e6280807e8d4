#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>

#include "torrentrecordstore.h"

// The last few torrents/info answers that list records as they are, by the
// records they list, in order. Clients polling the same list within one
// status refresh are sent one answer, written once: a large answer written
// anew for each of them costs more to send than the one kept, as its memory
// is fresh. An answer refers to its records weakly: that keeps the memory a
// record was made in from being taken by a later record, while what a
// record holds goes when the record does. Any thread.
class ListAnswerCache
{
public:
    // The newest answer is always kept; older ones only while all together
    // stay within this.
    static const qsizetype MAX_BYTES = 16 * 1024 * 1024;
    static const int MAX_ANSWERS = 4;

    std::optional<QByteArray> find(const QList<TorrentRecordPtr> &records) const;
    void insert(QList<TorrentRecordPtr> records, QByteArray json);
    void clear();

private:
    struct Answer;
    static bool isFor(const Answer &answer, const QList<TorrentRecordPtr> &records);

    struct Answer
    {
        std::vector<std::weak_ptr<const TorrentRecord>> records;
        QByteArray json;
    };

    mutable std::mutex m_lock;
    // The most recently asked first.
    mutable QList<Answer> m_answers;
};
