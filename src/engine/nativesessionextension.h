#pragma once

#include <libtorrent/extensions.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/session_handle.hpp>

#include <QReadWriteLock>

// Session plug-in running on the engine's network thread: attaches a torrent
// plug-in to every torrent, holds torrents whose resume data was rejected and
// remembers whether the engine listens, for the main thread to read.
class NativeSessionExtension final : public lt::plugin
{
public:
    NativeSessionExtension() = default;

    bool isSessionListening() const;

    lt::feature_flags_t implemented_features() override;
    std::shared_ptr<lt::torrent_plugin> new_torrent(const lt::torrent_handle &torrentHandle, lt::client_data_t clientData) override;
    void added(const lt::session_handle &nativeSession) override;
    void on_alert(const lt::alert *alert) override;

private:
    void recordListeningState(const lt::session_stats_alert *alert);

    lt::session_handle m_engineSession;
    mutable QReadWriteLock m_listeningLock;
    bool m_listening = false;
};
