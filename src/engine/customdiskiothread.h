#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include <libtorrent/disk_interface.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/io_context.hpp>

#include <QList>

#include "core/path.h"

// Disk I/O constructors handed to the engine's session parameters. Each one
// builds the named engine back end and wraps it in a CustomDiskIOThread.
std::unique_ptr<lt::disk_interface> customDefaultDiskIOConstructor(
    lt::io_context &ioContext, const lt::settings_interface &settings, lt::counters &counters);
std::unique_ptr<lt::disk_interface> customMMapDiskIOConstructor(
    lt::io_context &ioContext, const lt::settings_interface &settings, lt::counters &counters);
std::unique_ptr<lt::disk_interface> customPosixDiskIOConstructor(
    lt::io_context &ioContext, const lt::settings_interface &settings, lt::counters &counters);

// Passes every disk job to an engine back end. Before a file check, and before
// a move that keeps existing files, it gives a completed file that sits under
// its final name the incomplete name the torrent expects, so the engine finds
// the data instead of downloading it again. A move fails untouched when the
// destination holds an entry of the wrong kind (a folder where a file belongs
// or the reverse), warns about the files it keeps there, and fails rather
// than succeeds when a file it should have moved is still at the source only.
// It keeps its own view of each storage's save path, file names and
// priorities for that: the engine's file list, which lives as long as the
// storage, and a copy of its own only once a file was renamed.
// Lives entirely on the engine's network thread.
class CustomDiskIOThread final : public lt::disk_interface
{
public:
    CustomDiskIOThread(lt::io_context &ioContext, std::unique_ptr<lt::disk_interface> backend);
    ~CustomDiskIOThread() override;

    lt::storage_holder new_torrent(const lt::storage_params &storageParams
        , const std::shared_ptr<void> &torrent) override;
    void remove_torrent(lt::storage_index_t storage) override;
    void async_read(lt::storage_index_t storage, const lt::peer_request &peerRequest
        , std::function<void (lt::disk_buffer_holder, const lt::storage_error &)> handler
        , lt::disk_job_flags_t flags) override;
    bool async_write(lt::storage_index_t storage, const lt::peer_request &peerRequest
        , const char *buf, std::shared_ptr<lt::disk_observer> diskObserver
        , std::function<void (const lt::storage_error &)> handler
        , lt::disk_job_flags_t flags) override;
    void async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> hash
        , lt::disk_job_flags_t flags
        , std::function<void (lt::piece_index_t, const lt::sha1_hash &, const lt::storage_error &)> handler) override;
    void async_hash2(lt::storage_index_t storage, lt::piece_index_t piece, int offset, lt::disk_job_flags_t flags
        , std::function<void (lt::piece_index_t, const lt::sha256_hash &, const lt::storage_error &)> handler) override;
    void async_move_storage(lt::storage_index_t storage, std::string path, lt::move_flags_t flags
        , std::function<void (lt::status_t, const std::string &, const lt::storage_error &)> handler) override;
    void async_release_files(lt::storage_index_t storage, std::function<void ()> handler) override;
    void async_check_files(lt::storage_index_t storage, const lt::add_torrent_params *resumeData
        , lt::aux::vector<std::string, lt::file_index_t> links
        , std::function<void (lt::status_t, const lt::storage_error &)> handler) override;
    void async_stop_torrent(lt::storage_index_t storage, std::function<void ()> handler) override;
    void async_rename_file(lt::storage_index_t storage, lt::file_index_t index, std::string name
        , std::function<void (const std::string &, lt::file_index_t, const lt::storage_error &)> handler) override;
    void async_delete_files(lt::storage_index_t storage, lt::remove_flags_t options
        , std::function<void (const lt::storage_error &)> handler) override;
    void async_set_file_priority(lt::storage_index_t storage, lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities
        , std::function<void (const lt::storage_error &, lt::aux::vector<lt::download_priority_t, lt::file_index_t>)> handler) override;
    void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t index
        , std::function<void (lt::piece_index_t)> handler) override;
    void update_stats_counters(lt::counters &counters) const override;
    std::vector<lt::open_file_state> get_status(lt::storage_index_t index) const override;
    void abort(bool wait) override;
    void submit_jobs() override;
    void settings_updated() override;

private:
    struct StorageRecord
    {
        Path savePath;
        const lt::file_storage *engineFiles = nullptr;
        std::shared_ptr<lt::file_storage> renamedFiles;
        lt::aux::vector<lt::download_priority_t, lt::file_index_t> filePriorities;

        const lt::file_storage &files() const;
    };

    using MoveHandler = std::function<void (lt::status_t, const std::string &, const lt::storage_error &)>;

    void handleCompleteFiles(lt::storage_index_t storage, const Path &savePath);
    void finishMove(lt::storage_index_t storage, const Path &oldSavePath, const Path &newSavePath
        , const QList<int> &kept, lt::status_t status, const std::string &savePath
        , const lt::storage_error &error, const MoveHandler &handler);

    lt::io_context &m_ioContext;
    std::unique_ptr<lt::disk_interface> m_backend;
    std::unordered_map<lt::storage_index_t, StorageRecord> m_storageRecords;
    std::unordered_map<lt::storage_index_t, lt::storage_holder> m_backendStorages;
};
