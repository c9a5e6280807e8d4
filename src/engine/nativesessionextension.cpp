/*
 * Reacts to two kinds of engine alert: a rejected fast resume pauses its torrent, and session
 * statistics prompt a fresh look at the listening state. isSessionListening therefore answers as
 * of the last statistics alert, and false before the first. The sampling goes through the session
 * handle that added stores.
 */
#include "nativesessionextension.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "nativetorrentextension.h"
#include "torrent/torrentextensiondata.h"

namespace
{
    void handleFastresumeRejectedAlert(const lt::fastresume_rejected_alert *alert)
    {
        // Cleared before pausing, since the engine's queue may resume an auto-managed torrent by
        // itself.
        alert->handle.unset_flags(lt::torrent_flags::auto_managed);
        alert->handle.pause();
    }
}

bool NativeSessionExtension::isSessionListening() const
{
    const QReadLocker locker {&m_listeningLock};
    return m_listening;
}

lt::feature_flags_t NativeSessionExtension::implemented_features()
{
    // Without this flag the engine would not call on_alert.
    return alert_feature;
}

std::shared_ptr<lt::torrent_plugin> NativeSessionExtension::new_torrent(const lt::torrent_handle &torrentHandle, const lt::client_data_t clientData)
{
    // The new plug-in owns the record from here on and deletes it in its destructor.
    return std::make_shared<NativeTorrentExtension>(torrentHandle, clientData.get<TorrentExtensionData>());
}

void NativeSessionExtension::added(const lt::session_handle &nativeSession)
{
    m_engineSession = nativeSession;
}

void NativeSessionExtension::on_alert(const lt::alert *alert)
{
    switch (alert->type())
    {
    case lt::fastresume_rejected_alert::alert_type:
        handleFastresumeRejectedAlert(static_cast<const lt::fastresume_rejected_alert *>(alert));
        break;
    case lt::session_stats_alert::alert_type:
        recordListeningState(static_cast<const lt::session_stats_alert *>(alert));
        break;
    default:
        break;
    }
}

void NativeSessionExtension::recordListeningState([[maybe_unused]] const lt::session_stats_alert *alert)
{
    // Asked before locking, so readers never wait for the engine.
    const bool listening = m_engineSession.is_listening();

    const QWriteLocker locker {&m_listeningLock};
    m_listening = listening;
}
