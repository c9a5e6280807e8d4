#pragma once

#include <libtorrent/extensions.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

struct TorrentExtensionData;

// Torrent plug-in running on the engine's network thread. It fills the record
// attached to the torrent when it was added, and holds the torrent (paused,
// not auto-managed) whenever it leaves the checking or metadata-download
// state, so that the torrent object decides whether it runs on.
class NativeTorrentExtension final : public lt::torrent_plugin
{
public:
    NativeTorrentExtension(const lt::torrent_handle &torrentHandle, TorrentExtensionData *data);
    ~NativeTorrentExtension() override;

    void on_state(lt::torrent_status::state_t state) override;

private:
    lt::torrent_handle m_handle;
    lt::torrent_status::state_t m_state = lt::torrent_status::checking_resume_data;
    TorrentExtensionData *m_record = nullptr;
};
