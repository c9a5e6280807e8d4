/*
 * Sends downloads through one shared QNetworkAccessManager and decides when each may start.
 * download() creates a handler and either sends it at once or, if its service is sequential and
 * busy, queues it; processRequest() builds the request and gives the reply to the handler. When a
 * reply ends, a timer waits out the service's pause and then processWaitingJobs() sends the next
 * job or marks the service idle. The cookie jar loads from the preferences when the manager is
 * built and writes back when it is destroyed, so the preferences must outlive the manager.
 */
#include "downloadmanager.h"

#include <chrono>

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "network/downloadhandlerimpl.h"
#include "network/proxyconfigurationmanager.h"
#include "network/refusednetworkreply.h"
#include "core/logger.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Qt aborts a transfer when no bytes move for this long, here 30 seconds; a slow download that
    // keeps moving is not cut off.
    const std::chrono::milliseconds TRANSFER_TIMEOUT {30000};

    // A persistent cookie whose expiry is now or earlier; session cookies never expire here
    bool isExpired(const QNetworkCookie &cookie, const QDateTime &now)
    {
        return !cookie.isSessionCookie() && (cookie.expirationDate() <= now);
    }

    // Works on its by-value copy, so the caller's list, and the jar's stored one, stay as they
    // are.
    QList<QNetworkCookie> withoutExpired(QList<QNetworkCookie> cookies, const QDateTime &now)
    {
        cookies.removeIf([&now](const QNetworkCookie &cookie) { return isExpired(cookie, now); });
        return cookies;
    }

    // The cookies worth keeping across runs
    QList<QNetworkCookie> lastingCookies(QList<QNetworkCookie> cookies, const QDateTime &now)
    {
        cookies.removeIf([&now](const QNetworkCookie &cookie)
        {
            return cookie.isSessionCookie() || isExpired(cookie, now);
        });
        return cookies;
    }

    // Used when a request names no user agent of its own.
    QByteArray userAgent()
    {
        // Computed once: the version stays the same for the life of the process
        static const QByteArray value = Net::Private::defaultUserAgent(
                std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count()).toUtf8();
        return value;
    }

    // Schemes the network library can fetch without touching local files or resources
    QStringList supportedSchemes()
    {
        // Depends on the running system: without a TLS backend in Qt, "https" is missing and such
        // downloads are refused before they are sent.
        QStringList schemes {u"http"_s};
        if (QSslSocket::supportsSsl())
            schemes.append(u"https"_s);
        schemes.append({u"unix+http"_s, u"local+http"_s, u"data"_s});
        return schemes;
    }

    // Set on the requests whose TLS errors are never ignored
    const auto STRICT_SSL_ATTRIBUTE = static_cast<QNetworkRequest::Attribute>(QNetworkRequest::User + 1);

    // Runs while the TLS handshake is held up. Errors are let through only if ignoreSslErrors() is
    // called before this slot returns; otherwise the handshake fails and the handler reports that
    // error. The strict mark on the request outranks the preference.
    void handleSSLErrors(QNetworkReply *reply, const QList<QSslError> &errors)
    {
        QStringList errorList;
        errorList.reserve(errors.size());
        for (const QSslError &error : errors)
            errorList.append(error.errorString());

        // The user name is a credential too (dynamic DNS accounts travel in the URL).
        const QString url = reply->url().toString(QUrl::RemoveUserInfo);
        const QString errorText = errorList.join(u". "_s);
        const bool isStrict = reply->request().attribute(STRICT_SSL_ATTRIBUTE).toBool();
        if (!isStrict && Preferences::instance()->ignoreSSLErrors())
        {
            LogMsg(QCoreApplication::translate("Net::DownloadManager", "Ignoring SSL error, URL: \"%1\", errors: \"%2\"")
                    .arg(url, errorText), Log::Warning);
            reply->ignoreSslErrors(errors);
        }
        else
        {
            LogMsg(QCoreApplication::translate("Net::DownloadManager", "SSL error, URL: \"%1\", errors: \"%2\"")
                    .arg(url, errorText), Log::Warning);
        }
    }
}

QString Net::Private::defaultUserAgent(const qint64 nanosecondsSinceEpoch)
{
    // 2024-04-16T00:00:00Z, and the mean length of a Gregorian month (30.436875 days)
    const qint64 startTime = 1713225600000000000;
    const qint64 period = 2629746000000000;
    // Integer division counts whole periods: at startTime the version is 125, one period later
    // 126, twelve periods later 137. A clock set less than one period before startTime still gives
    // 125.
    const qint64 version = 125 + ((nanosecondsSinceEpoch - startTime) / period);
    // Both %1 places are filled by the single arg() call, so the two version numbers agree.
    return u"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:%1.0) Gecko/20100101 Firefox/%1.0"_s.arg(version);
}

