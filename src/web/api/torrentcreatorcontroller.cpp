/*
 * Serves the web actions that start, list, fetch and delete jobs creating .torrent files. Request
 * parameters are parsed and checked into one parameter struct, which the shared manager turns into
 * a task; the task's id goes back to the client and is the handle for the later requests. Status
 * answers are built afresh from the task objects on each request, so the controller holds no job
 * state of its own. The finished file can be fetched only once the task has ended without failure.
 * Refusals leave an action as a thrown APIError, so nothing after the throw runs.
 */
#include "torrentcreatorcontroller.h"

#include <QJsonArray>
#include <QJsonObject>

#include "core/io.h"
#include "core/string.h"
#include "intake/torrentcreationmanager.h"
#include "intake/torrentcreationtask.h"
#include "torrent/torrentcreator.h"
#include "settings/preferences.h"
#include "web/apierror.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Many of these names serve twice, as a request parameter in addTaskAction() and as a key in
    // the answer of taskToJson(), so changing one changes both sides of the web interface.
    const QString KEY_COMMENT = u"comment"_s;
    const QString KEY_ERROR_MESSAGE = u"errorMessage"_s;
    const QString KEY_FORMAT = u"format"_s;
    const QString KEY_PIECE_SIZE = u"pieceSize"_s;
    const QString KEY_PRIVATE = u"private"_s;
    const QString KEY_PROGRESS = u"progress"_s;
    const QString KEY_SOURCE = u"source"_s;
    const QString KEY_SOURCE_PATH = u"sourcePath"_s;
    const QString KEY_STATUS = u"status"_s;
    const QString KEY_TASK_ID = u"taskID"_s;
    const QString KEY_TIME_ADDED = u"timeAdded"_s;
    const QString KEY_TIME_FINISHED = u"timeFinished"_s;
    const QString KEY_TIME_STARTED = u"timeStarted"_s;
    const QString KEY_TORRENT_FILE_PATH = u"torrentFilePath"_s;
    const QString KEY_TASK_TRACKERS = u"trackers"_s;
    const QString KEY_URL_SEEDS = u"urlSeeds"_s;
    const QString PARAM_START_SEEDING = u"startSeeding"_s;

    // Matches exactly and falls back to hybrid: an absent format, "hybrid" and "V1" in upper case
    // all give Hybrid, without an error.
    BitTorrent::TorrentFormat parseFormat(const QString &str)
    {
        if (str == u"v1")
            return BitTorrent::TorrentFormat::V1;
        if (str == u"v2")
            return BitTorrent::TorrentFormat::V2;
        return BitTorrent::TorrentFormat::Hybrid;
    }

    // The reverse of parseFormat(), with the same fallback, so the text reported for a task can be
    // sent back as the format of a new one.
    QString formatToString(const BitTorrent::TorrentFormat format)
    {
        switch (format)
        {
        case BitTorrent::TorrentFormat::V1:
            return u"v1"_s;
        case BitTorrent::TorrentFormat::V2:
            return u"v2"_s;
        case BitTorrent::TorrentFormat::Hybrid:
        default:
            return u"hybrid"_s;
        }
    }

    QString statusText(const BitTorrent::TorrentCreationTask &task)
    {
        // Comes before the state, because a task that failed can also count as finished and would
        // otherwise be reported as "Finished".
        if (task.isFailed())
            return u"Failed"_s;

        switch (task.state())
        {
        case BitTorrent::TorrentCreationTask::Running:
            return u"Running"_s;
        case BitTorrent::TorrentCreationTask::Finished:
            return u"Finished"_s;
        case BitTorrent::TorrentCreationTask::Queued:
        default:
            return u"Queued"_s;
        }
    }

    // Builds the answer for one task in two layers: the members present for every task, then those
    // that depend on what was set and how far the task has come. A client must therefore treat a
    // missing key as "not set" or "not yet".
    QJsonObject taskToJson(const BitTorrent::TorrentCreationTask &task)
    {
        const BitTorrent::TorrentCreatorParams &params = task.params();

        // The piece size here is the requested one, so an automatic choice shows as 0 until the
        // task succeeds.
        QJsonObject obj {
            {KEY_TASK_ID, task.id()},
            {KEY_SOURCE_PATH, params.sourcePath.toString()},
            {KEY_PIECE_SIZE, params.pieceSize},
            {KEY_PRIVATE, params.isPrivate},
            {KEY_TIME_ADDED, task.timeAdded().toString(Qt::TextDate)},
            {KEY_FORMAT, formatToString(params.format)},
            {KEY_STATUS, statusText(task)}
        };

        if (!params.comment.isEmpty())
            obj[KEY_COMMENT] = params.comment;
        if (!params.torrentFilePath.isEmpty())
            obj[KEY_TORRENT_FILE_PATH] = params.torrentFilePath.toString();
        if (!params.source.isEmpty())
            obj[KEY_SOURCE] = params.source;
        if (!params.trackers.isEmpty())
            obj[KEY_TASK_TRACKERS] = QJsonArray::fromStringList(params.trackers);
        if (!params.urlSeeds.isEmpty())
            obj[KEY_URL_SEEDS] = QJsonArray::fromStringList(params.urlSeeds);

        // A null time means that the step has not been reached, and its key is left out instead of
        // being sent as an empty text.
        if (const QDateTime timeStarted = task.timeStarted(); !timeStarted.isNull())
            obj[KEY_TIME_STARTED] = timeStarted.toString(Qt::TextDate);
        if (const QDateTime timeFinished = task.timeFinished(); !timeFinished.isNull())
            obj[KEY_TIME_FINISHED] = timeFinished.toString(Qt::TextDate);

        if (task.isFinished())
        {
            // Only success has a result to read. Its piece size replaces the requested one: a task
            // asked for with 0 then shows the size really used.
            if (task.isFailed())
                obj[KEY_ERROR_MESSAGE] = task.errorMsg();
            else
                obj[KEY_PIECE_SIZE] = task.result().pieceSize;
        }
        else if (task.isRunning())
        {
            obj[KEY_PROGRESS] = task.progress();
        }

        return obj;
    }
}

