#include "preferences.h"

#include <QLocale>
#include <QNetworkCookie>

#include "settingsstorage.h"

using namespace Qt::Literals::StringLiterals;

Preferences *Preferences::m_instance = nullptr;

void Preferences::initInstance()
{
    if (!m_instance)
        m_instance = new Preferences;
}

void Preferences::freeInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

Preferences *Preferences::instance()
{
    return m_instance;
}

template <typename T>
T Preferences::value(const QString &key, const T &defaultValue) const
{
    return SettingsStorage::instance()->loadValue<T>(key, defaultValue);
}

template <typename T>
void Preferences::setValue(const QString &key, const T &value)
{
    SettingsStorage::instance()->storeValue<T>(key, value);
}

void Preferences::apply()
{
    if (SettingsStorage::instance()->save())
        emit changed();
}

QString Preferences::locale() const
{
    const QString locale = value<QString>(u"Preferences/General/Locale"_s);
    return locale.isEmpty() ? QLocale::system().name() : locale;
}

void Preferences::setLocale(const QString &locale)
{
    if (locale == this->locale())
        return;

    setValue(u"Preferences/General/Locale"_s, locale);
}

QString Preferences::webUIAddress() const
{
    return value<QString>(u"Preferences/WebUI/Address"_s, u"*"_s).trimmed();
}

void Preferences::setWebUIAddress(const QString &addr)
{
    if (addr == webUIAddress())
        return;

    setValue(u"Preferences/WebUI/Address"_s, addr.trimmed());
}

quint16 Preferences::webUIPort() const
{
    return value<quint16>(u"Preferences/WebUI/Port"_s, 8080);
}

void Preferences::setWebUIPort(const quint16 port)
{
    if (port == webUIPort())
        return;

    setValue<int>(u"Preferences/WebUI/Port"_s, port);
}

std::chrono::seconds Preferences::webUIBanDuration() const
{
    return std::chrono::seconds(value<int>(u"Preferences/WebUI/BanDuration"_s, 3600));
}

void Preferences::setWebUIBanDuration(const std::chrono::seconds duration)
{
    if (duration == webUIBanDuration())
        return;

    setValue<int>(u"Preferences/WebUI/BanDuration"_s, static_cast<int>(duration.count()));
}

QList<Utils::Net::Subnet> Preferences::webUIAuthSubnetWhitelist() const
{
    const auto subnets = value<QStringList>(u"Preferences/WebUI/AuthSubnetWhitelist"_s);

    QList<Utils::Net::Subnet> result;
    result.reserve(subnets.size());
    for (const QString &rawSubnet : subnets)
    {
        if (const std::optional<Utils::Net::Subnet> subnet = Utils::Net::parseSubnet(rawSubnet.trimmed()))
            result.append(subnet.value());
    }
    return result;
}

void Preferences::setWebUIAuthSubnetWhitelist(QStringList subnets)
{
    subnets.removeIf([](const QString &subnet)
    {
        return !Utils::Net::parseSubnet(subnet.trimmed()).has_value();
    });
    setValue(u"Preferences/WebUI/AuthSubnetWhitelist"_s, subnets);
}

QList<QNetworkCookie> Preferences::networkCookies() const
{
    const auto rawCookies = value<QStringList>(u"Network/Cookies"_s);

    QList<QNetworkCookie> cookies;
    cookies.reserve(rawCookies.size());
    for (const QString &rawCookie : rawCookies)
        cookies.append(QNetworkCookie::parseCookies(rawCookie.toLatin1()));
    return cookies;
}

void Preferences::setNetworkCookies(const QList<QNetworkCookie> &cookies)
{
    QStringList rawCookies;
    rawCookies.reserve(cookies.size());
    for (const QNetworkCookie &cookie : cookies)
        rawCookies.append(QString::fromLatin1(cookie.toRawForm(QNetworkCookie::Full)));
    setValue(u"Network/Cookies"_s, rawCookies);
}

