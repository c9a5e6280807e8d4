#pragma once

#include <libtorrent/fwd.hpp>

#include <QCoreApplication>
#include <QStringList>

namespace BitTorrent
{
    class Session;

    // Turns the session's settings into the engine's: the settings pack, the
    // listening interfaces, the peer classes and what the engine is created
    // with. Reads the settings through the session; used on the main thread only.
    class EngineConfigurator
    {
        Q_DECLARE_TR_FUNCTIONS(BitTorrent::SessionImpl)
        Q_DISABLE_COPY_MOVE(EngineConfigurator)

    public:
        explicit EngineConfigurator(const Session &session);

        // What the engine is created with: the settings pack with the client's
        // identity, and the disk back-end of the setting.
        lt::session_params sessionParams();
        // The complete engine settings the session's settings make. The
        // listening interfaces are included only after a change to them.
        lt::settings_pack settingsPack();
        // Global limits for every peer, or for remote ones only when local
        // peers are exempt; uTP counted or not as the setting says.
        void applyPeerClasses(lt::session &nativeSession) const;
        // The next settings pack lists the listening interfaces again.
        void invalidateListeningInterfaces();

    private:
        QStringList listeningIPs() const;
        // The rows of the settings list that name an engine field; the others
        // that reach the engine are converted on the way, and are set below:
        // alerts (performance warnings), encryption, I2P, the proxy, the
        // queue, the disk cache and modes, the send buffers (KiB), outgoing
        // and announce ports, the peer protocol, uTP mixing, choking, and
        // the listening interfaces.
        void applyRowSettings(lt::settings_pack &settingsPack) const;
        void applyAlertSettings(lt::settings_pack &settingsPack) const;
        void applyConnectionSettings(lt::settings_pack &settingsPack);
        void applyEncryptionSettings(lt::settings_pack &settingsPack) const;
        void applyI2PSettings(lt::settings_pack &settingsPack) const;
        void applyProxySettings(lt::settings_pack &settingsPack) const;
        void applyTrackerAndPeerSettings(lt::settings_pack &settingsPack) const;
        void applyDiskSettings(lt::settings_pack &settingsPack) const;
        void applyUploadSettings(lt::settings_pack &settingsPack) const;
        void applyQueueingSettings(lt::settings_pack &settingsPack) const;
        void applyLimitSettings(lt::settings_pack &settingsPack) const;
        void applyProtocolSettings(lt::settings_pack &settingsPack) const;
        void applyChokingSettings(lt::settings_pack &settingsPack) const;
        void applyNetworkInterfaceSettings(lt::settings_pack &settingsPack);

        const Session &m_session;
        bool m_listenInterfacesConfigured = false;
    };
}
