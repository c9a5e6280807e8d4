#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <libtorrent/fwd.hpp>

#include "core/expected.h"
#include "trackerentry.h"

namespace BitTorrent
{
    // The .torrent file of loaded metadata: the info dictionary exactly as
    // the engine got it (so the info-hash stays the torrent's whatever the
    // order of its keys and files), the version 2 piece layers, and the
    // given trackers in place of the listed ones.
    class TorrentFileBuilder
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::TorrentFileBuilder)

    public:
        static nonstd::expected<lt::entry, QString> build(const lt::torrent_info &info, const QList<TrackerEntry> &trackers);
    };
}
