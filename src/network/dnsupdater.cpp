/*
 * Finds out the public address, compares it with the last one seen and asks the chosen provider to
 * update the host name when they differ. A timer drives checkPublicIP(), whose reply leads through
 * ipRequestFinished() to updateDNSService(), and the provider's answer ends in
 * evaluateUpdateReply(). The requests are asynchronous, and m_lastIP links the steps: it is set
 * before the update is sent and cleared when the update has to be repeated, since a null address
 * differs from whatever the next check finds. Halting stops the timer; the state then decides
 * whether changed settings can start it again.
 */
#include "dnsupdater.h"

#include <chrono>

#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include "core/logger.h"
#include "network/downloadhandler.h"
#include "network/downloadmanager.h"
#include "network/downloadrequest.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString USER_AGENT = u"Zendrix/"_s + QStringLiteral(ZENDRIX_VERSION_TEXT).mid(1);
    const QString IP_CHECK_URL = u"http://checkip.dyndns.org/"_s;
    const QString DYNDNS_UPDATE_HOST = u"members.dyndns.org"_s;
    const QString NOIP_UPDATE_HOST = u"dynupdate.no-ip.com"_s;
    const QString BUG_TRACKER_URL = u"https://zendrix.org/issues"_s;

    const std::chrono::milliseconds IP_CHECK_INTERVAL = std::chrono::minutes(30);
    // The same 30 minutes as the check interval, in seconds.
    const qint64 STARTUP_GRACE_SECONDS = 1800;
    const int MIN_CREDENTIAL_LENGTH = 4;
    // Only the code is logged; a long reply is cut.
    const int MAX_LOGGED_REPLY_LENGTH = 64;

    // Shared by all updaters and read whenever a request is built, so a change affects the next
    // request, not one under way.
    QString g_ipCheckUrlOverride;
    QUrl g_updateServiceBaseOverride;
}

Net::DNSUpdater::DNSUpdater(QObject *parent)
    : QObject(parent)
    , m_ipCheckTimer {new QTimer(this)}
{
    const Preferences *pref = Preferences::instance();
    m_lastIPCheckTime = pref->dnsLastUpdateTime();
    // The stored address carries over to this run, so a restart with an unchanged address sends no
    // update.
    m_lastIP = QHostAddress(pref->dnsLastIP());

    m_ipCheckTimer->setObjectName(u"ipCheckTimer"_s);
    m_ipCheckTimer->setInterval(IP_CHECK_INTERVAL);
    connect(m_ipCheckTimer, &QTimer::timeout, this, &DNSUpdater::checkPublicIP);

    // The state is still OK here, so this call can only load the settings or reject them. Starting
    // the timer and the first check is left to the lines below; after a rejection, a later
    // updateCredentials() does both.
    updateCredentials();
    if (m_state == State::InvalidCredentials)
        return;

    m_ipCheckTimer->start();

    // A restart soon after the last request waits for the timer instead of
    // asking the services again; a time in the future counts as recent too.
    if (m_lastIPCheckTime.isValid()
            && (m_lastIPCheckTime.secsTo(QDateTime::currentDateTime()) <= STARTUP_GRACE_SECONDS))
    {
        return;
    }

    checkPublicIP();
}

Net::DNSUpdater::~DNSUpdater()
{
    Preferences *pref = Preferences::instance();
    pref->setDNSLastUpdateTime(m_lastIPCheckTime);
    // A cleared address is saved as an empty text, so an update still owed is sent by the next
    // run.
    pref->setDNSLastIP(m_lastIP.isNull() ? QString() : m_lastIP.toString());
}

void Net::DNSUpdater::overrideForTesting(const QString &ipCheckUrl, const QUrl &updateServiceBase)
{
    g_ipCheckUrlOverride = ipCheckUrl;
    g_updateServiceBaseOverride = updateServiceBase;
}

void Net::DNSUpdater::checkPublicIP()
{
    const QString url = g_ipCheckUrlOverride.isEmpty() ? IP_CHECK_URL : g_ipCheckUrlOverride;
    DownloadHandler *handler = DownloadManager::instance()->download(
            DownloadRequest(url).setUserAgent(USER_AGENT), Preferences::instance()->useProxyForMisc());
    connect(handler, &DownloadHandler::finished, this, &DNSUpdater::ipRequestFinished);

    // Taken when the request is sent, not when it succeeds, so a failed check also counts as
    // recent at the next start.
    m_lastIPCheckTime = QDateTime::currentDateTime();
}

