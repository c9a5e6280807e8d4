#include "customdiskiothread.h"

#include <libtorrent/download_priority.hpp>
#include <libtorrent/mmap_disk_io.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/session.hpp>

#include <QStringView>

#include "core/fs.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Suffix of the files a torrent has not completed yet.
    const QStringView INCOMPLETE_FILE_SUFFIX = u".!zD";
}

std::unique_ptr<lt::disk_interface> customDefaultDiskIOConstructor(
    lt::io_context &ioContext, const lt::settings_interface &settings, lt::counters &counters)
{
    return std::make_unique<CustomDiskIOThread>(lt::default_disk_io_constructor(ioContext, settings, counters));
}

std::unique_ptr<lt::disk_interface> customMMapDiskIOConstructor(
    lt::io_context &ioContext, const lt::settings_interface &settings, lt::counters &counters)
{
    return std::make_unique<CustomDiskIOThread>(lt::mmap_disk_io_constructor(ioContext, settings, counters));
}

std::unique_ptr<lt::disk_interface> customPosixDiskIOConstructor(
    lt::io_context &ioContext, const lt::settings_interface &settings, lt::counters &counters)
{
    return std::make_unique<CustomDiskIOThread>(lt::posix_disk_io_constructor(ioContext, settings, counters));
}

CustomDiskIOThread::CustomDiskIOThread(std::unique_ptr<lt::disk_interface> backend)
    : m_backend {std::move(backend)}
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

lt::storage_holder CustomDiskIOThread::new_torrent(const lt::storage_params &storageParams
    , const std::shared_ptr<void> &torrent)
{
    lt::storage_holder backendStorage = m_backend->new_torrent(storageParams, torrent);
    if (!backendStorage)
        return {};

    const lt::storage_index_t storageIndex = backendStorage;
    m_storageRecords.insert_or_assign(storageIndex, StorageRecord {
        .savePath = Path(storageParams.path),
        .files = (storageParams.mapped_files ? *storageParams.mapped_files : storageParams.files),
        .filePriorities = storageParams.priorities
    });
    // The engine is given a holder of this object, so that the end of the
    // torrent reaches remove_torrent here; the back end's own holder is kept
    // until then.
    m_backendStorages.emplace(storageIndex, std::move(backendStorage));
    return {storageIndex, *this};
}

void CustomDiskIOThread::remove_torrent(const lt::storage_index_t storage)
{
    // The record holds a copy of the torrent's whole file list: it goes with
    // the torrent. Dropping the back end's holder removes the storage there.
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
    const Path newSavePath {path};

    if (flags == lt::move_flags_t::dont_replace)
        handleCompleteFiles(storage, newSavePath);

    m_backend->async_move_storage(storage, path, flags
        , [this, storage, newSavePath, handler = std::move(handler)]
            (const lt::status_t status, const std::string &savePath, const lt::storage_error &error)
    {
        const auto record = m_storageRecords.find(storage);
        if ((record != m_storageRecords.end())
                && (status != lt::status_t::fatal_disk_error) && (status != lt::status_t::file_exist))
        {
            record->second.savePath = newSavePath;
        }

        handler(status, savePath, error);
    });
}

void CustomDiskIOThread::async_release_files(const lt::storage_index_t storage, std::function<void ()> handler)
{
    m_backend->async_release_files(storage, std::move(handler));
}

void CustomDiskIOThread::async_check_files(const lt::storage_index_t storage, const lt::add_torrent_params *resumeData
    , lt::aux::vector<std::string, lt::file_index_t> links
    , std::function<void (lt::status_t, const lt::storage_error &)> handler)
{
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
    m_backend->async_rename_file(storage, index, name
        , [this, storage, handler = std::move(handler)]
            (const std::string &newName, const lt::file_index_t fileIndex, const lt::storage_error &error)
    {
        const auto record = m_storageRecords.find(storage);
        if (!error && (record != m_storageRecords.end()))
            record->second.files.rename_file(fileIndex, newName);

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

void CustomDiskIOThread::handleCompleteFiles(const lt::storage_index_t storage, const Path &savePath)
{
    const auto record = m_storageRecords.find(storage);
    if (record == m_storageRecords.end())
        return;
    // A copy: the record may change while the files are being renamed.
    const StorageRecord storageRecord = record->second;
    const lt::file_storage &fileStorage = storageRecord.files;
    const auto &filePriorities = storageRecord.filePriorities;

    for (const lt::file_index_t fileIndex : fileStorage.file_range())
    {
        if ((fileIndex < filePriorities.end_index()) && (filePriorities[fileIndex] == lt::dont_download))
            continue;
        if (fileStorage.pad_file_at(fileIndex))
            continue;

        const Path filePath {fileStorage.file_path(fileIndex)};
        if (!filePath.hasExtension(INCOMPLETE_FILE_SUFFIX))
            continue;

        const Path incompleteFilePath = savePath / filePath;
        const Path completeFilePath = incompleteFilePath.removeExtension(INCOMPLETE_FILE_SUFFIX);
        if (completeFilePath.exists())
        {
            // Either result is fine: the check or move that follows works on what is on disk.
            Utils::Fs::removeFile(incompleteFilePath);
            Utils::Fs::renameFile(completeFilePath, incompleteFilePath);
        }
    }
}
