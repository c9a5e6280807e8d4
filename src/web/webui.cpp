/*
 * Keeps the HTTP server of the web interface in step with the preferences. The constructor runs
 * configure() once and then again on every preference change, so each run starts from whatever
 * state the last one left. A run ends early in tearDown() when the interface is disabled or lacks
 * credentials; otherwise it creates the server and its request handler, or reuses them, hands them
 * the current settings and listens if the server is not listening yet. The error flag and message
 * describe the latest run only.
 */
#include "webui.h"

#include <utility>

#include <QAbstractSocket>
#include <QList>
#include <QMetaObject>

#include "core/io.h"
#include "core/path.h"
#include "http/server.h"
#include "core/logger.h"
#include "network/dnsupdater.h"
#include "network/portforwarder.h"
#include "settings/preferences.h"
#include "webapplication.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const qint64 MAX_HTTPS_FILE_SIZE = 1024 * 1024;
    const QString PORT_FORWARDING_PROFILE = u"webui"_s;

    QByteArray readHttpsFile(const Path &path)
    {
        // An unreadable or oversized file yields nothing, which the server then refuses.
        return Utils::IO::readFile(path, MAX_HTTPS_FILE_SIZE).value_or(QByteArray());
    }
}

namespace
{
    // Wraps a hash that is already known so that both constructors share one path. An empty hash
    // gives a future without state, whose valid() is false, which configure() takes as no
    // temporary password.
    std::shared_future<QByteArray> readyHash(const QByteArray &passwordHash)
    {
        if (passwordHash.isEmpty())
            return {};

        std::promise<QByteArray> ready;
        ready.set_value(passwordHash);
        return ready.get_future().share();
    }
}

WebUI::WebUI(IApplication *app, const QByteArray &tempPasswordHash)
    : WebUI(app, readyHash(tempPasswordHash))
{
}

WebUI::WebUI(IApplication *app, std::shared_future<QByteArray> tempPasswordHash)
    : ApplicationComponent(app)
    , m_tempPasswordHash(std::move(tempPasswordHash))
{
    configure();
    connect(Preferences::instance(), &Preferences::changed, this, &WebUI::configure);
}

void WebUI::configure()
{
    m_isErrored = false;
    m_errorMsg.clear();

    const Preferences *pref = Preferences::instance();
    m_isEnabled = pref->isWebUIEnabled();
    const QString username = pref->webUIUsername();
    const QByteArray storedPasswordHash = pref->webUIPasswordHash();
    // Once the user has set a password the generated one must never work again.
    if (!storedPasswordHash.isEmpty())
        m_tempPasswordHash = {};

    // valid() tells only that a future is attached and does not wait for its result. With a
    // username and no stored hash, a hash still being computed passes; if a stored password is
    // later removed, the temporary one has already been dropped and this is an error.
    if (m_isEnabled && (username.isEmpty() || (storedPasswordHash.isEmpty() && !m_tempPasswordHash.valid())))
        setError(tr("Credentials are not set"));

    if (!m_isEnabled || m_isErrored)
    {
        tearDown();
        return;
    }

    const quint16 port = pref->webUIPort();
    if (Net::PortForwarder *portForwarder = Net::PortForwarder::instance())
    {
        if (pref->useUPnPForWebUIPort())
            portForwarder->setPorts(PORT_FORWARDING_PROFILE, {port});
        else
            portForwarder->removePorts(PORT_FORWARDING_PROFILE);
    }

    const QString serverAddressString = pref->webUIAddress();
    const auto serverAddress = ((serverAddressString == u"*") || serverAddressString.isEmpty())
        ? QHostAddress(QHostAddress::Any) : QHostAddress(serverAddressString);

    if (m_httpServer)
    {
        // Closing makes the isListening() check below bind again with the new values. With address
        // and port unchanged, the listening socket is left alone.
        if ((m_httpServer->serverAddress() != serverAddress) || (m_httpServer->serverPort() != port))
            m_httpServer->close();
    }
    else
    {
        m_webapp = new WebApplication(app(), this);
        m_httpServer = new Http::Server(m_webapp, this);
    }

    m_webapp->setUsername(username);
    if (!storedPasswordHash.isEmpty())
        m_webapp->setPasswordHash(storedPasswordHash);
    else
        m_webapp->setPendingPasswordHash(m_tempPasswordHash);
    m_httpServer->setReceiveLimit(pref->webUIMaxBufferedRequestBytes());

    if (pref->isWebUIHTTPSEnabled())
    {
        // Both files are read again on each run, so replaced ones are picked up at the next
        // preference change.
        const QByteArray cert = readHttpsFile(pref->webUIHTTPSCertificatePath());
        const QByteArray key = readHttpsFile(pref->webUIHTTPSKeyPath());
        if (m_httpServer->setupHttps(cert, key))
        {
            LogMsg(tr("WebUI: HTTPS setup successful"));
        }
        else
        {
            // Users who asked for HTTPS must not miss that the interface now runs in the clear.
            const QString message = tr("WebUI: HTTPS setup failed, fallback to HTTP");
            LogMsg(message, Log::Critical);
            qCritical("%s", qUtf8Printable(message));
        }
    }
    else
    {
        m_httpServer->disableHttps();
    }

    if (!m_httpServer->isListening())
    {
        const bool success = m_httpServer->listen(serverAddress, port);
        if (success)
        {
            LogMsg(tr("WebUI: Now listening on IP: %1, port: %2").arg(serverAddressString, QString::number(port)));
        }
        else
        {
            // The server and its handler stay in place after a failed bind, so the next preference
            // change tries to listen again.
            setError(tr("Unable to bind to IP: %1, port: %2. Reason: %3")
                    .arg(serverAddressString, QString::number(port), m_httpServer->errorString()));
        }
    }

    if (pref->isDynDNSEnabled())
    {
        if (m_dnsUpdater)
            m_dnsUpdater->updateCredentials();
        else
            m_dnsUpdater = new Net::DNSUpdater(this);
    }
    else
    {
        delete m_dnsUpdater;
    }
}

