/*
 * Wraps a libtorrent disk back end and steps in where file names, save paths or a move's outcome
 * matter; the other jobs are forwarded unchanged. Each storage has a record, created in
 * new_torrent, updated when a rename, priority change or move completes, and dropped in
 * remove_torrent. Moves and file checks read that record to find the files on disk. A move runs
 * through handleCompleteFiles, the destination survey, the back end and finishMove before the
 * engine's handler hears of it. Completion callbacks look the record up again, because the torrent
 * may have gone since the job was queued.
 */
#include "customdiskiothread.h"

#include <libtorrent/download_priority.hpp>
#include <libtorrent/mmap_disk_io.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/session.hpp>

#include <filesystem>

#include <QCoreApplication>
#include <QStringList>
#include <QStringView>

#include "core/fs.h"
#include "core/logger.h"
#include "engine/destinationsurvey.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Suffix of the files a torrent has not completed yet.
    const QStringView INCOMPLETE_FILE_SUFFIX = u".!zD";
    // How many of the files kept at a move's destination the warning names.
    const int KEPT_FILES_NAMED = 10;

    // Values of errc_t equal the errno constants, so an errno from the destination survey can be
    // cast to one and still compare equal to the standard conditions in the generic category.
    lt::error_code genericError(const boost::system::errc::errc_t value)
    {
        return {static_cast<int>(value), boost::system::generic_category()};
    }

    // The link itself is examined, not what it points to, so a dangling symbolic link counts as an
    // entry. The error code overload keeps a failed lookup from throwing; a lookup that yields no
    // status reads as absent.
    bool entryExists(const std::filesystem::path &path)
    {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    }

    std::filesystem::path toFsPath(const Path &path)
    {
        return path.toString().toStdString();
    }
}

std::unique_ptr<lt::disk_interface> customDefaultDiskIOConstructor(
    lt::io_context &ioContext, const lt::settings_interface &settings, lt::counters &counters)
{
    return std::make_unique<CustomDiskIOThread>(ioContext, lt::default_disk_io_constructor(ioContext, settings, counters));
}

std::unique_ptr<lt::disk_interface> customMMapDiskIOConstructor(
    lt::io_context &ioContext, const lt::settings_interface &settings, lt::counters &counters)
{
    return std::make_unique<CustomDiskIOThread>(ioContext, lt::mmap_disk_io_constructor(ioContext, settings, counters));
}

std::unique_ptr<lt::disk_interface> customPosixDiskIOConstructor(
    lt::io_context &ioContext, const lt::settings_interface &settings, lt::counters &counters)
{
    return std::make_unique<CustomDiskIOThread>(ioContext, lt::posix_disk_io_constructor(ioContext, settings, counters));
}

// Takes ownership of the back end but only refers to the I/O context, which therefore has to
// outlive this object. The context is used to post handlers that must not run inside the call that
// received them.
CustomDiskIOThread::CustomDiskIOThread(lt::io_context &ioContext, std::unique_ptr<lt::disk_interface> backend)
    : m_ioContext {ioContext}
    , m_backend {std::move(backend)}
{
}

CustomDiskIOThread::~CustomDiskIOThread()
{
    // The records, and the back end's holders that release its storages, go
    // before the back end they describe.
    m_storageRecords.clear();
    m_backendStorages.clear();
    m_backend.reset();
}

// Gives the names the files have on disk. The renamed copy wins because the engine's list still
// holds the names from before a rename.
const lt::file_storage &CustomDiskIOThread::StorageRecord::files() const
{
    // Returned for a record without a list, such as a default-constructed one, so callers can loop
    // over the result without a null check.
    static const lt::file_storage none;
    if (renamedFiles)
        return *renamedFiles;
    return engineFiles ? *engineFiles : none;
}

