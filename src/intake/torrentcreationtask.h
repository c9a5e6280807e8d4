#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include "core/applicationcomponent.h"
#include "torrent/torrentcreator.h"

namespace BitTorrent
{
    // One creation job as clients see it: its parameters, times, progress and
    // outcome. It follows its creator through the creator's queued signals and,
    // when asked, starts seeding the new torrent in place once it is written.
    class TorrentCreationTask final : public ApplicationComponent<QObject>
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(TorrentCreationTask)

    public:
        enum State
        {
            Queued = 0,
            Running = 1,
            Finished = 2
        };

        TorrentCreationTask(IApplication *app, const QString &id, TorrentCreator *creator
                , bool startSeeding, QObject *parent = nullptr);

        QString id() const;
        const TorrentCreatorParams &params() const;
        QDateTime timeAdded() const;
        QDateTime timeStarted() const;
        QDateTime timeFinished() const;
        int progress() const;
        const TorrentCreatorResult &result() const;
        QString errorMsg() const;

        State state() const;
        bool isRunning() const;
        bool isFinished() const;
        // Independent of the state: a creation that succeeded and could not
        // be seeded is finished and failed.
        bool isFailed() const;

    private:
        void onCreationSuccess(const TorrentCreatorResult &result, bool startSeeding);

        QString m_id;
        TorrentCreatorParams m_params;
        QDateTime m_timeAdded;
        QDateTime m_timeStarted;
        QDateTime m_timeFinished;
        int m_progress = 0;
        TorrentCreatorResult m_result;
        QString m_errorMsg;
    };
}