void WebUI::tearDown()
{
    // It keeps the address pointed at the interface, which is going away.
    delete m_dnsUpdater;
    if (Net::PortForwarder *portForwarder = Net::PortForwarder::instance())
        portForwarder->removePorts(PORT_FORWARDING_PROFILE);

    // Already torn down, or never started: there is nothing to close or to delete later.
    if (!m_httpServer && !m_webapp)
        return;

    if (m_httpServer)
        m_httpServer->close();

    // A preference change made through the web API reaches here while that
    // very request runs inside a connection of this server: the objects go
    // only once control is back in the event loop, never under the request.
    const QPointer<Http::Server> server = m_httpServer;
    const QPointer<WebApplication> webapp = m_webapp;
    // Cleared at once, not in the queued call: a configure() that runs before the deletion then
    // builds a new pair instead of reusing the doomed one.
    m_httpServer = nullptr;
    m_webapp = nullptr;
    QMetaObject::invokeMethod(this, [server, webapp]
    {
        if (server)
        {
            // The answers to the last requests still wait in the sockets'
            // buffers: hand them to the system before the sockets are closed.
            const QList<QAbstractSocket *> sockets = server->findChildren<QAbstractSocket *>();
            for (QAbstractSocket *socket : sockets)
                socket->flush();
            // The server goes first because it was given the application as its request handler.
            delete server;
        }
        delete webapp;
    }, Qt::QueuedConnection);
}

bool WebUI::isEnabled() const
{
    return m_isEnabled;
}

bool WebUI::isErrored() const
{
    return m_isErrored;
}

QString WebUI::errorMessage() const
{
    return m_errorMsg;
}

bool WebUI::isHttps() const
{
    return m_httpServer && m_httpServer->isHttps();
}

QHostAddress WebUI::hostAddress() const
{
    // Without a server this is a null address, and port() gives 0.
    return m_httpServer ? m_httpServer->serverAddress() : QHostAddress();
}

quint16 WebUI::port() const
{
    return m_httpServer ? m_httpServer->serverPort() : 0;
}

void WebUI::setError(const QString &message)
{
    // The state is set before the signal, so a slot that asks isErrored() or errorMessage() gets
    // the new values. An error raised during construction comes before anyone can connect, so
    // creators have to ask isErrored().
    m_isErrored = true;
    m_errorMsg = message;

    const QString logMessage = u"WebUI: "_s + message;
    LogMsg(logMessage, Log::Critical);
    qCritical("%s", qUtf8Printable(logMessage));

    emit error(m_errorMsg);
}
