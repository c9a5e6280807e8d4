#pragma once

#include <future>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/applicationcomponent.h"

namespace Http
{
    class Server;
}

namespace Net
{
    class DNSUpdater;
}

class WebApplication;

// Puts the web interface on the network as the preferences say: owns the
// HTTP server and the web application behind it, with HTTPS, the listening
// address and the credentials, and re-applies them whenever preferences change.
class WebUI final : public ApplicationComponent<QObject>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebUI)

public:
    // tempPasswordHash: the password record for this run when none is stored
    // (empty for none). It is dropped for good once a password is stored.
    explicit WebUI(IApplication *app, const QByteArray &tempPasswordHash = {});
    // The same with the record still being computed: the interface listens
    // at once, and a login that comes before the record waits for it.
    WebUI(IApplication *app, std::shared_future<QByteArray> tempPasswordHash);

    bool isEnabled() const;
    bool isErrored() const;
    QString errorMessage() const;
    bool isHttps() const;
    QHostAddress hostAddress() const;
    quint16 port() const;

signals:
    void error(const QString &message);

public slots:
    void configure();

private:
    void setError(const QString &message);
    void tearDown();

    bool m_isEnabled = false;
    bool m_isErrored = false;
    QString m_errorMsg;
    QPointer<Http::Server> m_httpServer;
    QPointer<WebApplication> m_webapp;
    QPointer<Net::DNSUpdater> m_dnsUpdater;
    std::shared_future<QByteArray> m_tempPasswordHash;
};
