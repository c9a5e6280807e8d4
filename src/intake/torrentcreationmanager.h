#pragma once

#include <memory>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "core/applicationcomponent.h"
#include "settings/cachedsettingvalue.h"
#include "torrent/torrentcreator.h"

class QThreadPool;

namespace BitTorrent
{
    class TorrentCreationTask;

    // Runs torrent creations on a pool of its own and keeps a bounded set of
    // tasks for clients to follow: unfinished tasks are never dropped, the
    // oldest finished ones make room for new requests.
    class TorrentCreationManager final : public ApplicationComponent<QObject>
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(TorrentCreationManager)

    public:
        explicit TorrentCreationManager(IApplication *app, QObject *parent = nullptr);
        ~TorrentCreationManager() override;

        // Null when the set is full of unfinished tasks.
        std::shared_ptr<TorrentCreationTask> createTask(const TorrentCreatorParams &params, bool startSeeding);
        std::shared_ptr<TorrentCreationTask> getTask(const QString &id) const;
        bool deleteTask(const QString &id);
        // Unfinished tasks first, then finished ones; each group oldest first.
        QList<std::shared_ptr<TorrentCreationTask>> tasks() const;

        // For the end of the program: queued creations are dropped and
        // running ones stop at their next check point. Does not wait.
        void stopCreations();

    private:
        QString newTaskId() const;
        bool isFull() const;
        void removeTask(const std::shared_ptr<TorrentCreationTask> &task);

        CachedSettingValue<int> m_maxTasks;
        CachedSettingValue<int> m_numThreads;
        // In insertion order; the completion order is derived from it.
        QList<std::shared_ptr<TorrentCreationTask>> m_tasks;
        QHash<QString, std::shared_ptr<TorrentCreationTask>> m_tasksById;
        QThreadPool *m_threadPool = nullptr;
    };
}