// Keeps session cookies for this run only and persistent ones across runs. The using declarations
// make two protected base methods public, because the manager's allCookies() and setAllCookies()
// call them.
class Net::DownloadManager::NetworkCookieJar final : public QNetworkCookieJar
{
public:
    explicit NetworkCookieJar(QObject *parent = nullptr)
        : QNetworkCookieJar(parent)
    {
        // Filtered on loading as well as on saving, since cookies may have expired between two
        // runs.
        setAllCookies(lastingCookies(Preferences::instance()->networkCookies(), QDateTime::currentDateTime()));
    }

    ~NetworkCookieJar() override
    {
        Preferences::instance()->setNetworkCookies(lastingCookies(allCookies(), QDateTime::currentDateTime()));
    }

    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;

    // Filters at the time of use: a cookie that has expired since it was stored may still be in
    // the jar but is not sent.
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
    {
        return withoutExpired(QNetworkCookieJar::cookiesForUrl(url), QDateTime::currentDateTime());
    }

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override
    {
        return QNetworkCookieJar::setCookiesFromUrl(withoutExpired(cookieList, QDateTime::currentDateTime()), url);
    }
};

Net::DownloadManager *Net::DownloadManager::m_instance = nullptr;

Net::DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
    , m_cookieJar {new NetworkCookieJar(this)}
    , m_networkManager {new QNetworkAccessManager(this)}
{
    // The network manager takes ownership of the jar, so m_cookieJar is a plain pointer that stays
    // valid as long as the network manager does.
    m_networkManager->setCookieJar(m_cookieJar);
    connect(m_networkManager, &QNetworkAccessManager::sslErrors, this, &handleSSLErrors);

    connect(ProxyConfigurationManager::instance(), &ProxyConfigurationManager::proxyConfigurationChanged
            , this, &DownloadManager::applyProxySettings);
    connect(Preferences::instance(), &Preferences::changed, this, &DownloadManager::applyProxySettings);
    // Run once by hand, since the signals connected above report later changes only.
    applyProxySettings();
}

// Must run before instance() is used, which returns null until then. A repeated call keeps the
// existing object.
void Net::DownloadManager::initInstance()
{
    if (!m_instance)
        m_instance = new DownloadManager;
}

// Deletes the remaining handlers as children of the manager and has the jar save its cookies.
// Clearing the pointer lets initInstance() build a new manager later.
void Net::DownloadManager::freeInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

Net::DownloadManager *Net::DownloadManager::instance()
{
    return m_instance;
}

// The service derived from the URL decides whether the job starts now or waits. On a sequential
// service A is sent at once, while B and C, requested meanwhile, are queued and go out in that
// order, each after the previous reply and its pause.
Net::DownloadHandler *Net::DownloadManager::download(const DownloadRequest &downloadRequest, const bool useProxy)
{
    const ServiceID id = ServiceID::fromURL(QUrl(downloadRequest.url()));
    const bool isSequentialService = m_sequentialServices.contains(id);

    auto *downloadHandler = new DownloadHandlerImpl(this, downloadRequest, useProxy);
    // Connected before the caller gets the handler, so this slot runs ahead of the caller's.
    // deleteLater() puts the deletion off until control is back in the event loop, so the slots
    // after it still see a live handler. Taking a canceled job out of the queue matters because
    // processWaitingJobs() would otherwise dequeue a deleted object.
    connect(downloadHandler, &DownloadHandler::finished, this, [this, id, downloadHandler]
    {
        // A handler without a reply finished while waiting for its turn (it was cancelled)
        if (!downloadHandler->reply())
            m_waitingJobs[id].removeOne(downloadHandler);

        downloadHandler->deleteLater();
    });

    if (isSequentialService && m_busyServices.contains(id))
    {
        m_waitingJobs[id].enqueue(downloadHandler);
    }
    else
    {
        if (isSequentialService)
            m_busyServices.insert(id);
        // The service has been marked busy just before, so the next download() call for it queues.
        processRequest(downloadHandler);
    }

    return downloadHandler;
}

// Registering a service again replaces its pause. A pause of 0 still means one request at a time,
// just without a delay.
void Net::DownloadManager::registerSequentialService(const ServiceID &serviceID, const qint64 pauseSeconds)
{
    m_sequentialServices.insert(serviceID, pauseSeconds);
}

QList<QNetworkCookie> Net::DownloadManager::allCookies() const
{
    return m_cookieJar->allCookies();
}

void Net::DownloadManager::setAllCookies(const QList<QNetworkCookie> &cookieList)
{
    m_cookieJar->setAllCookies(cookieList);
}