void Net::DNSUpdater::ipRequestFinished(const DownloadResult &result)
{
    if (result.status != DownloadStatus::Success)
    {
        qWarning() << "IP request failed:" << result.errorString;
        // m_lastIP is left alone, and the running timer brings the next attempt.
        return;
    }

    // Captures what stands between the label and the closing body tag, up to the first "<".
    // Whether that is an address is decided by QHostAddress below.
    static const QRegularExpression ipRegex {u"Current IP Address:\\s+([^<]+)</body>"_s};
    const QRegularExpressionMatch ipMatch = ipRegex.match(QString::fromUtf8(result.data));
    if (!ipMatch.hasMatch())
    {
        qWarning() << Q_FUNC_INFO << "Regular expression failed to capture the IP address";
        return;
    }

    const QHostAddress newIP {ipMatch.captured(1).trimmed()};
    if (newIP.isNull())
    {
        qWarning() << Q_FUNC_INFO << "Failed to construct a QHostAddress from the IP string";
        return;
    }

    // newIP is not null at this point, so a cleared m_lastIP never matches and the update goes
    // out.
    if (newIP == m_lastIP)
        return;

    // Stored before the provider has confirmed it, which spares a second update while the first is
    // under way. Each failure path that wants a retry therefore has to clear it again.
    m_lastIP = newIP;
    updateDNSService();
}

void Net::DNSUpdater::updateDNSService()
{
    m_lastIPCheckTime = QDateTime::currentDateTime();

    const QString url = buildUpdateUrl();
    if (url.isEmpty())
    {
        // No provider to tell: forget the address, so that choosing one later
        // updates at the next check.
        m_lastIP.clear();
        return;
    }

    DownloadHandler *handler = DownloadManager::instance()->download(
            DownloadRequest(url).setUserAgent(USER_AGENT), Preferences::instance()->useProxyForMisc());
    connect(handler, &DownloadHandler::finished, this, &DNSUpdater::ipUpdateFinished);
}

QString Net::DNSUpdater::buildUpdateUrl() const
{
    QString host;
    switch (m_service)
    {
    case DNS::Service::DynDNS:
        host = DYNDNS_UPDATE_HOST;
        break;
    case DNS::Service::NoIP:
        host = NOIP_UPDATE_HOST;
        break;
    default:
        qWarning() << "Unrecognized Dynamic DNS service!";
        // The empty text tells updateDNSService() that there is nobody to send to.
        return {};
    }

    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(host);
    if (g_updateServiceBaseOverride.isValid())
    {
        // Only host and port are replaced; the scheme stays https. A base without a port gives -1,
        // which setPort() takes as the default port.
        url.setHost(g_updateServiceBaseOverride.host());
        url.setPort(g_updateServiceBaseOverride.port());
    }
    // Credentials only ever travel in this HTTPS request; the network layer
    // answers the provider's authentication challenge from them.
    url.setUserName(m_username, QUrl::DecodedMode);
    url.setPassword(m_password, QUrl::DecodedMode);
    url.setPath(u"/nic/update"_s);

    // No "myip": the provider takes the address this request comes from, so a
    // forged answer of the plain-HTTP check cannot publish a wrong address.
    QUrlQuery query;
    query.addQueryItem(u"hostname"_s, m_domain);
    url.setQuery(query);

    return url.toString();
}

void Net::DNSUpdater::ipUpdateFinished(const DownloadResult &result)
{
    if (result.status != DownloadStatus::Success)
    {
        qWarning() << "IP update failed:" << result.errorString;
        // The provider may not know the address yet: the next check retries.
        m_lastIP.clear();
        return;
    }

    evaluateUpdateReply(QString::fromUtf8(result.data));
}