bool Preferences::deleteTorrentFilesAsDefault() const
{
    return value<bool>(u"Preferences/General/DeleteTorrentsFilesAsDefault"_s, false);
}

void Preferences::setDeleteTorrentFilesAsDefault(const bool newValue)
{
    if (newValue == deleteTorrentFilesAsDefault())
        return;

    setValue(u"Preferences/General/DeleteTorrentsFilesAsDefault"_s, newValue);
}

bool Preferences::isStatusbarExternalIPDisplayed() const
{
    return value<bool>(u"Preferences/General/StatusbarExternalIPDisplayed"_s, false);
}

void Preferences::setStatusbarExternalIPDisplayed(const bool newValue)
{
    if (newValue == isStatusbarExternalIPDisplayed())
        return;

    setValue(u"Preferences/General/StatusbarExternalIPDisplayed"_s, newValue);
}

bool Preferences::iconsInMenusEnabled() const
{
    return value<bool>(u"Preferences/Advanced/EnableIconsInMenus"_s, true);
}

bool Preferences::recheckTorrentsOnCompletion() const
{
    return value<bool>(u"Preferences/Advanced/RecheckOnCompletion"_s, false);
}

void Preferences::setRecheckTorrentsOnCompletion(const bool newValue)
{
    if (newValue == recheckTorrentsOnCompletion())
        return;

    setValue(u"Preferences/Advanced/RecheckOnCompletion"_s, newValue);
}

bool Preferences::isTrackerPortForwardingEnabled() const
{
    return value<bool>(u"Preferences/Advanced/trackerPortForwarding"_s, false);
}

void Preferences::setTrackerPortForwardingEnabled(const bool newValue)
{
    if (newValue == isTrackerPortForwardingEnabled())
        return;

    setValue(u"Preferences/Advanced/trackerPortForwarding"_s, newValue);
}

int Preferences::trackerPort() const
{
    return value<int>(u"Preferences/Advanced/trackerPort"_s, 9000);
}

void Preferences::setTrackerPort(const int newValue)
{
    if (newValue == trackerPort())
        return;

    setValue(u"Preferences/Advanced/trackerPort"_s, newValue);
}

bool Preferences::isMarkOfTheWebEnabled() const
{
    return value<bool>(u"Preferences/Advanced/markOfTheWeb"_s, true);
}

void Preferences::setMarkOfTheWebEnabled(const bool newValue)
{
    if (newValue == isMarkOfTheWebEnabled())
        return;

    setValue(u"Preferences/Advanced/markOfTheWeb"_s, newValue);
}

bool Preferences::ignoreSSLErrors() const
{
    return value<bool>(u"Preferences/Advanced/IgnoreSSLErrors"_s, false);
}

void Preferences::setIgnoreSSLErrors(const bool newValue)
{
    if (newValue == ignoreSSLErrors())
        return;

    setValue(u"Preferences/Advanced/IgnoreSSLErrors"_s, newValue);
}

bool Preferences::confirmTorrentDeletion() const
{
    return value<bool>(u"Preferences/Advanced/confirmTorrentDeletion"_s, true);
}

void Preferences::setConfirmTorrentDeletion(const bool newValue)
{
    if (newValue == confirmTorrentDeletion())
        return;

    setValue(u"Preferences/Advanced/confirmTorrentDeletion"_s, newValue);
}

bool Preferences::confirmTorrentRecheck() const
{
    return value<bool>(u"Preferences/Advanced/confirmTorrentRecheck"_s, true);
}

void Preferences::setConfirmTorrentRecheck(const bool newValue)
{
    if (newValue == confirmTorrentRecheck())
        return;

    setValue(u"Preferences/Advanced/confirmTorrentRecheck"_s, newValue);
}

bool Preferences::resolvePeerCountries() const
{
    return value<bool>(u"Preferences/Connection/ResolvePeerCountries"_s, true);
}

