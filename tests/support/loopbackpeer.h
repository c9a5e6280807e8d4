#pragma once

#include <memory>

#include <libtorrent/fwd.hpp>

#include <QByteArray>
#include <QString>

namespace TestUtils
{
    // Engine settings that reach loopback only: every discovery and
    // port-mapping feature off, listening on 127.0.0.1 on a port the system
    // picks, every alert on.
    lt::settings_pack loopbackSettings();

    // A bare engine session on loopback: the other side of a swarm, for tests
    // and benchmarks. Its torrents run from the start, outside automatic
    // management.
    class LoopbackPeer
    {
    public:
        // The loopback settings, TCP only, several connections per address.
        LoopbackPeer();
        // Exactly the given settings.
        explicit LoopbackPeer(const lt::settings_pack &settings);
        ~LoopbackPeer();

        LoopbackPeer(const LoopbackPeer &) = delete;
        LoopbackPeer &operator=(const LoopbackPeer &) = delete;

        // Content in place below savePath, taken as complete without checking.
        lt::torrent_handle seed(const QByteArray &torrentData, const QString &savePath);
        // The same, added stopped.
        lt::torrent_handle seedStopped(const QByteArray &torrentData, const QString &savePath);
        lt::torrent_handle download(const QByteArray &torrentData, const QString &savePath);

        // The listening port, once there is one (0 if none came up in time).
        quint16 port() const;

        lt::session &session() const;

    private:
        std::unique_ptr<lt::session> m_session;
    };
}
