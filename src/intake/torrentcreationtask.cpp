/*
 * Keeps the record of one creation, filled in by handlers for the creator's signals and read
 * through the getters. No state is stored: it follows from which of the two times, start and
 * finish, has been set, and failure follows from the error message. On success the task may also
 * pass the new torrent file to the add-torrent manager.
 */
#include "torrentcreationtask.h"

#include "core/iapplication.h"
#include "torrent/addtorrentparams.h"
#include "addtorrentmanager.h"

// The creator must be alive here, since its parameters are copied; startSeeding lives on only in
// the success handler.
BitTorrent::TorrentCreationTask::TorrentCreationTask(IApplication *app, const QString &id
        , TorrentCreator *creator, const bool startSeeding, QObject *parent)
    : ApplicationComponent(app, parent)
    , m_id {id}
    , m_params {creator->params()}
    , m_timeAdded {QDateTime::currentDateTime()}
{
    // With the task as context the handlers run on its thread and stop with it.
    connect(creator, &TorrentCreator::started, this, [this]
    {
        m_timeStarted = QDateTime::currentDateTime();
    });
    connect(creator, &TorrentCreator::progressUpdated, this, [this](const int progress)
    {
        m_progress = progress;
    });
    connect(creator, &TorrentCreator::creationFailure, this, [this](const QString &msg)
    {
        m_timeFinished = QDateTime::currentDateTime();
        m_errorMsg = msg;
    });
    connect(creator, &TorrentCreator::creationSuccess, this, [this, startSeeding](const TorrentCreatorResult &result)
    {
        onCreationSuccess(result, startSeeding);
    });
}

void BitTorrent::TorrentCreationTask::onCreationSuccess(const TorrentCreatorResult &result, const bool startSeeding)
{
    // Set before seeding is tried, so the task is finished and keeps its result even when seeding
    // fails.
    m_timeFinished = QDateTime::currentDateTime();
    m_result = result;

    if (startSeeding)
    {
        // The content is where it was read from: seed it in place, unchecked.
        AddTorrentParams params;
        params.savePath = result.savePath;
        params.skipChecking = true;
        // Automatic management could choose another save path than the one the content is in.
        params.useAutoTMM = false;

        AddTorrentManager *addTorrentManager = app() ? app()->addTorrentManager() : nullptr;
        // A missing application, a missing manager and a refused torrent all end in the same
        // message.
        if (!addTorrentManager || !addTorrentManager->addTorrent(result.torrentFilePath.toString(), params))
            m_errorMsg = tr("Failed to start seeding.");
    }
}

QString BitTorrent::TorrentCreationTask::id() const
{
    return m_id;
}

const BitTorrent::TorrentCreatorParams &BitTorrent::TorrentCreationTask::params() const
{
    return m_params;
}

QDateTime BitTorrent::TorrentCreationTask::timeAdded() const
{
    return m_timeAdded;
}

QDateTime BitTorrent::TorrentCreationTask::timeStarted() const
{
    return m_timeStarted;
}

QDateTime BitTorrent::TorrentCreationTask::timeFinished() const
{
    return m_timeFinished;
}

int BitTorrent::TorrentCreationTask::progress() const
{
    return m_progress;
}

const BitTorrent::TorrentCreatorResult &BitTorrent::TorrentCreationTask::result() const
{
    return m_result;
}

QString BitTorrent::TorrentCreationTask::errorMsg() const
{
    return m_errorMsg;
}

// A null time means the signal has not been handled yet: with only the start time set the task is
// running.
BitTorrent::TorrentCreationTask::State BitTorrent::TorrentCreationTask::state() const
{
    if (m_timeStarted.isNull())
        return Queued;
    if (m_timeFinished.isNull())
        return Running;
    return Finished;
}

bool BitTorrent::TorrentCreationTask::isRunning() const
{
    return state() == Running;
}

bool BitTorrent::TorrentCreationTask::isFinished() const
{
    return state() == Finished;
}

bool BitTorrent::TorrentCreationTask::isFailed() const
{
    return !m_errorMsg.isEmpty();
}