void Preferences::setResolvePeerCountries(const bool newValue)
{
    if (newValue == resolvePeerCountries())
        return;

    setValue(u"Preferences/Connection/ResolvePeerCountries"_s, newValue);
}

bool Preferences::shutdownWhenDownloadsComplete() const
{
    return value<bool>(u"Preferences/Downloads/AutoShutDownOnCompletion"_s, false);
}

void Preferences::setShutdownWhenDownloadsComplete(const bool newValue)
{
    if (newValue == shutdownWhenDownloadsComplete())
        return;

    setValue(u"Preferences/Downloads/AutoShutDownOnCompletion"_s, newValue);
}

bool Preferences::suspendWhenDownloadsComplete() const
{
    return value<bool>(u"Preferences/Downloads/AutoSuspendOnCompletion"_s, false);
}

void Preferences::setSuspendWhenDownloadsComplete(const bool newValue)
{
    if (newValue == suspendWhenDownloadsComplete())
        return;

    setValue(u"Preferences/Downloads/AutoSuspendOnCompletion"_s, newValue);
}

bool Preferences::hibernateWhenDownloadsComplete() const
{
    return value<bool>(u"Preferences/Downloads/AutoHibernateOnCompletion"_s, false);
}

void Preferences::setHibernateWhenDownloadsComplete(const bool newValue)
{
    if (newValue == hibernateWhenDownloadsComplete())
        return;

    setValue(u"Preferences/Downloads/AutoHibernateOnCompletion"_s, newValue);
}

bool Preferences::shutdownAppWhenDownloadsComplete() const
{
    return value<bool>(u"Preferences/Downloads/AutoShutDownzDXOnCompletion"_s, false);
}

bool Preferences::isDynDNSEnabled() const
{
    return value<bool>(u"Preferences/DynDNS/Enabled"_s, false);
}

void Preferences::setDynDNSEnabled(const bool newValue)
{
    if (newValue == isDynDNSEnabled())
        return;

    setValue(u"Preferences/DynDNS/Enabled"_s, newValue);
}

DNS::Service Preferences::dynDNSService() const
{
    return value<DNS::Service>(u"Preferences/DynDNS/Service"_s, DNS::Service::DynDNS);
}

void Preferences::setDynDNSService(const DNS::Service newValue)
{
    if (newValue == dynDNSService())
        return;

    setValue(u"Preferences/DynDNS/Service"_s, newValue);
}

QString Preferences::dynDNSDomainName() const
{
    return value<QString>(u"Preferences/DynDNS/DomainName"_s, u"changeme.dyndns.org"_s);
}

void Preferences::setDynDNSDomainName(const QString &newValue)
{
    if (newValue == dynDNSDomainName())
        return;

    setValue(u"Preferences/DynDNS/DomainName"_s, newValue);
}

QString Preferences::dynDNSUsername() const
{
    return value<QString>(u"Preferences/DynDNS/Username"_s);
}

void Preferences::setDynDNSUsername(const QString &newValue)
{
    if (newValue == dynDNSUsername())
        return;

    setValue(u"Preferences/DynDNS/Username"_s, newValue);
}

QString Preferences::dynDNSPassword() const
{
    return value<QString>(u"Preferences/DynDNS/Password"_s);
}

void Preferences::setDynDNSPassword(const QString &newValue)
{
    if (newValue == dynDNSPassword())
        return;

    setValue(u"Preferences/DynDNS/Password"_s, newValue);
}

bool Preferences::isMailNotificationEnabled() const
{
    return value<bool>(u"Preferences/MailNotification/enabled"_s, false);
}

void Preferences::setMailNotificationEnabled(const bool newValue)
{
    if (newValue == isMailNotificationEnabled())
        return;

    setValue(u"Preferences/MailNotification/enabled"_s, newValue);
}

