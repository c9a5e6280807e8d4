/*
 * Runs a libtorrent session confined to loopback and adds torrents to it as seeds or downloads.
 * The add methods share runningParams, which builds parameters for a torrent that starts at once,
 * and then differ only in the flags they put on top. The default constructor narrows the loopback
 * settings further, while the other takes its settings unchanged.
 */
#include "loopbackpeer.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "testutils.h"
#include "torrentfixtures.h"

namespace
{
    lt::add_torrent_params runningParams(const QByteArray &torrentData, const QString &savePath)
    {
        lt::add_torrent_params params;
        params.ti = TorrentFixtures::nativeInfo(torrentData);
        params.save_path = savePath.toStdString();
        // Both flags are set by default in libtorrent; left in place, the torrent would be added
        // paused and handed to the session's queueing.
        params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
        return params;
    }

    lt::settings_pack peerSettings()
    {
        lt::settings_pack pack = TestUtils::loopbackSettings();
        pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
        pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
        pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
        return pack;
    }
}

lt::settings_pack TestUtils::loopbackSettings()
{
    lt::settings_pack pack;
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    pack.set_str(lt::settings_pack::outgoing_interfaces, "127.0.0.1");
    pack.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::all);
    return pack;
}

TestUtils::LoopbackPeer::LoopbackPeer()
    : LoopbackPeer(peerSettings())
{
}

TestUtils::LoopbackPeer::LoopbackPeer(const lt::settings_pack &settings)
    : m_session {std::make_unique<lt::session>(lt::session_params(settings))}
{
}

// Defined here because the header only forward-declares the session, and unique_ptr needs the
// complete type to delete it.
TestUtils::LoopbackPeer::~LoopbackPeer() = default;

lt::torrent_handle TestUtils::LoopbackPeer::seed(const QByteArray &torrentData, const QString &savePath)
{
    lt::add_torrent_params params = runningParams(torrentData, savePath);
    params.flags |= lt::torrent_flags::seed_mode;
    return m_session->add_torrent(params);
}

lt::torrent_handle TestUtils::LoopbackPeer::seedStopped(const QByteArray &torrentData, const QString &savePath)
{
    lt::add_torrent_params params = runningParams(torrentData, savePath);
    // Automatic management stays cleared, so the session does not resume the torrent by itself.
    params.flags |= (lt::torrent_flags::seed_mode | lt::torrent_flags::paused);
    return m_session->add_torrent(params);
}

lt::torrent_handle TestUtils::LoopbackPeer::download(const QByteArray &torrentData, const QString &savePath)
{
    return m_session->add_torrent(runningParams(torrentData, savePath));
}

quint16 TestUtils::LoopbackPeer::port() const
{
    // The port reads 0 until the listening socket is open. A timeout is not reported separately:
    // the caller then gets that 0.
    waitFor([this] { return m_session->listen_port() != 0; });
    return m_session->listen_port();
}

lt::session &TestUtils::LoopbackPeer::session() const
{
    return *m_session;
}
