#pragma once

#include <libtorrent/fwd.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "torrent/torrent.h"

namespace BitTorrent
{
    // The session's side of a torrent object: what the session calls on the
    // torrents it owns. Nothing creates torrents yet, so this only fixes the
    // calls; the torrent object itself implements them.
    class TorrentImpl : public Torrent
    {
    public:
        using Torrent::Torrent;

        virtual lt::torrent_handle nativeHandle() const = 0;
        virtual void handleAlert(const lt::alert *alert) = 0;
        virtual void handleStateUpdate(const lt::torrent_status &nativeStatus) = 0;
        virtual bool needSaveResumeData() const = 0;
        virtual void requestResumeData(lt::resume_data_flags_t flags = {}) = 0;
        virtual bool applySSLParameters() = 0;

        virtual void handleSavePathsChanged() = 0;
        virtual void handleQueueingModeChanged() = 0;
        virtual void handleAppendExtensionToggled() = 0;
        virtual void handleUnwantedFolderToggled() = 0;
    };
}