QString Preferences::mailNotificationSender() const
{
    return value<QString>(u"Preferences/MailNotification/sender"_s, u"zendrix_notification@example.com"_s);
}

void Preferences::setMailNotificationSender(const QString &newValue)
{
    if (newValue == mailNotificationSender())
        return;

    setValue(u"Preferences/MailNotification/sender"_s, newValue);
}

QString Preferences::mailNotificationEmail() const
{
    return value<QString>(u"Preferences/MailNotification/email"_s);
}

void Preferences::setMailNotificationEmail(const QString &newValue)
{
    if (newValue == mailNotificationEmail())
        return;

    setValue(u"Preferences/MailNotification/email"_s, newValue);
}

QString Preferences::mailNotificationSMTPServer() const
{
    return value<QString>(u"Preferences/MailNotification/smtp_server"_s, u"smtp.changeme.com"_s);
}

void Preferences::setMailNotificationSMTPServer(const QString &newValue)
{
    if (newValue == mailNotificationSMTPServer())
        return;

    setValue(u"Preferences/MailNotification/smtp_server"_s, newValue);
}

bool Preferences::mailNotificationSMTPSSL() const
{
    return value<bool>(u"Preferences/MailNotification/req_ssl"_s, false);
}

void Preferences::setMailNotificationSMTPSSL(const bool newValue)
{
    if (newValue == mailNotificationSMTPSSL())
        return;

    setValue(u"Preferences/MailNotification/req_ssl"_s, newValue);
}

bool Preferences::mailNotificationSMTPAuth() const
{
    return value<bool>(u"Preferences/MailNotification/req_auth"_s, false);
}

void Preferences::setMailNotificationSMTPAuth(const bool newValue)
{
    if (newValue == mailNotificationSMTPAuth())
        return;

    setValue(u"Preferences/MailNotification/req_auth"_s, newValue);
}

QString Preferences::mailNotificationSMTPUsername() const
{
    return value<QString>(u"Preferences/MailNotification/username"_s);
}

void Preferences::setMailNotificationSMTPUsername(const QString &newValue)
{
    if (newValue == mailNotificationSMTPUsername())
        return;

    setValue(u"Preferences/MailNotification/username"_s, newValue);
}

QString Preferences::mailNotificationSMTPPassword() const
{
    return value<QString>(u"Preferences/MailNotification/password"_s);
}

void Preferences::setMailNotificationSMTPPassword(const QString &newValue)
{
    if (newValue == mailNotificationSMTPPassword())
        return;

    setValue(u"Preferences/MailNotification/password"_s, newValue);
}

QTime Preferences::schedulerStartTime() const
{
    return value<QTime>(u"Preferences/Scheduler/start_time"_s, QTime(8, 0));
}

void Preferences::setSchedulerStartTime(const QTime &newValue)
{
    if (newValue == schedulerStartTime())
        return;

    setValue(u"Preferences/Scheduler/start_time"_s, newValue);
}

QTime Preferences::schedulerEndTime() const
{
    return value<QTime>(u"Preferences/Scheduler/end_time"_s, QTime(20, 0));
}

void Preferences::setSchedulerEndTime(const QTime &newValue)
{
    if (newValue == schedulerEndTime())
        return;

    setValue(u"Preferences/Scheduler/end_time"_s, newValue);
}

Scheduler::Days Preferences::schedulerDays() const
{
    return value<Scheduler::Days>(u"Preferences/Scheduler/days"_s, Scheduler::Days::EveryDay);
}

void Preferences::setSchedulerDays(const Scheduler::Days newValue)
{
    if (newValue == schedulerDays())
        return;

    setValue(u"Preferences/Scheduler/days"_s, newValue);
}

Path Preferences::pythonExecutablePath() const
{
    return value<Path>(u"Preferences/Search/pythonExecutablePath"_s);
}

