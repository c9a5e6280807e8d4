/*
 * Converts resume data between the form used in memory and the form stored. Save paths pass
 * through the profile's portable form in both directions, while the stop state and operating mode
 * are reduced to two engine flags. Metadata is split off into a dictionary of its own.
 */
#include "resumerecord.h"

#include <cmath>
#include <limits>

#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_flags.hpp>

#include "settings/profile.h"

int BitTorrent::ResumeRecord::encodeRatioLimit(const double ratioLimit)
{
    // NaN would slip through both range checks below and reach the cast, which is undefined for
    // it.
    if (std::isnan(ratioLimit))
        return -2000;

    // Thousandths, cut toward zero: 1.5 becomes 1500 and 1.2345 becomes 1234.
    const double stored = std::trunc(ratioLimit * 1000);
    if (stored <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    // Infinity ends up here too and is stored as the largest int.
    if (stored >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(stored);
}

lt::add_torrent_params BitTorrent::ResumeRecord::nativeParamsToStore(const LoadTorrentParams &record)
{
    lt::add_torrent_params params = record.nativeParams;
    params.save_path = Profile::instance()->toPortablePath(Path(params.save_path)).toString().toStdString();

    if (record.stopped)
    {
        params.flags |= lt::torrent_flags::paused;
        params.flags &= ~lt::torrent_flags::auto_managed;
    }
    else if (record.operatingMode == TorrentOperatingMode::AutoManaged)
    {
        // A queued torrent stays paused under the queue's management.
        params.flags |= lt::torrent_flags::auto_managed;
    }
    else
    {
        // With neither flag set the torrent runs outside the engine's queue.
        params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    }

    return params;
}

lt::entry BitTorrent::ResumeRecord::takeMetadata(lt::entry &resumeData)
{
    lt::entry metadata {lt::entry::dictionary_t};
    lt::entry::dictionary_type &source = resumeData.dict();
    lt::entry::dictionary_type &target = metadata.dict();
    for (const char *key : {"info", "creation date", "created by", "comment"})
    {
        const auto it = source.find(key);
        if (it == source.end())
            continue;

        // Moves the node without copying its value, so the key is gone from the caller's
        // resumeData afterwards.
        target.insert(source.extract(it));
    }
    return metadata;
}

std::string BitTorrent::ResumeRecord::nativeSavePathFromPortable(const std::string &savePath)
{
    return Profile::instance()->fromPortablePath(Path(savePath)).toString().toStdString();
}
