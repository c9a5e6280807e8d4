/*
 * Takes a snapshot of selected fields of libtorrent's torrent status. All copying happens in one
 * constructor, and the default constructor goes through it with a blank status. Values are taken
 * over as they are, except for the finished duration, which is capped. A new field needs both a
 * member and an entry in the initializer list; with the member alone it compiles but stays at its
 * in-class value.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include <libtorrent/bitfield.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/time.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/units.hpp>

namespace BitTorrent
{
    // The part of the engine's status of a torrent that the torrent object
    // reads, kept between refreshes. The engine's whole status is more than
    // twice its size, and there is one per torrent. The fields are named as
    // the engine names them.
    struct EngineStatus
    {
        // Goes through a blank engine status so that an empty object starts with the engine's
        // defaults, which need not match the in-class initializers below.
        EngineStatus()
            : EngineStatus(lt::torrent_status())
        {
        }

        // Members are initialized in the order of their declaration, so keep this list in that
        // order. Braces do not allow narrowing, so a field must be at least as wide as the
        // engine's. As an example of the cap, 3605 seconds finished with 3600 active is stored as
        // 3600.
        explicit EngineStatus(const lt::torrent_status &status)
            : torrent_file {status.torrent_file}
            , name {status.name}
            , save_path {status.save_path}
            , current_tracker {status.current_tracker}
            , errc {status.errc}
            , pieces {status.pieces}
            , next_announce {status.next_announce}
            , last_upload {status.last_upload}
            , last_download {status.last_download}
            , active_duration {status.active_duration}
            // The engine counts both times on its own and may round the
            // seeding time past the active one; no torrent seeds longer
            // than it has been active.
            , finished_duration {std::min(status.finished_duration, status.active_duration)}
            , flags {status.flags}
            , total_done {status.total_done}
            , total_wanted {status.total_wanted}
            , total_wanted_done {status.total_wanted_done}
            , total_payload_download {status.total_payload_download}
            , total_payload_upload {status.total_payload_upload}
            , total_failed_bytes {status.total_failed_bytes}
            , total_redundant_bytes {status.total_redundant_bytes}
            , all_time_upload {status.all_time_upload}
            , all_time_download {status.all_time_download}
            , added_time {status.added_time}
            , completed_time {status.completed_time}
            , last_seen_complete {status.last_seen_complete}
            , progress {status.progress}
            , distributed_copies {status.distributed_copies}
            , download_payload_rate {status.download_payload_rate}
            , upload_payload_rate {status.upload_payload_rate}
            , num_seeds {status.num_seeds}
            , num_peers {status.num_peers}
            , num_complete {status.num_complete}
            , num_incomplete {status.num_incomplete}
            , list_seeds {status.list_seeds}
            , list_peers {status.list_peers}
            , num_pieces {status.num_pieces}
            , num_connections {status.num_connections}
            , connections_limit {status.connections_limit}
            , queue_position {status.queue_position}
            , state {status.state}
            , need_save_resume {status.need_save_resume}
        {
        }

        // Does not keep the metadata alive: lock it and check the result for null before each use.
        std::weak_ptr<const lt::torrent_info> torrent_file;
        std::string name;
        std::string save_path;
        std::string current_tracker;
        lt::error_code errc;
        // Has no bits in a default object, so check the size before indexing.
        lt::typed_bitfield<lt::piece_index_t> pieces;
        lt::time_duration next_announce {};
        // Points on libtorrent's own clock, not calendar dates like added_time, so the two kinds
        // cannot be compared or subtracted.
        lt::time_point last_upload {};
        lt::time_point last_download {};
        std::chrono::seconds active_duration {};
        // Not above active_duration after construction, so subtracting it from that gives no
        // negative time.
        std::chrono::seconds finished_duration {};
        lt::torrent_flags_t flags {};
        // Byte counts are 64 bits wide because an int would overflow at 2 GiB.
        std::int64_t total_done = 0;
        std::int64_t total_wanted = 0;
        std::int64_t total_wanted_done = 0;
        std::int64_t total_payload_download = 0;
        std::int64_t total_payload_upload = 0;
        std::int64_t total_failed_bytes = 0;
        std::int64_t total_redundant_bytes = 0;
        std::int64_t all_time_upload = 0;
        std::int64_t all_time_download = 0;
        std::time_t added_time = 0;
        std::time_t completed_time = 0;
        std::time_t last_seen_complete = 0;
        float progress = 0;
        float distributed_copies = 0;
        int download_payload_rate = 0;
        int upload_payload_rate = 0;
        int num_seeds = 0;
        int num_peers = 0;
        // libtorrent uses -1 here and in num_incomplete when no tracker has sent the number, so
        // check the sign before showing or adding it.
        int num_complete = 0;
        int num_incomplete = 0;
        int list_seeds = 0;
        int list_peers = 0;
        int num_pieces = 0;
        int num_connections = 0;
        int connections_limit = 0;
        // Zero is the top of the queue; libtorrent gives a negative position to a torrent that is
        // not queued.
        lt::queue_position_t queue_position {};
        lt::torrent_status::state_t state {};
        bool need_save_resume = false;
    };
}
