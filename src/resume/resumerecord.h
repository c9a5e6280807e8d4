#pragma once

#include <libtorrent/fwd.hpp>

#include "torrent/loadtorrentparams.h"

// What both resume-data stores do alike when they turn a record into the
// engine's resume dictionary.
namespace BitTorrent::ResumeRecord
{
    // The ratio as stored: times 1000, truncated toward zero, clamped to 32
    // bits (a NaN is stored as "use the global limit").
    int encodeRatioLimit(double ratioLimit);

    // A copy of the record's engine parameters as they are written: the save
    // path in portable form and the engine's flags set from the stop state.
    lt::add_torrent_params nativeParamsToStore(const LoadTorrentParams &record);

    // Moves the metadata keys out of the engine's resume dictionary into a
    // dictionary of their own and returns it.
    lt::entry takeMetadata(lt::entry &resumeData);

    // The storage move under way, kept in the engine's resume dictionary so
    // that both stores carry it alike.
    void writeMoveInProgress(lt::entry &resumeData, const LoadTorrentParams &record);
    void readMoveInProgress(const lt::bdecode_node &resumeData, LoadTorrentParams &record);

    // The file renames under way, kept the same way.
    void writeRenamesInProgress(lt::entry &resumeData, const LoadTorrentParams &record);
    void readRenamesInProgress(const lt::bdecode_node &resumeData, LoadTorrentParams &record);

    // The engine's save path as read from disk, turned back from portable form.
    std::string nativeSavePathFromPortable(const std::string &savePath);
}