void Preferences::setPythonExecutablePath(const Path &newValue)
{
    if (newValue == pythonExecutablePath())
        return;

    setValue(u"Preferences/Search/pythonExecutablePath"_s, newValue);
}

QStringList Preferences::disabledSearchEngines() const
{
    return value<QStringList>(u"SearchEngines/disabledEngines"_s);
}

void Preferences::setDisabledSearchEngines(const QStringList &newValue)
{
    if (newValue == disabledSearchEngines())
        return;

    setValue(u"SearchEngines/disabledEngines"_s, newValue);
}

bool Preferences::isWebUIEnabled() const
{
    return value<bool>(u"Preferences/WebUI/Enabled"_s, true);
}

bool Preferences::useUPnPForWebUIPort() const
{
    return value<bool>(u"Preferences/WebUI/UseUPnP"_s, false);
}

void Preferences::setUPnPForWebUIPort(const bool newValue)
{
    if (newValue == useUPnPForWebUIPort())
        return;

    setValue(u"Preferences/WebUI/UseUPnP"_s, newValue);
}

QString Preferences::webUIUsername() const
{
    return value<QString>(u"Preferences/WebUI/Username"_s, u"admin"_s);
}

void Preferences::setWebUIUsername(const QString &newValue)
{
    if (newValue == webUIUsername())
        return;

    setValue(u"Preferences/WebUI/Username"_s, newValue);
}

QByteArray Preferences::webUIPasswordHash() const
{
    return value<QByteArray>(u"Preferences/WebUI/Password_PBKDF2"_s);
}

void Preferences::setWebUIPasswordHash(const QByteArray &newValue)
{
    if (newValue == webUIPasswordHash())
        return;

    setValue(u"Preferences/WebUI/Password_PBKDF2"_s, newValue);
}

bool Preferences::isWebUILocalAuthEnabled() const
{
    return value<bool>(u"Preferences/WebUI/LocalHostAuth"_s, true);
}

void Preferences::setWebUILocalAuthEnabled(const bool newValue)
{
    if (newValue == isWebUILocalAuthEnabled())
        return;

    setValue(u"Preferences/WebUI/LocalHostAuth"_s, newValue);
}

bool Preferences::isWebUIAuthSubnetWhitelistEnabled() const
{
    return value<bool>(u"Preferences/WebUI/AuthSubnetWhitelistEnabled"_s, false);
}

void Preferences::setWebUIAuthSubnetWhitelistEnabled(const bool newValue)
{
    if (newValue == isWebUIAuthSubnetWhitelistEnabled())
        return;

    setValue(u"Preferences/WebUI/AuthSubnetWhitelistEnabled"_s, newValue);
}

int Preferences::webUIMaxAuthFailCount() const
{
    return value<int>(u"Preferences/WebUI/MaxAuthenticationFailCount"_s, 5);
}

void Preferences::setWebUIMaxAuthFailCount(const int newValue)
{
    if (newValue == webUIMaxAuthFailCount())
        return;

    setValue(u"Preferences/WebUI/MaxAuthenticationFailCount"_s, newValue);
}

int Preferences::webUISessionTimeout() const
{
    return value<int>(u"Preferences/WebUI/SessionTimeout"_s, 3600);
}

void Preferences::setWebUISessionTimeout(const int newValue)
{
    if (newValue == webUISessionTimeout())
        return;

    setValue(u"Preferences/WebUI/SessionTimeout"_s, newValue);
}

qint64 Preferences::webUIMaxBufferedRequestBytes() const
{
    return value<qint64>(u"Preferences/WebUI/MaxBufferedRequestBytes"_s, (512 * 1024 * 1024));
}

void Preferences::setWebUIMaxBufferedRequestBytes(const qint64 bytes)
{
    if (bytes == webUIMaxBufferedRequestBytes())
        return;

    setValue(u"Preferences/WebUI/MaxBufferedRequestBytes"_s, bytes);
}