lt::storage_holder CustomDiskIOThread::new_torrent(const lt::storage_params &storageParams
    , const std::shared_ptr<void> &torrent)
{
    // The back end goes first because it assigns the index. If it returns an empty holder, nothing
    // is recorded and the engine gets an empty holder too.
    lt::storage_holder backendStorage = m_backend->new_torrent(storageParams, torrent);
    if (!backendStorage)
        return {};

    // The back end's index is also the key of both maps and the index the engine receives, so
    // later jobs can be forwarded without translation.
    const lt::storage_index_t storageIndex = backendStorage;
    // An index can come back after a torrent was removed, hence a record is assigned over rather
    // than merely inserted. The engine's list is held by pointer and must outlive the record,
    // whereas names already mapped to others are copied into a list this object may change.
    m_storageRecords.insert_or_assign(storageIndex, StorageRecord {
        .savePath = Path(storageParams.path),
        .engineFiles = &storageParams.files,
        .renamedFiles = (storageParams.mapped_files ? std::make_shared<lt::file_storage>(*storageParams.mapped_files) : nullptr),
        .filePriorities = storageParams.priorities
    });
    // The engine is given a holder of this object, so that the end of the
    // torrent reaches remove_torrent here; the back end's own holder is kept
    // until then.
    m_backendStorages.emplace(storageIndex, std::move(backendStorage));
    return {storageIndex, *this};
}

// Reached when the engine's holder from new_torrent is destroyed. Jobs still under way may
// complete afterwards; their callbacks then find no record and only pass the result on.
void CustomDiskIOThread::remove_torrent(const lt::storage_index_t storage)
{
    // The record refers to the torrent's file list: it goes with the
    // torrent. Dropping the back end's holder removes the storage there.
    m_storageRecords.erase(storage);
    m_backendStorages.erase(storage);
}

void CustomDiskIOThread::async_read(const lt::storage_index_t storage, const lt::peer_request &peerRequest
    , std::function<void (lt::disk_buffer_holder, const lt::storage_error &)> handler
    , const lt::disk_job_flags_t flags)
{
    m_backend->async_read(storage, peerRequest, std::move(handler), flags);
}

bool CustomDiskIOThread::async_write(const lt::storage_index_t storage, const lt::peer_request &peerRequest
    , const char *buf, std::shared_ptr<lt::disk_observer> diskObserver
    , std::function<void (const lt::storage_error &)> handler, const lt::disk_job_flags_t flags)
{
    return m_backend->async_write(storage, peerRequest, buf, std::move(diskObserver), std::move(handler), flags);
}

void CustomDiskIOThread::async_hash(const lt::storage_index_t storage, const lt::piece_index_t piece
    , const lt::span<lt::sha256_hash> hash, const lt::disk_job_flags_t flags
    , std::function<void (lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)> handler)
{
    m_backend->async_hash(storage, piece, hash, flags, std::move(handler));
}

void CustomDiskIOThread::async_hash2(const lt::storage_index_t storage, const lt::piece_index_t piece
    , const int offset, const lt::disk_job_flags_t flags
    , std::function<void (lt::piece_index_t, const lt::sha256_hash &, const lt::storage_error &)> handler)
{
    m_backend->async_hash2(storage, piece, offset, flags, std::move(handler));
}

