#pragma once

#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUrl>

#include "settings/dnsservice.h"

class QTimer;

namespace Net
{
    struct DownloadResult;

    // Keeps a dynamic DNS host name (DynDNS or No-IP) pointed at this machine:
    // every 30 minutes it asks a check service for the public address and,
    // when that changed, sends the provider an update. Rejected settings or
    // accounts halt it until the settings change. Main thread only.
    class DNSUpdater final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(DNSUpdater)

    public:
        explicit DNSUpdater(QObject *parent = nullptr);
        ~DNSUpdater() override;

        // Tests only: the address-check URL and the base (scheme, host, port)
        // that update requests go to instead of the providers; empty restores them.
        static void overrideForTesting(const QString &ipCheckUrl, const QUrl &updateServiceBase);

    public slots:
        void updateCredentials();

    private slots:
        void checkPublicIP();
        void ipRequestFinished(const Net::DownloadResult &result);
        void updateDNSService();
        void ipUpdateFinished(const Net::DownloadResult &result);

    private:
        enum class State
        {
            OK,
            InvalidCredentials,
            Fatal
        };

        QString buildUpdateUrl() const;
        void evaluateUpdateReply(const QString &reply);
        void halt(State state);

        QHostAddress m_lastIP;
        QDateTime m_lastIPCheckTime;
        QTimer *m_ipCheckTimer = nullptr;
        State m_state = State::OK;
        DNS::Service m_service = DNS::Service::None;
        QString m_domain;
        QString m_username;
        QString m_password;
    };
}