bool Preferences::isWebUIClickjackingProtectionEnabled() const
{
    return value<bool>(u"Preferences/WebUI/ClickjackingProtection"_s, true);
}

void Preferences::setWebUIClickjackingProtectionEnabled(const bool newValue)
{
    if (newValue == isWebUIClickjackingProtectionEnabled())
        return;

    setValue(u"Preferences/WebUI/ClickjackingProtection"_s, newValue);
}

bool Preferences::isWebUICSRFProtectionEnabled() const
{
    return value<bool>(u"Preferences/WebUI/CSRFProtection"_s, true);
}

void Preferences::setWebUICSRFProtectionEnabled(const bool newValue)
{
    if (newValue == isWebUICSRFProtectionEnabled())
        return;

    setValue(u"Preferences/WebUI/CSRFProtection"_s, newValue);
}

bool Preferences::isWebUISecureCookieEnabled() const
{
    return value<bool>(u"Preferences/WebUI/SecureCookie"_s, true);
}

void Preferences::setWebUISecureCookieEnabled(const bool newValue)
{
    if (newValue == isWebUISecureCookieEnabled())
        return;

    setValue(u"Preferences/WebUI/SecureCookie"_s, newValue);
}

bool Preferences::isWebUIHostHeaderValidationEnabled() const
{
    return value<bool>(u"Preferences/WebUI/HostHeaderValidation"_s, true);
}

void Preferences::setWebUIHostHeaderValidationEnabled(const bool newValue)
{
    if (newValue == isWebUIHostHeaderValidationEnabled())
        return;

    setValue(u"Preferences/WebUI/HostHeaderValidation"_s, newValue);
}

QString Preferences::webUIServerDomains() const
{
    return value<QString>(u"Preferences/WebUI/ServerDomains"_s, u"*"_s);
}

void Preferences::setWebUIServerDomains(const QString &newValue)
{
    if (newValue == webUIServerDomains())
        return;

    setValue(u"Preferences/WebUI/ServerDomains"_s, newValue);
}

bool Preferences::isWebUICustomHTTPHeadersEnabled() const
{
    return value<bool>(u"Preferences/WebUI/CustomHTTPHeadersEnabled"_s, false);
}

void Preferences::setWebUICustomHTTPHeadersEnabled(const bool newValue)
{
    if (newValue == isWebUICustomHTTPHeadersEnabled())
        return;

    setValue(u"Preferences/WebUI/CustomHTTPHeadersEnabled"_s, newValue);
}

QString Preferences::webUICustomHTTPHeaders() const
{
    return value<QString>(u"Preferences/WebUI/CustomHTTPHeaders"_s);
}

void Preferences::setWebUICustomHTTPHeaders(const QString &newValue)
{
    if (newValue == webUICustomHTTPHeaders())
        return;

    setValue(u"Preferences/WebUI/CustomHTTPHeaders"_s, newValue);
}

bool Preferences::isWebUIReverseProxySupportEnabled() const
{
    return value<bool>(u"Preferences/WebUI/ReverseProxySupportEnabled"_s, false);
}

void Preferences::setWebUIReverseProxySupportEnabled(const bool newValue)
{
    if (newValue == isWebUIReverseProxySupportEnabled())
        return;

    setValue(u"Preferences/WebUI/ReverseProxySupportEnabled"_s, newValue);
}

QString Preferences::webUITrustedReverseProxiesList() const
{
    return value<QString>(u"Preferences/WebUI/TrustedReverseProxiesList"_s);
}

void Preferences::setWebUITrustedReverseProxiesList(const QString &newValue)
{
    if (newValue == webUITrustedReverseProxiesList())
        return;

    setValue(u"Preferences/WebUI/TrustedReverseProxiesList"_s, newValue);
}

bool Preferences::isAltWebUIEnabled() const
{
    return value<bool>(u"Preferences/WebUI/AlternativeUIEnabled"_s, false);
}