void CustomDiskIOThread::async_move_storage(const lt::storage_index_t storage, std::string path
    , const lt::move_flags_t flags
    , std::function<void (lt::status_t, const std::string &, const lt::storage_error &)> handler)
{
    // Copied now because finishMove and the failure report need it later, when the record may have
    // changed or gone.
    const Path oldSavePath = m_storageRecords[storage].savePath;
    const Path newSavePath {path};

    // Has to come before the survey. If the torrent expects "a.mkv.!zD" and the destination holds
    // "a.mkv", the rename makes the survey list that file as existing; surveyed first, it would be
    // missed and not counted as kept.
    if (flags == lt::move_flags_t::dont_replace)
        handleCompleteFiles(storage, newSavePath);

    const DestinationSurvey survey = DestinationSurvey::take(m_storageRecords[storage].files(), newSavePath);
    // A plain file named "show" where the folder "show" is needed gives ENOTDIR with the mkdir
    // operation; a folder in the place of a file gives EISDIR with file_rename.
    if (survey.hasConflict())
    {
        // Nothing has been touched: the torrent stays where it is. The engine
        // expects its handler to be called later, never from within this call.
        const lt::storage_error conflict {genericError(static_cast<boost::system::errc::errc_t>(survey.conflictError))
                , lt::file_index_t {survey.conflictingFile}
                , (survey.conflictOnFolder ? lt::operation_t::mkdir : lt::operation_t::file_rename)};
        lt::post(m_ioContext, [handler = std::move(handler), oldSavePath, conflict]
        {
            handler(lt::status_t::fatal_disk_error, oldSavePath.toString().toStdString(), conflict);
        });
        return;
    }

    // Only a move that keeps existing files leaves them in place.
    const QList<int> kept = (flags == lt::move_flags_t::dont_replace) ? survey.existingFiles : QList<int>();
    // The engine's handler is wrapped so that finishMove can judge the result first. The captured
    // values are copies, since this function has returned by the time the callback runs.
    m_backend->async_move_storage(storage, path, flags
        , [this, storage, oldSavePath, newSavePath, kept, handler = std::move(handler)]
            (const lt::status_t status, const std::string &savePath, const lt::storage_error &error)
    {
        finishMove(storage, oldSavePath, newSavePath, kept, status, savePath, error, handler);
    });
}

// Checks a reported success against the disk before the record and the engine accept the new path.
// Each way through ends in exactly one call of the handler; when files have to go back, that call
// waits for the return move.
void CustomDiskIOThread::finishMove(const lt::storage_index_t storage, const Path &oldSavePath, const Path &newSavePath
    , const QList<int> &kept, const lt::status_t status, const std::string &savePath
    , const lt::storage_error &error, const MoveHandler &handler)
{
    // Both statuses mean the move failed, so the record keeps the old save path. Any other status,
    // need_full_check included, is treated as a move that took place.
    if ((status == lt::status_t::fatal_disk_error) || (status == lt::status_t::file_exist))
    {
        handler(status, savePath, error);
        return;
    }

    // The torrent may have been removed while its files moved.
    const auto record = m_storageRecords.find(storage);
    if (record == m_storageRecords.end())
    {
        handler(status, savePath, error);
        return;
    }

    const lt::file_storage &files = record->second.files();
    // With equal paths the test below could not succeed, as it asks for an entry that is at one
    // path and missing at the other.
    if (oldSavePath != newSavePath)
    {
        // The engine takes a copy that it could not even create for a source
        // that was not there, and so reports a move that did not happen.
        for (const lt::file_index_t index : files.file_range())
        {
            // Pad files have no data to move, files with absolute paths do not follow the save
            // path, and the source copy of a kept file stays behind on purpose.
            if (files.pad_file_at(index) || files.file_absolute_path(index) || kept.contains(static_cast<int>(index)))
                continue;

            const std::string filePath = files.file_path(index);
            // Only "at the source and not at the destination" proves a file was left behind. A
            // file missing from both places is normal: nothing of it has been downloaded yet.
            if (!entryExists(toFsPath(oldSavePath) / filePath) || entryExists(toFsPath(newSavePath) / filePath))
                continue;

            // Whatever did move goes back; what is at the old place stays.
            const lt::storage_error leftBehind {genericError(boost::system::errc::no_such_file_or_directory)
                    , index, lt::operation_t::file_copy};
            // Goes straight to the back end, so this return move is neither surveyed nor judged by
            // finishMove again. The record still holds the old path at this point and needs no
            // correction. The engine is told of the file left behind, whatever the return move
            // reports.
            m_backend->async_move_storage(storage, oldSavePath.toString().toStdString(), lt::move_flags_t::dont_replace
                , [handler, oldSavePath, leftBehind](lt::status_t, const std::string &, const lt::storage_error &)
            {
                handler(lt::status_t::fatal_disk_error, oldSavePath.toString().toStdString(), leftBehind);
            });
            // Queued jobs may wait until they are submitted, and this one is queued from a
            // completion callback, where the engine does not know that it has to submit anything.
            m_backend->submit_jobs();
            return;
        }
    }

    // Set only once the move has passed the checks, because async_check_files uses this path to
    // look for completed files.
    record->second.savePath = newSavePath;

    if (!kept.isEmpty())
    {
        QStringList names;
        // With 13 kept files the message lists the first ten names followed by "and 3 more"; with
        // ten or fewer it lists them all.
        for (const int index : kept.first(std::min<qsizetype>(kept.size(), KEPT_FILES_NAMED)))
            names.append(QString::fromStdString(files.file_path(lt::file_index_t {index})));
        if (kept.size() > KEPT_FILES_NAMED)
            names.append(QCoreApplication::translate("CustomDiskIOThread", "and %1 more").arg(kept.size() - KEPT_FILES_NAMED));
        LogMsg(QCoreApplication::translate("CustomDiskIOThread"
                , "Kept the files that were already at the destination; the torrent will be checked. The data they stand for remains in the old folder. Torrent: \"%1\". Files kept: \"%2\". Old folder: \"%3\"")
                .arg(QString::fromStdString(files.name()), names.join(u"\", \""_s), oldSavePath.toString()), Log::Warning);
    }

    // Called last, so that nothing here touches the record or its file list after the engine has
    // reacted to the result.
    handler(status, savePath, error);
}

