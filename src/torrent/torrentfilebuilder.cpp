/*
 * Assembles the dictionary of a .torrent file from metadata the engine holds and a tracker list
 * the caller gives, and returns it not yet encoded. Missing metadata or, in a version 2-only
 * torrent, missing piece hashes end the build with an error before anything else is added. After
 * that come the raw info section, the trackers grouped by tier, the web seeds, the nodes and the
 * descriptive fields, with optional keys written only when they have content.
 */
#include "torrentfilebuilder.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <libtorrent/entry.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/torrent_info.hpp>

namespace BitTorrent
{
    nonstd::expected<lt::entry, QString> TorrentFileBuilder::build(const lt::torrent_info &info
            , const QList<TrackerEntry> &trackers)
    {
        const lt::span<const char> section = info.info_section();
        if (!info.is_valid() || section.empty())
            return nonstd::make_unexpected(tr("Missing metadata"));

        lt::entry torrent {lt::entry::dictionary_t};

        // The layers of files longer than a piece arrive with the data or
        // from peers, so a torrent added from a magnet link may not have them
        // yet. A hybrid torrent is whole without them (its version 1 hashes
        // check the data); a version 2-only one is not.
        if (info.v2())
        {
            const lt::file_storage &files = info.files();
            lt::entry::dictionary_type layers;
            for (const lt::file_index_t index : files.file_range())
            {
                // A file that fits in one piece has no layer, because its root hash alone covers
                // it. With 1 MiB pieces, a file of exactly 1 MiB is skipped and one a byte longer
                // needs a layer.
                if (files.pad_file_at(index) || (files.file_size(index) <= files.piece_length()))
                    continue;

                const lt::span<const char> layer = info.piece_layer(index);
                if (layer.empty() && info.v1())
                    continue;
                if (layer.empty())
                {
                    return nonstd::make_unexpected(tr("The version 2 piece hashes of file \"%1\" are not known yet; they arrive with the download")
                            .arg(QString::fromStdString(info.orig_files().file_path(index))));
                }
                // The key is the root's 32 raw bytes, not hex text, so the string is made with an
                // explicit length to keep zero bytes. Files with equal content have equal roots
                // and share one entry.
                const lt::sha256_hash root = files.root(index);
                layers[std::string(root.data(), root.size())] = std::string(layer.data(), static_cast<std::size_t>(layer.size()));
            }
            if (!layers.empty())
                torrent["piece layers"] = lt::entry(std::move(layers));
        }

        torrent["info"] = lt::entry(lt::entry::preformatted_type(section.begin(), section.end()));

        // Tiers in rising order, each keeping the order of its trackers.
        QList<TrackerEntry> tieredTrackers = trackers;
        std::stable_sort(tieredTrackers.begin(), tieredTrackers.end()
                , [](const TrackerEntry &left, const TrackerEntry &right) { return left.tier < right.tier; });
        if (!tieredTrackers.isEmpty())
        {
            // The single "announce" key is enough for one tracker; the tiered list is added only
            // from two on.
            torrent["announce"] = tieredTrackers.first().url.toStdString();
            if (tieredTrackers.size() > 1)
            {
                lt::entry::list_type tiers;
                int currentTier = -1;
                for (const TrackerEntry &tracker : tieredTrackers)
                {
                    // Sorting has put equal tiers side by side, so a changed number means a new
                    // group. The numbers themselves are not written and gaps close: trackers a, b,
                    // c in tiers 0, 2, 2 become [[a], [b, c]]. The test for an empty list opens
                    // the first group whatever its number is.
                    if (tiers.empty() || (tracker.tier != currentTier))
                    {
                        tiers.emplace_back(lt::entry::list_t);
                        currentTier = tracker.tier;
                    }
                    tiers.back().list().emplace_back(tracker.url.toStdString());
                }
                torrent["announce-list"] = lt::entry(std::move(tiers));
            }
        }

        // The two kinds of web seed follow different protocols, so each goes under its own key.
        lt::entry::list_type urlSeeds;
        lt::entry::list_type httpSeeds;
        for (const lt::web_seed_entry &seed : info.web_seeds())
            ((seed.type == lt::web_seed_entry::url_seed) ? urlSeeds : httpSeeds).emplace_back(seed.url);
        if (!urlSeeds.empty())
            torrent["url-list"] = lt::entry(std::move(urlSeeds));
        if (!httpSeeds.empty())
            torrent["httpseeds"] = lt::entry(std::move(httpSeeds));

        if (!info.nodes().empty())
        {
            lt::entry::list_type nodes;
            for (const auto &[host, port] : info.nodes())
                nodes.emplace_back(lt::entry::list_type {lt::entry(host), lt::entry(port)});
            torrent["nodes"] = lt::entry(std::move(nodes));
        }

        if (!info.comment().empty())
            torrent["comment"] = info.comment();
        if (!info.creator().empty())
            torrent["created by"] = info.creator();
        // The time of this build, not the date in the metadata. It lies outside the info section
        // and so leaves the info-hash alone.
        torrent["creation date"] = static_cast<std::int64_t>(std::time(nullptr));

        return torrent;
    }
}