void Preferences::setAltWebUIEnabled(const bool newValue)
{
    if (newValue == isAltWebUIEnabled())
        return;

    setValue(u"Preferences/WebUI/AlternativeUIEnabled"_s, newValue);
}

Path Preferences::webUIRootFolder() const
{
    return value<Path>(u"Preferences/WebUI/RootFolder"_s);
}

void Preferences::setWebUIRootFolder(const Path &newValue)
{
    if (newValue == webUIRootFolder())
        return;

    setValue(u"Preferences/WebUI/RootFolder"_s, newValue);
}

bool Preferences::isWebUIHTTPSEnabled() const
{
    return value<bool>(u"Preferences/WebUI/HTTPS/Enabled"_s, false);
}

void Preferences::setWebUIHTTPSEnabled(const bool newValue)
{
    if (newValue == isWebUIHTTPSEnabled())
        return;

    setValue(u"Preferences/WebUI/HTTPS/Enabled"_s, newValue);
}

Path Preferences::webUIHTTPSCertificatePath() const
{
    return value<Path>(u"Preferences/WebUI/HTTPS/CertificatePath"_s);
}

void Preferences::setWebUIHTTPSCertificatePath(const Path &newValue)
{
    if (newValue == webUIHTTPSCertificatePath())
        return;

    setValue(u"Preferences/WebUI/HTTPS/CertificatePath"_s, newValue);
}

Path Preferences::webUIHTTPSKeyPath() const
{
    return value<Path>(u"Preferences/WebUI/HTTPS/KeyPath"_s);
}

void Preferences::setWebUIHTTPSKeyPath(const Path &newValue)
{
    if (newValue == webUIHTTPSKeyPath())
        return;

    setValue(u"Preferences/WebUI/HTTPS/KeyPath"_s, newValue);
}

QString Preferences::webAPISessionCookieName() const
{
    return value<QString>(u"WebAPI/SessionCookieName"_s);
}

bool Preferences::isAutoRunOnTorrentAddedEnabled() const
{
    return value<bool>(u"AutoRun/OnTorrentAdded/Enabled"_s, false);
}

void Preferences::setAutoRunOnTorrentAddedEnabled(const bool newValue)
{
    if (newValue == isAutoRunOnTorrentAddedEnabled())
        return;

    setValue(u"AutoRun/OnTorrentAdded/Enabled"_s, newValue);
}

QString Preferences::autoRunOnTorrentAddedProgram() const
{
    return value<QString>(u"AutoRun/OnTorrentAdded/Program"_s);
}

void Preferences::setAutoRunOnTorrentAddedProgram(const QString &newValue)
{
    if (newValue == autoRunOnTorrentAddedProgram())
        return;

    setValue(u"AutoRun/OnTorrentAdded/Program"_s, newValue);
}

bool Preferences::isAutoRunOnTorrentFinishedEnabled() const
{
    return value<bool>(u"AutoRun/enabled"_s, false);
}

void Preferences::setAutoRunOnTorrentFinishedEnabled(const bool newValue)
{
    if (newValue == isAutoRunOnTorrentFinishedEnabled())
        return;

    setValue(u"AutoRun/enabled"_s, newValue);
}

QString Preferences::autoRunOnTorrentFinishedProgram() const
{
    return value<QString>(u"AutoRun/program"_s);
}

void Preferences::setAutoRunOnTorrentFinishedProgram(const QString &newValue)
{
    if (newValue == autoRunOnTorrentFinishedProgram())
        return;

    setValue(u"AutoRun/program"_s, newValue);
}

QString Preferences::dnsLastIP() const
{
    return value<QString>(u"DNSUpdater/lastIP"_s);
}

void Preferences::setDNSLastIP(const QString &newValue)
{
    if (newValue == dnsLastIP())
        return;

    setValue(u"DNSUpdater/lastIP"_s, newValue);
}