void CustomDiskIOThread::async_release_files(const lt::storage_index_t storage, std::function<void ()> handler)
{
    m_backend->async_release_files(storage, std::move(handler));
}

void CustomDiskIOThread::async_check_files(const lt::storage_index_t storage, const lt::add_torrent_params *resumeData
    , lt::aux::vector<std::string, lt::file_index_t> links
    , std::function<void (lt::status_t, const lt::storage_error &)> handler)
{
    // Runs before the job is queued, so the back end already finds finished files under the names
    // it will look for. A storage without a record is checked as it is.
    if (const auto record = m_storageRecords.find(storage); record != m_storageRecords.end())
        handleCompleteFiles(storage, Path(record->second.savePath));
    m_backend->async_check_files(storage, resumeData, std::move(links), std::move(handler));
}

void CustomDiskIOThread::async_stop_torrent(const lt::storage_index_t storage, std::function<void ()> handler)
{
    m_backend->async_stop_torrent(storage, std::move(handler));
}

void CustomDiskIOThread::async_rename_file(const lt::storage_index_t storage, const lt::file_index_t index
    , std::string name
    , std::function<void (const std::string &, lt::file_index_t, const lt::storage_error &)> handler)
{
    // The record is changed only in the callback and only on success, so after a failed rename it
    // still gives the name the file has on disk.
    m_backend->async_rename_file(storage, index, name
        , [this, storage, handler = std::move(handler)]
            (const std::string &newName, const lt::file_index_t fileIndex, const lt::storage_error &error)
    {
        const auto record = m_storageRecords.find(storage);
        if (!error && (record != m_storageRecords.end()))
        {
            // The first rename makes the copy; the engine's list is never changed here.
            StorageRecord &storageRecord = record->second;
            // The list is copied again while someone else shares it, as handleCompleteFiles does
            // through its copy of the record; changing it in place would alter names under that
            // loop. Copying from files() carries earlier renames over.
            if (!storageRecord.renamedFiles || (storageRecord.renamedFiles.use_count() > 1))
                storageRecord.renamedFiles = std::make_shared<lt::file_storage>(storageRecord.files());
            storageRecord.renamedFiles->rename_file(fileIndex, newName);
        }

        handler(newName, fileIndex, error);
    });
}