// The manager is kept as a plain pointer that nothing here deletes, so it must outlive the
// controller.
TorrentCreatorController::TorrentCreatorController(BitTorrent::TorrentCreationManager *manager
        , IApplication *app, QObject *parent)
    : APIController(app, parent)
    , m_torrentCreationManager {manager}
{
}

// Checks the whole request before the manager is called, so a refused request leaves no task
// behind. Only the source path is mandatory; the answer carries just the new task's id, as
// creation goes on after the request.
void TorrentCreatorController::addTaskAction()
{
    requireParams({KEY_SOURCE_PATH});

    BitTorrent::TorrentCreatorParams createParams;
    createParams.isPrivate = Utils::String::parseBool(params().value(KEY_PRIVATE)).value_or(false);
    createParams.format = parseFormat(params().value(KEY_FORMAT));
    // Absent or empty is automatic; anything else must be a valid size, or
    // text that is no 32-bit number would silently run as automatic.
    const QString pieceSizeText = params().value(KEY_PIECE_SIZE);
    // An empty text becomes 0, while a text that fails to parse leaves the optional empty. So ""
    // passes as automatic, "65536" passes as 64 KiB, and both "abc" and "1000" end in BadParams.
    const std::optional<int> pieceSize = pieceSizeText.isEmpty() ? 0 : Utils::String::parseInt(pieceSizeText);
    if (!pieceSize || !BitTorrent::isValidPieceSize(*pieceSize))
    {
        throw APIError(APIErrorType::BadParams
            , tr("Invalid piece size: %1. Expected 0 (automatic) or a power of two from 16 KiB to 256 MiB")
                .arg(pieceSizeText));
    }
    createParams.pieceSize = *pieceSize;
    createParams.sourcePath = Path(params()[KEY_SOURCE_PATH]);
    createParams.torrentFilePath = Path(params().value(KEY_TORRENT_FILE_PATH));
    createParams.comment = params().value(KEY_COMMENT);
    createParams.source = params().value(KEY_SOURCE);
    createParams.trackers = params().value(KEY_TASK_TRACKERS).split(u'|');
    createParams.urlSeeds = params().value(KEY_URL_SEEDS).split(u'|');

    // A relative target would land in the program's working folder.
    if (!createParams.torrentFilePath.isEmpty() && !createParams.torrentFilePath.isAbsolute())
        throw APIError(APIErrorType::BadParams, tr("The torrent file path must be absolute"));
    if (BitTorrent::TorrentCreator::overlapsProfile(createParams.sourcePath))
        throw APIError(APIErrorType::BadParams, tr("The source includes the program's own files"));

    // A temporary file is of no use but for seeding it.
    const bool startSeeding = Utils::String::parseBool(params().value(PARAM_START_SEEDING))
            .value_or(createParams.torrentFilePath.isEmpty());

    // An empty return means that the manager took no task, which is answered as a conflict, since
    // the same request may succeed later.
    const auto task = m_torrentCreationManager->createTask(createParams, startSeeding);
    if (!task)
        throw APIError(APIErrorType::Conflict, tr("Too many active tasks"));

    setResult(QJsonObject {{KEY_TASK_ID, task->id()}});
}

// The answer is an array in both cases: all tasks without an id, or exactly one element with it.
// An unknown id is NotFound, not an empty array, whereas an empty array means that there are no
// tasks.
void TorrentCreatorController::statusAction()
{
    const QString id = params().value(KEY_TASK_ID);

    QJsonArray result;
    if (id.isEmpty())
    {
        for (const auto &task : m_torrentCreationManager->tasks())
            result.append(taskToJson(*task));
    }
    else
    {
        const auto task = m_torrentCreationManager->getTask(id);
        if (!task)
            throw APIError(APIErrorType::NotFound);
        result.append(taskToJson(*task));
    }

    setResult(result);
}

void TorrentCreatorController::torrentFileAction()
{
    requireParams({KEY_TASK_ID});

    const QString id = params()[KEY_TASK_ID];
    const auto task = m_torrentCreationManager->getTask(id);
    if (!task)
        throw APIError(APIErrorType::NotFound);
    // Both checks must come before result() is used below: an unfinished or failed task has no
    // file to hand out. They differ only in message, so a client can tell waiting from giving up.
    if (!task->isFinished())
        throw APIError(APIErrorType::Conflict, tr("Torrent creation is still unfinished."));
    if (task->isFailed())
        throw APIError(APIErrorType::Conflict, tr("Torrent creation failed."));

    // The read is bounded by the size limit from the preferences; a file over it, or one that has
    // since gone from the disk, ends in a conflict with the reader's message.
    const auto readResult = Utils::IO::readFile(task->result().torrentFilePath
            , Preferences::instance()->torrentFileSizeLimit());
    if (!readResult)
        throw APIError(APIErrorType::Conflict, readResult.error().message);

    // The download is named after the task id, not after the torrent or the path it was written
    // to.
    setResult(readResult.value(), u"application/x-bittorrent"_s, (id + u".torrent"));
}

void TorrentCreatorController::deleteTaskAction()
{
    requireParams({KEY_TASK_ID});

    if (!m_torrentCreationManager->deleteTask(params()[KEY_TASK_ID]))
        throw APIError(APIErrorType::NotFound);
}
