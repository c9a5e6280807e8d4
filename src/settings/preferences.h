/*
 * Declares the single object through which the program reads and changes its general settings, as
 * getter and setter pairs grouped by subject. Setters take effect one by one and in silence;
 * apply() saves them and raises changed(), after which listeners read again what concerns them.
 * The object is created by initInstance(), reached through instance() and destroyed by
 * freeInstance(), in that order. Some settings have a getter only, and the setters for the filter
 * groups stand among the slots.
 */
#pragma once

#include <chrono>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

#include "core/net.h"
#include "core/path.h"
#include "dnsservice.h"
#include "schedulerdays.h"

// A declaration is enough here, since cookies appear only inside QList types in the signatures.
// Code that calls networkCookies() or setNetworkCookies() has to include the full class itself.
class QNetworkCookie;

// Typed access to the program-wide settings that are not the session's own.
// Holds nothing itself: every call reads or writes the settings store.
class Preferences final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Preferences)

public:
    static void initInstance();
    static void freeInstance();
    // The object stays owned by this class; callers must not delete the pointer and have to expect
    // null outside the span from initInstance() to freeInstance().
    static Preferences *instance();

    // General
    QString locale() const;
    void setLocale(const QString &locale);
    bool deleteTorrentFilesAsDefault() const;
    void setDeleteTorrentFilesAsDefault(bool del);
    bool isStatusbarExternalIPDisplayed() const;
    void setStatusbarExternalIPDisplayed(bool displayed);

    // Advanced
    bool iconsInMenusEnabled() const;
    bool recheckTorrentsOnCompletion() const;
    void setRecheckTorrentsOnCompletion(bool recheck);
    bool isTrackerPortForwardingEnabled() const;
    void setTrackerPortForwardingEnabled(bool enabled);
    int trackerPort() const;
    // A port the setting does not accept is ignored without notice. Read trackerPort() back to
    // learn which one is in force.
    void setTrackerPort(int port);
    bool isMarkOfTheWebEnabled() const;
    void setMarkOfTheWebEnabled(bool enabled);
    bool ignoreSSLErrors() const;
    void setIgnoreSSLErrors(bool enabled);
    bool confirmTorrentDeletion() const;
    void setConfirmTorrentDeletion(bool enabled);
    bool confirmTorrentRecheck() const;
    void setConfirmTorrentRecheck(bool enabled);
    bool resolvePeerCountries() const;
    void setResolvePeerCountries(bool resolve);

    // What to do once all downloads are complete
    bool shutdownWhenDownloadsComplete() const;
    void setShutdownWhenDownloadsComplete(bool shutdown);
    bool suspendWhenDownloadsComplete() const;
    void setSuspendWhenDownloadsComplete(bool suspend);
    bool hibernateWhenDownloadsComplete() const;
    void setHibernateWhenDownloadsComplete(bool hibernate);
    // Getter only, unlike the three flags before it.
    bool shutdownAppWhenDownloadsComplete() const;

    // Dynamic DNS
    bool isDynDNSEnabled() const;
    void setDynDNSEnabled(bool enabled);
    DNS::Service dynDNSService() const;
    void setDynDNSService(DNS::Service service);
    QString dynDNSDomainName() const;
    void setDynDNSDomainName(const QString &name);
    QString dynDNSUsername() const;
    void setDynDNSUsername(const QString &username);
    QString dynDNSPassword() const;
    void setDynDNSPassword(const QString &password);

    // Mail notification
    bool isMailNotificationEnabled() const;
    void setMailNotificationEnabled(bool enabled);
    QString mailNotificationSender() const;
    void setMailNotificationSender(const QString &mail);
    QString mailNotificationEmail() const;
    void setMailNotificationEmail(const QString &mail);
    QString mailNotificationSMTPServer() const;
    void setMailNotificationSMTPServer(const QString &smtpServer);
    bool mailNotificationSMTPSSL() const;
    void setMailNotificationSMTPSSL(bool use);
    bool mailNotificationSMTPAuth() const;
    void setMailNotificationSMTPAuth(bool use);
    QString mailNotificationSMTPUsername() const;
    void setMailNotificationSMTPUsername(const QString &username);
    QString mailNotificationSMTPPassword() const;
    void setMailNotificationSMTPPassword(const QString &password);

    // Alternative speed schedule
    QTime schedulerStartTime() const;
    void setSchedulerStartTime(const QTime &time);
    QTime schedulerEndTime() const;
    void setSchedulerEndTime(const QTime &time);
    Scheduler::Days schedulerDays() const;
    void setSchedulerDays(Scheduler::Days days);

    // Search
    Path pythonExecutablePath() const;
    void setPythonExecutablePath(const Path &path);
    QStringList disabledSearchEngines() const;
    void setDisabledSearchEngines(const QStringList &engines);
    QString searchEnginesUpdateBaseURL() const;
    void setSearchEnginesUpdateBaseURL(const QString &url);

    // Web interface
    bool isWebUIEnabled() const;
    QString webUIAddress() const;
    // White space around the address is removed before storing, so webUIAddress() may return a
    // shorter text than was passed.
    void setWebUIAddress(const QString &addr);
    quint16 webUIPort() const;
    // An int argument is narrowed before the call: 70000 arrives as 4464 and is taken for a real
    // port. Check the range on the caller's side. 0 is ignored.
    void setWebUIPort(quint16 port);
    bool useUPnPForWebUIPort() const;
    void setUPnPForWebUIPort(bool enabled);
    QString webUIUsername() const;
    void setWebUIUsername(const QString &username);
    QByteArray webUIPasswordHash() const;
    // Expects the finished hash, not the password.
    void setWebUIPasswordHash(const QByteArray &hash);
    bool isWebUILocalAuthEnabled() const;
    void setWebUILocalAuthEnabled(bool enabled);
    bool isWebUIAuthSubnetWhitelistEnabled() const;
    void setWebUIAuthSubnetWhitelistEnabled(bool enabled);
    QList<Utils::Net::Subnet> webUIAuthSubnetWhitelist() const;
    // Entries that are not valid subnets are dropped without notice. To report them to the user,
    // compare the list with webUIAuthSubnetWhitelist() or parse the entries beforehand.
    void setWebUIAuthSubnetWhitelist(QStringList subnets);
    int webUIMaxAuthFailCount() const;
    void setWebUIMaxAuthFailCount(int count);
    std::chrono::seconds webUIBanDuration() const;
    // Coarser durations convert by themselves, so std::chrono::minutes(5) arrives as 300 seconds;
    // milliseconds need an explicit duration_cast.
    void setWebUIBanDuration(std::chrono::seconds duration);
    int webUISessionTimeout() const;
    void setWebUISessionTimeout(int timeout);
    // Bytes of unanswered requests the web server holds across all its
    // connections; a request that would pass it is refused.
    qint64 webUIMaxBufferedRequestBytes() const;
    void setWebUIMaxBufferedRequestBytes(qint64 bytes);
    bool isWebUIClickjackingProtectionEnabled() const;
    void setWebUIClickjackingProtectionEnabled(bool enabled);
    bool isWebUICSRFProtectionEnabled() const;
    void setWebUICSRFProtectionEnabled(bool enabled);
    bool isWebUISecureCookieEnabled() const;
    void setWebUISecureCookieEnabled(bool enabled);
    bool isWebUIHostHeaderValidationEnabled() const;
    void setWebUIHostHeaderValidationEnabled(bool enabled);
    QString webUIServerDomains() const;
    void setWebUIServerDomains(const QString &str);
    bool isWebUICustomHTTPHeadersEnabled() const;
    void setWebUICustomHTTPHeadersEnabled(bool enabled);
    QString webUICustomHTTPHeaders() const;
    void setWebUICustomHTTPHeaders(const QString &headers);
    bool isWebUIReverseProxySupportEnabled() const;
    void setWebUIReverseProxySupportEnabled(bool enabled);
    QString webUITrustedReverseProxiesList() const;
    void setWebUITrustedReverseProxiesList(const QString &addr);
    bool isAltWebUIEnabled() const;
    void setAltWebUIEnabled(bool enabled);
    Path webUIRootFolder() const;
    void setWebUIRootFolder(const Path &path);
    bool isWebUIHTTPSEnabled() const;
    void setWebUIHTTPSEnabled(bool enabled);
    Path webUIHTTPSCertificatePath() const;
    void setWebUIHTTPSCertificatePath(const Path &path);
    Path webUIHTTPSKeyPath() const;
    void setWebUIHTTPSKeyPath(const Path &path);
    // Getter only; the name cannot be changed through this class.
    QString webAPISessionCookieName() const;

    // External programs
    bool isAutoRunOnTorrentAddedEnabled() const;
    void setAutoRunOnTorrentAddedEnabled(bool enabled);
    QString autoRunOnTorrentAddedProgram() const;
    void setAutoRunOnTorrentAddedProgram(const QString &program);
    bool isAutoRunOnTorrentFinishedEnabled() const;
    void setAutoRunOnTorrentFinishedEnabled(bool enabled);
    QString autoRunOnTorrentFinishedProgram() const;
    void setAutoRunOnTorrentFinishedProgram(const QString &program);

    // Remembered between runs by the dynamic-DNS updater
    QString dnsLastIP() const;
    void setDNSLastIP(const QString &ip);
    QDateTime dnsLastUpdateTime() const;
    // Belongs with setDNSLastIP(); record both after an update.
    void setDNSLastUpdateTime(const QDateTime &dateTime);

    // Transfer-list filter groups (only reachable through the meta-object)
    bool statusFilterState() const;
    bool categoryFilterState() const;
    bool tagFilterState() const;
    bool trackerFilterState() const;

    // Proxy use per kind of traffic
    bool useProxyForBT() const;
    void setUseProxyForBT(bool value);
    bool useProxyForRSS() const;
    void setUseProxyForRSS(bool value);
    bool useProxyForMisc() const;
    void setUseProxyForMisc(bool value);

    // The download manager's cookies
    QList<QNetworkCookie> networkCookies() const;
    // Replaces all stored cookies rather than adding to them.
    void setNetworkCookies(const QList<QNetworkCookie> &cookies);

    // Limits for reading torrent files
    qint64 torrentFileSizeLimit() const;
    void setTorrentFileSizeLimit(qint64 value);
    int bdecodeDepthLimit() const;
    // A value outside 1 to 10000 is corrected, not refused, so the getter may return something
    // other than what was passed.
    void setBdecodeDepthLimit(int value);
    int bdecodeTokenLimit() const;
    void setBdecodeTokenLimit(int value);

signals:
    // Carries no hint of what changed, so a listener has to compare or reread its own settings.
    // Within this class only apply() emits it; calling a setter alone does not.
    void changed();

public slots:
    // This and the next three are slots taking one bool, so they can be connected by signature to
    // a signal that carries a checked state. Like the other setters they do not emit changed().
    void setStatusFilterState(bool checked);
    void setCategoryFilterState(bool checked);
    void setTagFilterState(bool checked);
    void setTrackerFilterState(bool checked);
    // Writes the settings now and tells the listeners, once per batch of changes.
    void apply();

private:
    // Private, so initInstance() is the one way to get an object. It is created without a QObject
    // parent, which leaves its deletion to freeInstance() alone.
    Preferences() = default;
    // Private as well: an outside delete on a Preferences pointer does not compile, which keeps
    // m_instance from pointing at a destroyed object.
    ~Preferences() override = default;

    // Owned by the class and null whenever no object exists. It is a plain pointer without
    // synchronisation, so create and free the object while no other thread calls instance().
    static Preferences *m_instance;
};