void CustomDiskIOThread::async_delete_files(const lt::storage_index_t storage, const lt::remove_flags_t options
    , std::function<void (const lt::storage_error &)> handler)
{
    m_backend->async_delete_files(storage, options, std::move(handler));
}

void CustomDiskIOThread::async_set_file_priority(const lt::storage_index_t storage
    , lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities
    , std::function<void (const lt::storage_error &, lt::aux::vector<lt::download_priority_t, lt::file_index_t>)> handler)
{
    m_backend->async_set_file_priority(storage, std::move(priorities)
        , [this, storage, handler = std::move(handler)]
            (const lt::storage_error &error, const lt::aux::vector<lt::download_priority_t, lt::file_index_t> &reportedPriorities)
    {
        // Stores the priorities the back end reports, not the ones requested, so the record and
        // the engine's handler work from the same list.
        if (const auto record = m_storageRecords.find(storage); record != m_storageRecords.end())
            record->second.filePriorities = reportedPriorities;
        handler(error, reportedPriorities);
    });
}

void CustomDiskIOThread::async_clear_piece(const lt::storage_index_t storage, const lt::piece_index_t index
    , std::function<void (lt::piece_index_t)> handler)
{
    m_backend->async_clear_piece(storage, index, std::move(handler));
}

void CustomDiskIOThread::update_stats_counters(lt::counters &counters) const
{
    m_backend->update_stats_counters(counters);
}

std::vector<lt::open_file_state> CustomDiskIOThread::get_status(const lt::storage_index_t index) const
{
    return m_backend->get_status(index);
}

void CustomDiskIOThread::abort(const bool wait)
{
    m_backend->abort(wait);
}

void CustomDiskIOThread::submit_jobs()
{
    m_backend->submit_jobs();
}

void CustomDiskIOThread::settings_updated()
{
    m_backend->settings_updated();
}

// For each wanted file expected as "e1.mkv.!zD", looks for "e1.mkv" below the given path and, if
// it is there, renames it to the expected name in place of any partial file. It works on disk at
// once, so callers can queue their job right after it.
void CustomDiskIOThread::handleCompleteFiles(const lt::storage_index_t storage, const Path &savePath)
{
    const auto record = m_storageRecords.find(storage);
    if (record == m_storageRecords.end())
        return;
    // A copy: the record may change while the files are being renamed.
    const StorageRecord storageRecord = record->second;
    // Stays valid for the whole loop because the record copy above shares ownership of a renamed
    // list.
    const lt::file_storage &fileStorage = storageRecord.files();
    const auto &filePriorities = storageRecord.filePriorities;

    for (const lt::file_index_t fileIndex : fileStorage.file_range())
    {
        // The priority list may be shorter than the file list, or empty. A file beyond its end
        // counts as wanted; one marked dont_download is left untouched.
        if ((fileIndex < filePriorities.end_index()) && (filePriorities[fileIndex] == lt::dont_download))
            continue;
        if (fileStorage.pad_file_at(fileIndex))
            continue;

        const Path filePath {fileStorage.file_path(fileIndex)};
        // Without the suffix the torrent already expects the final name, so there is nothing to
        // rename.
        if (!filePath.hasExtension(INCOMPLETE_FILE_SUFFIX))
            continue;

        const Path incompleteFilePath = savePath / filePath;
        const Path completeFilePath = incompleteFilePath.removeExtension(INCOMPLETE_FILE_SUFFIX);
        if (completeFilePath.exists())
        {
            // Either result is fine: the check or move that follows works on what is on disk.
            Utils::Fs::removeFile(incompleteFilePath);
            // The partial file was removed first to free its name for the finished one.
            Utils::Fs::renameFile(completeFilePath, incompleteFilePath);
        }
    }
}
