#pragma once

#include <memory>

#include <libtorrent/fwd.hpp>

#include <QByteArray>
#include <QList>

#include "torrent/loadtorrentparams.h"
#include "torrent/torrentid.h"

// Records for the resume-data tests and their crash-test writer.
namespace ResumeDataTest
{
    // Metadata of a small multi-file torrent; `seed` makes the info-hash.
    std::shared_ptr<const lt::torrent_info> makeTorrentInfo(int seed);

    // A record with every field away from its default; with or without
    // metadata (without it only the info-hash is known).
    BitTorrent::LoadTorrentParams makeRecord(int seed, bool withMetadata = true);
    BitTorrent::TorrentID idOf(const BitTorrent::LoadTorrentParams &record);

    QByteArray bencode(const lt::entry &data);

    // How many torrents the crash-test writer keeps writing, and the queue
    // order it stores with a generation: the torrents' identifiers, rotated
    // by the generation.
    inline constexpr int CRASH_TEST_TORRENTS = 25;
    QList<BitTorrent::TorrentID> crashTestQueue(int generation);

    extern const QByteArray SSL_CERTIFICATE_PEM;
    extern const QByteArray SSL_PRIVATE_KEY_PEM;
    extern const QByteArray SSL_DH_PARAMS_PEM;
}
