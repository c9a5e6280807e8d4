/*
 * Translates between a torrent's record in memory and the engine's structures it is stored as. The
 * save path and the ends of a move go through the profile's portable form in both directions,
 * while renames hold paths below the save path and are kept as they are. A move or renames under
 * way add their keys only when there are any, so absent keys read back as nothing to recover.
 * Reading checks the type of each value before use and drops or replaces what does not fit.
 */
#include "resumerecord.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_flags.hpp>

#include "settings/profile.h"

namespace
{
    // A record may have been edited by hand or damaged: a value of another
    // type or outside the range of an index counts as not there.
    int indexValue(const lt::bdecode_node &node)
    {
        // Returns -1 for anything unusable. The range is checked on the 64-bit value, before
        // narrowing: 4294967296 cut down to 32 bits would become 0 and pass for the first file.
        if (node.type() != lt::bdecode_node::int_t)
            return -1;
        const std::int64_t value = node.int_value();
        return ((value >= 0) && (value <= std::numeric_limits<int>::max())) ? static_cast<int>(value) : -1;
    }
}

// Stores the limit in thousandths, cut towards zero: 1.5 becomes 1500 and 1.2349 becomes 1234.
int BitTorrent::ResumeRecord::encodeRatioLimit(const double ratioLimit)
{
    // NaN has to be caught first: it compares false with both bounds below and would reach the
    // cast. It is stored as the same number as a limit of -2.
    if (std::isnan(ratioLimit))
        return -2000;

    const double stored = std::trunc(ratioLimit * 1000);
    // Converting a double outside the range of int is undefined, so such values, infinities
    // included, end at the nearest bound.
    if (stored <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (stored >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(stored);
}

// Works on a copy; the record keeps its absolute path and its flags. nativeSavePathFromPortable()
// is the way back for the path.
lt::add_torrent_params BitTorrent::ResumeRecord::nativeParamsToStore(const LoadTorrentParams &record)
{
    lt::add_torrent_params params = record.nativeParams;
    params.save_path = Profile::instance()->toPortablePath(Path(params.save_path)).toString().toStdString();

    // Being stopped outranks the operating mode. Clearing auto_managed matters as much as setting
    // paused, since the engine may resume a paused torrent that it manages itself.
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
        params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    }

    return params;
}

// The four keys leave the resume data and form a dictionary of their own, so the caller can store
// the two apart. Absent keys are passed over; with none present the result is an empty dictionary.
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

        // Moves the map node itself, so a large info dictionary is not copied.
        target.insert(source.extract(it));
    }
    return metadata;
}

std::string BitTorrent::ResumeRecord::nativeSavePathFromPortable(const std::string &savePath)
{
    return Profile::instance()->fromPortablePath(Path(savePath)).toString().toStdString();
}

void BitTorrent::ResumeRecord::writeMoveInProgress(lt::entry &resumeData, const LoadTorrentParams &record)
{
    const MoveInProgress &move = record.moveInProgress;
    // An empty destination means that no move is under way; the reader applies the same test.
    if (move.destination.isEmpty())
        return;

    resumeData["zDx-moveSource"] = Profile::instance()->toPortablePath(move.source).data().toStdString();
    resumeData["zDx-moveDestination"] = Profile::instance()->toPortablePath(move.destination).data().toStdString();
    resumeData["zDx-moveContext"] = static_cast<int>(move.context);
    lt::entry::list_type keptFiles;
    for (const int index : move.keptFiles)
        keptFiles.emplace_back(index);
    resumeData["zDx-moveKeptFiles"] = std::move(keptFiles);
}

void BitTorrent::ResumeRecord::readMoveInProgress(const lt::bdecode_node &resumeData, LoadTorrentParams &record)
{
    // Only a dictionary may be searched by key.
    if (resumeData.type() != lt::bdecode_node::dict_t)
        return;
    const lt::string_view destination = resumeData.dict_find_string_value("zDx-moveDestination");
    if (destination.empty())
        return;

    // The view need not end in a null character, so its length is passed along.
    const auto toPath = [](const lt::string_view text)
    {
        return Profile::instance()->fromPortablePath(Path(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
    };
    MoveInProgress &move = record.moveInProgress;
    move.source = toPath(resumeData.dict_find_string_value("zDx-moveSource"));
    move.destination = toPath(destination);
    const std::int64_t context = resumeData.dict_find_int_value("zDx-moveContext");
    // Keeps the cast from producing a value the enumeration lacks. The fallback makes the move
    // recovery leave the record's own save and download paths alone. An enumerator added after
    // ChangeDownloadPath needs this bound raised.
    move.context = ((context >= 0) && (context <= static_cast<int>(StorageMoveContext::ChangeDownloadPath)))
            ? static_cast<StorageMoveContext>(context) : StorageMoveContext::AdjustLocation;
    // The engine's lookup hands back an empty node for a value of another
    // type, and an empty node must not be asked for its size.
    const lt::bdecode_node keptFiles = resumeData.dict_find_list("zDx-moveKeptFiles");
    if (keptFiles.type() != lt::bdecode_node::list_t)
        return;
    for (int i = 0; i < keptFiles.list_size(); ++i)
    {
        if (const int index = indexValue(keptFiles.list_at(i)); index >= 0)
            move.keptFiles.append(index);
    }
}

void BitTorrent::ResumeRecord::writeRenamesInProgress(lt::entry &resumeData, const LoadTorrentParams &record)
{
    if (record.renamesInProgress.isEmpty())
        return;

    lt::entry::list_type renames;
    // The order of the list is kept, as the recovery settles the renames one after another.
    for (const RenameInProgress &rename : record.renamesInProgress)
    {
        lt::entry item {lt::entry::dictionary_t};
        item["index"] = rename.nativeIndex;
        item["from"] = rename.from.data().toStdString();
        item["to"] = rename.to.data().toStdString();
        renames.push_back(std::move(item));
    }
    resumeData["zDx-renames"] = std::move(renames);
}

void BitTorrent::ResumeRecord::readRenamesInProgress(const lt::bdecode_node &resumeData, LoadTorrentParams &record)
{
    if (resumeData.type() != lt::bdecode_node::dict_t)
        return;
    const lt::bdecode_node renames = resumeData.dict_find_list("zDx-renames");
    if (renames.type() != lt::bdecode_node::list_t)
        return;
    const auto toPath = [](const lt::string_view text)
    {
        return Path(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    for (int i = 0; i < renames.list_size(); ++i)
    {
        const lt::bdecode_node item = renames.list_at(i);
        if (item.type() != lt::bdecode_node::dict_t)
            continue;

        const RenameInProgress rename {indexValue(item.dict_find("index"))
                , toPath(item.dict_find_string_value("from")), toPath(item.dict_find_string_value("to"))};
        // A missing index arrives as -1 and a missing name as an empty path, and either drops just
        // this entry. Whether the index exists in the torrent and the names stay below the save
        // path is checked by the rename recovery, which has the file list.
        if ((rename.nativeIndex >= 0) && !rename.from.isEmpty() && !rename.to.isEmpty())
            record.renamesInProgress.append(rename);
    }
}