// Compares the scheme together with its colon, so "http" does not match a URL starting with
// "https:", and text without a scheme gives false. Letter case is ignored.
bool Net::DownloadManager::hasSupportedScheme(const QString &url)
{
    const QStringList schemes = supportedSchemes();
    for (const QString &scheme : schemes)
    {
        if (url.startsWith(scheme + u':', Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Rebuilds m_proxy from nothing each time, so no user name or password survives from an earlier
// configuration. Requests read it when they are sent, so a queued job uses the settings in force
// at its turn.
void Net::DownloadManager::applyProxySettings()
{
    const ProxyConfiguration proxyConfig = ProxyConfigurationManager::instance()->proxyConfiguration();

    m_proxy = QNetworkProxy(QNetworkProxy::NoProxy);

    // SOCKS4 cannot carry HTTP downloads: those go direct
    if ((proxyConfig.type == ProxyType::None) || (proxyConfig.type == ProxyType::SOCKS4))
        return;

    // The type is set before the capabilities are read below, because Qt derives the default
    // capabilities from it. With the other types already handled, what is not SOCKS5 is treated as
    // an HTTP proxy.
    m_proxy.setType((proxyConfig.type == ProxyType::SOCKS5) ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy);
    m_proxy.setHostName(proxyConfig.ip);
    m_proxy.setPort(proxyConfig.port);
    if (proxyConfig.authEnabled)
    {
        m_proxy.setUser(proxyConfig.username);
        m_proxy.setPassword(proxyConfig.password);
    }

    // With this capability host names are resolved by the proxy, without it by this machine. The
    // remaining capabilities are kept.
    if (proxyConfig.hostnameLookupEnabled)
        m_proxy.setCapabilities(m_proxy.capabilities() | QNetworkProxy::HostNameLookupCapability);
    else
        m_proxy.setCapabilities(m_proxy.capabilities() & ~QNetworkProxy::HostNameLookupCapability);
}

// Sends a job whose turn has come, either straight from download() or from the queue.
void Net::DownloadManager::processRequest(DownloadHandlerImpl *downloadHandler)
{
    // The network manager is shared, so its proxy is set anew before each request; otherwise a
    // direct download would go through the proxy of the one before it.
    m_networkManager->setProxy(downloadHandler->useProxy() ? m_proxy : QNetworkProxy(QNetworkProxy::NoProxy));

    const DownloadRequest downloadRequest = downloadHandler->downloadRequest();
    QNetworkRequest request {QUrl(downloadRequest.url())};
    request.setRawHeader("User-Agent", (downloadRequest.userAgent().isEmpty()
            ? userAgent() : downloadRequest.userAgent().toUtf8()));
    // The requested URL, less any "user:password@": the server must not get
    // credentials in a header that it may log or pass on.
    request.setRawHeader("Referer", request.url().adjusted(QUrl::RemoveUserInfo).toEncoded());
    // Redirects are followed (and counted and checked) by the handler
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(TRANSFER_TIMEOUT.count()));
    if (downloadRequest.strictSSL())
        request.setAttribute(STRICT_SSL_ATTRIBUTE, true);

    // The network library would also read local files and resources: never on behalf
    // of a caller or a remote server
    QNetworkReply *reply = supportedSchemes().contains(request.url().scheme(), Qt::CaseInsensitive)
            ? m_networkManager->get(request)
            : new RefusedNetworkReply(request, this);

    // Taken from the same URL as in download(), so the service released later is the one that was
    // marked busy.
    const ServiceID id = ServiceID::fromURL(QUrl(downloadHandler->url()));
    // Connected before the handler's own slot, so the manager hears of the end first. It captures
    // the service and not the handler, which may be gone when the pause is over.
    connect(reply, &QNetworkReply::finished, this, [this, id] { handleReplyFinished(id); });

    downloadHandler->assignNetworkReply(reply);
}

// Called for every reply, failed and aborted ones included, so an error does not block the queue.
// Even a pause of 0 goes through the timer: the service is still busy while the handler deals with
// a redirection, so a hop to the same service is queued and not sent alongside.
void Net::DownloadManager::handleReplyFinished(const ServiceID &serviceID)
{
    const qint64 pauseSeconds = m_sequentialServices.value(serviceID, 0);
    QTimer::singleShot(std::chrono::seconds(pauseSeconds), this, [this, serviceID]
    {
        processWaitingJobs(serviceID);
    });
}

// Sends the oldest waiting job and leaves the service busy, so a new download cannot overtake the
// queue. Only an empty queue clears the busy mark. For a service that is not sequential there is
// neither a queue nor a mark, and the call changes nothing.
void Net::DownloadManager::processWaitingJobs(const ServiceID &serviceID)
{
    const auto waitingJobsIter = m_waitingJobs.find(serviceID);
    if ((waitingJobsIter == m_waitingJobs.end()) || waitingJobsIter.value().isEmpty())
    {
        m_busyServices.remove(serviceID);
        return;
    }

    DownloadHandlerImpl *handler = waitingJobsIter.value().dequeue();
    processRequest(handler);
}