QDateTime Preferences::dnsLastUpdateTime() const
{
    return value<QDateTime>(u"DNSUpdater/lastUpdateTime"_s);
}

void Preferences::setDNSLastUpdateTime(const QDateTime &newValue)
{
    if (newValue == dnsLastUpdateTime())
        return;

    setValue(u"DNSUpdater/lastUpdateTime"_s, newValue);
}

bool Preferences::statusFilterState() const
{
    return value<bool>(u"TransferListFilters/statusFilterState"_s, true);
}

void Preferences::setStatusFilterState(const bool newValue)
{
    if (newValue == statusFilterState())
        return;

    setValue(u"TransferListFilters/statusFilterState"_s, newValue);
}

bool Preferences::categoryFilterState() const
{
    return value<bool>(u"TransferListFilters/CategoryFilterState"_s, true);
}

void Preferences::setCategoryFilterState(const bool newValue)
{
    if (newValue == categoryFilterState())
        return;

    setValue(u"TransferListFilters/CategoryFilterState"_s, newValue);
}

bool Preferences::tagFilterState() const
{
    return value<bool>(u"TransferListFilters/TagFilterState"_s, true);
}

void Preferences::setTagFilterState(const bool newValue)
{
    if (newValue == tagFilterState())
        return;

    setValue(u"TransferListFilters/TagFilterState"_s, newValue);
}

bool Preferences::trackerFilterState() const
{
    return value<bool>(u"TransferListFilters/trackerFilterState"_s, true);
}

void Preferences::setTrackerFilterState(const bool newValue)
{
    if (newValue == trackerFilterState())
        return;

    setValue(u"TransferListFilters/trackerFilterState"_s, newValue);
}

bool Preferences::useProxyForBT() const
{
    return value<bool>(u"Network/Proxy/Profiles/BitTorrent"_s, false);
}

void Preferences::setUseProxyForBT(const bool newValue)
{
    if (newValue == useProxyForBT())
        return;

    setValue(u"Network/Proxy/Profiles/BitTorrent"_s, newValue);
}

bool Preferences::useProxyForRSS() const
{
    return value<bool>(u"Network/Proxy/Profiles/RSS"_s, false);
}

void Preferences::setUseProxyForRSS(const bool newValue)
{
    if (newValue == useProxyForRSS())
        return;

    setValue(u"Network/Proxy/Profiles/RSS"_s, newValue);
}

bool Preferences::useProxyForMisc() const
{
    return value<bool>(u"Network/Proxy/Profiles/Misc"_s, false);
}

void Preferences::setUseProxyForMisc(const bool newValue)
{
    if (newValue == useProxyForMisc())
        return;

    setValue(u"Network/Proxy/Profiles/Misc"_s, newValue);
}

qint64 Preferences::torrentFileSizeLimit() const
{
    return value<qint64>(u"BitTorrent/TorrentFileSizeLimit"_s, 100 * 1024 * 1024);
}

void Preferences::setTorrentFileSizeLimit(const qint64 newValue)
{
    if (newValue == torrentFileSizeLimit())
        return;

    setValue(u"BitTorrent/TorrentFileSizeLimit"_s, newValue);
}

int Preferences::bdecodeDepthLimit() const
{
    return value<int>(u"BitTorrent/BdecodeDepthLimit"_s, 100);
}

void Preferences::setBdecodeDepthLimit(const int newValue)
{
    if (newValue == bdecodeDepthLimit())
        return;

    setValue(u"BitTorrent/BdecodeDepthLimit"_s, newValue);
}

int Preferences::bdecodeTokenLimit() const
{
    return value<int>(u"BitTorrent/BdecodeTokenLimit"_s, 10000000);
}

void Preferences::setBdecodeTokenLimit(const int newValue)
{
    if (newValue == bdecodeTokenLimit())
        return;

    setValue(u"BitTorrent/BdecodeTokenLimit"_s, newValue);
}