void Net::DNSUpdater::evaluateUpdateReply(const QString &reply)
{
    // The first word: providers may add the address or a line break after it.
    static const QRegularExpression whitespace {u"\\s"_s};
    const QString trimmedReply = reply.trimmed();
    // Without whitespace indexOf() gives -1, and left() then returns the whole reply. "good"
    // followed by an address gives "good"; an empty reply gives an empty code, which ends up as
    // unexpected below.
    const QString code = trimmedReply.left(trimmedReply.indexOf(whitespace));

    if ((code == u"good") || (code == u"nochg"))
    {
        LogMsg(tr("Your dynamic DNS was successfully updated."), Log::Info);
        return;
    }

    if ((code == u"911") || (code == u"dnserr"))
    {
        LogMsg(tr("Dynamic DNS error: The service is temporarily unavailable, it will be retried in 30 minutes."), Log::Critical);
        // The timer keeps running, so the next check sees a changed address and sends the update
        // again.
        m_lastIP.clear();
        return;
    }

    if (code == u"nohost")
    {
        LogMsg(tr("Dynamic DNS error: hostname supplied does not exist under specified account."), Log::Critical);
        // A rejected account or host name can be put right in the settings, so this state lets
        // updateCredentials() resume.
        halt(State::InvalidCredentials);
        return;
    }

    if (code == u"badauth")
    {
        LogMsg(tr("Dynamic DNS error: Invalid username/password."), Log::Critical);
        halt(State::InvalidCredentials);
        return;
    }

    if (code == u"badagent")
    {
        LogMsg(tr("Dynamic DNS error: Zendrix was blacklisted by the service, please submit a bug report at %1.")
                .arg(BUG_TRACKER_URL), Log::Critical);
        // New settings cannot cure this: updateCredentials() returns at once in the Fatal state,
        // and nothing here leads out of it, so the updater stays halted for as long as it lives.
        halt(State::Fatal);
        return;
    }

    if (code == u"!donator")
    {
        LogMsg(tr("Dynamic DNS error: %1 was returned by the service, please submit a bug report at %2.")
                .arg(u"!donator"_s, BUG_TRACKER_URL), Log::Critical);
        halt(State::Fatal);
        return;
    }

    if (code == u"abuse")
    {
        LogMsg(tr("Dynamic DNS error: Your username was blocked due to abuse."), Log::Critical);
        halt(State::Fatal);
        return;
    }

    LogMsg(tr("Dynamic DNS error: unexpected reply from the service: %1").arg(code.left(MAX_LOGGED_REPLY_LENGTH)), Log::Critical);
    halt(m_state);
}

void Net::DNSUpdater::halt(const State state)
{
    m_ipCheckTimer->stop();
    // After a resume the first successful check then sends an update, even if the address is still
    // the same.
    m_lastIP.clear();
    m_state = state;
}

// Compares the settings with the copies held here and takes over what differs. A value is stored
// before it is checked, so calling this again with the same bad value does not log it twice. A
// rejection returns early; settings further down stay unread, still differ at the next call and
// are loaded then. While the state is OK, new values are only stored, and the next update uses
// them.
void Net::DNSUpdater::updateCredentials()
{
    if (m_state == State::Fatal)
        return;

    const Preferences *pref = Preferences::instance();
    bool changed = false;

    if (const DNS::Service service = pref->dynDNSService(); service != m_service)
    {
        m_service = service;
        changed = true;
    }

    if (const QString domain = pref->dynDNSDomainName(); domain != m_domain)
    {
        m_domain = domain;
        // Needs at least one label and a dot before a final part of two or more letters. Labels
        // have 1 to 63 letters, digits or hyphens and start with a letter: "home.example.org"
        // passes, "1home.example.org" and "localhost" do not.
        static const QRegularExpression domainRegex {u"^(?:(?!\\d|-)[a-zA-Z0-9\\-]{1,63}\\.)+[a-zA-Z]{2,}$"_s};
        if (!domainRegex.match(m_domain).hasMatch())
        {
            LogMsg(tr("Dynamic DNS error: supplied domain name is invalid."), Log::Critical);
            halt(State::InvalidCredentials);
            return;
        }
        changed = true;
    }

    if (const QString username = pref->dynDNSUsername(); username != m_username)
    {
        m_username = username;
        changed = true;
        if (m_username.length() < MIN_CREDENTIAL_LENGTH)
        {
            LogMsg(tr("Dynamic DNS error: supplied username is too short."), Log::Critical);
            halt(State::InvalidCredentials);
            return;
        }
    }

    if (const QString password = pref->dynDNSPassword(); password != m_password)
    {
        m_password = password;
        changed = true;
        if (m_password.length() < MIN_CREDENTIAL_LENGTH)
        {
            LogMsg(tr("Dynamic DNS error: supplied password is too short."), Log::Critical);
            halt(State::InvalidCredentials);
            return;
        }
    }

    // Reached only if no check above returned. The change is required because otherwise a call
    // with unchanged settings would restart the requests the provider has just rejected.
    if ((m_state == State::InvalidCredentials) && changed)
    {
        m_state = State::OK;
        m_ipCheckTimer->start();
        // Asks at once, as the restarted timer would first fire after a full interval.
        checkPublicIP();
    }
}
