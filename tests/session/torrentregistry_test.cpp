/*
 * Checks the bookkeeping of torrents that were handed in but not yet answered by the engine. An
 * entry goes in with addLoading and leaves through takeLoading or dropRefused, after which its
 * hashes are free again; takeAwaitingSearch in between ends only the wait for a file search. No
 * session or engine runs here, as hashes made of one repeated byte are enough.
 */
#include <libtorrent/info_hash.hpp>
#include <libtorrent/sha1_hash.hpp>

#include <gtest/gtest.h>

#include "session/torrentregistry.h"
#include "torrent/infohash.h"
#include "torrent/loadtorrentparams.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    InfoHash hybridHash(const char fill)
    {
        // Both hashes repeat the same byte, so the first 20 bytes of the v2 hash equal the whole
        // v1 hash.
        lt::sha1_hash v1;
        std::fill(v1.begin(), v1.end(), fill);
        lt::sha256_hash v2;
        std::fill(v2.begin(), v2.end(), fill);
        return InfoHash(lt::info_hash_t(v1, v2));
    }

    InfoHash v1Hash(const InfoHash &hybrid)
    {
        // Only the v1 half is passed on, so the result names the same torrent without its v2 hash.
        return InfoHash(lt::info_hash_t(static_cast<lt::info_hash_t>(hybrid).v1));
    }

    LoadTorrentParams namedParams(const QString &name)
    {
        LoadTorrentParams params;
        params.name = name;
        return params;
    }
}

TEST(TorrentRegistryTest, LoadingTorrentIsKnownUntilTheEngineAnswers)
{
    TorrentRegistry registry;
    const InfoHash hybrid = hybridHash('\x11');
    const TorrentID id = TorrentID::fromInfoHash(hybrid);

    registry.addLoading(id, hybrid, namedParams(u"one"_s), false);
    EXPECT_TRUE(registry.isLoading(hybrid));
    EXPECT_TRUE(registry.isKnown(hybrid));
    EXPECT_FALSE(registry.isKnown(hybridHash('\x22')));

    const std::optional<LoadTorrentParams> taken = registry.takeLoading(id);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->name, u"one"_s);
    // The first call took the entry out, so the second gets an empty optional.
    EXPECT_FALSE(registry.takeLoading(id));
    EXPECT_FALSE(registry.isKnown(hybrid));
    EXPECT_EQ(registry.find(v1Hash(hybrid)), nullptr);
}

TEST(TorrentRegistryTest, FileSearchAnswerHandsTheTorrentOverOnlyOnce)
{
    TorrentRegistry registry;
    const InfoHash hybrid = hybridHash('\x33');
    const TorrentID id = TorrentID::fromInfoHash(hybrid);

    // A torrent handed to the engine at once awaits no search.
    registry.addLoading(id, hybrid, namedParams(u"direct"_s), false);
    EXPECT_EQ(registry.takeAwaitingSearch(id), nullptr);
    // Ends the first load, so that the same ID can be registered again.
    registry.takeLoading(id);

    registry.addLoading(id, hybrid, namedParams(u"searched"_s), true);
    // Only the wait for the search ends here: the torrent goes on loading, as the last check
    // shows.
    LoadTorrentParams *params = registry.takeAwaitingSearch(id);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->name, u"searched"_s);
    // A second (late) answer must not hand it to the engine again.
    EXPECT_EQ(registry.takeAwaitingSearch(id), nullptr);
    EXPECT_TRUE(registry.isLoading(id));
}

TEST(TorrentRegistryTest, RefusedTorrentFreesItsIDs)
{
    TorrentRegistry registry;
    const InfoHash hybrid = hybridHash('\x44');
    const TorrentID id = TorrentID::fromInfoHash(hybrid);

    EXPECT_FALSE(registry.dropRefused(hybrid));

    registry.addLoading(id, hybrid, namedParams(u"refused"_s), false);
    EXPECT_TRUE(registry.dropRefused(hybrid));
    EXPECT_FALSE(registry.isKnown(hybrid));
    EXPECT_FALSE(registry.takeLoading(id));
    EXPECT_FALSE(registry.dropRefused(hybrid));
}
