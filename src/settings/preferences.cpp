/*
 * Maps typed preferences onto a key-value settings store through one shared Preferences object. A
 * table of SettingValue constants fixes the key of each preference, mostly with a default and for
 * some with a function that corrects or checks the value; getters read through these constants and
 * setters write through them. Plain settings go straight to get() and update(), while a few
 * accessors convert, range-check or filter on the way. initInstance() has to run before instance()
 * is of use. After a batch of setter calls the caller runs apply(), which saves the store and, if
 * that reports success, emits changed() once.
 */
#include "preferences.h"

#include <QLocale>
#include <QNetworkCookie>

#include "settingrange.h"
#include "settingsstorage.h"
#include "settingvalue.h"

using namespace Qt::Literals::StringLiterals;

// Each preference is declared once below with its key, default and stored
// form; the accessors only name their declaration. The keys are part of the
// settings file that users keep, so they never change.
namespace
{
    // Serves as the correcting function of Locale below. The declared default stays empty and the
    // replacement is worked out when this runs, so the system locale is not frozen at the moment
    // the constants are constructed. A non-empty choice passes through unchanged; an empty one
    // becomes a name such as de_DE.
    QString systemLocaleWhenEmpty(const QString &locale)
    {
        return locale.isEmpty() ? QLocale::system().name() : locale;
    }

    // A free function, because QString::trimmed has overloads for lvalues and rvalues and its bare
    // address would be ambiguous as an argument in the table. White space goes at both ends only;
    // spaces inside the text stay.
    QString trimmed(const QString &text)
    {
        return text.trimmed();
    }

    // General
    const SettingValue<QString> Locale {u"Preferences/General/Locale"_s, {}, systemLocaleWhenEmpty};
    // The key spells DeleteTorrents where the constant has DeleteTorrent. Aligning the key with
    // the constant would leave a stored choice unread and bring back false.
    const SettingValue<bool> DeleteTorrentFilesAsDefault {u"Preferences/General/DeleteTorrentsFilesAsDefault"_s, false};
    const SettingValue<bool> StatusbarExternalIPDisplayed {u"Preferences/General/StatusbarExternalIPDisplayed"_s, false};

    // Advanced
    const SettingValue<bool> IconsInMenusEnabled {u"Preferences/Advanced/EnableIconsInMenus"_s, true};
    const SettingValue<bool> RecheckTorrentsOnCompletion {u"Preferences/Advanced/RecheckOnCompletion"_s, false};
    const SettingValue<bool> TrackerPortForwardingEnabled {u"Preferences/Advanced/trackerPortForwarding"_s, false};
    // 9000 is given twice, as the default and to portOr(), so the two have to be changed together.
    // WebUIPort below repeats the pattern with 8080.
    const SettingValue<int> TrackerPort {u"Preferences/Advanced/trackerPort"_s, 9000, SettingRange::portOr(9000)};
    const SettingValue<bool> MarkOfTheWebEnabled {u"Preferences/Advanced/markOfTheWeb"_s, true};
    const SettingValue<bool> IgnoreSSLErrors {u"Preferences/Advanced/IgnoreSSLErrors"_s, false};
    const SettingValue<bool> ConfirmTorrentDeletion {u"Preferences/Advanced/confirmTorrentDeletion"_s, true};
    const SettingValue<bool> ConfirmTorrentRecheck {u"Preferences/Advanced/confirmTorrentRecheck"_s, true};
    // Listed among the advanced options, yet the key lies under Preferences/Connection. The key
    // alone decides where the value is found, so the headings of this table can be rearranged
    // freely while the keys cannot.
    const SettingValue<bool> ResolvePeerCountries {u"Preferences/Connection/ResolvePeerCountries"_s, true};

    // What to do once all downloads are complete
    const SettingValue<bool> ShutdownWhenDownloadsComplete {u"Preferences/Downloads/AutoShutDownOnCompletion"_s, false};
    const SettingValue<bool> SuspendWhenDownloadsComplete {u"Preferences/Downloads/AutoSuspendOnCompletion"_s, false};
    const SettingValue<bool> HibernateWhenDownloadsComplete {u"Preferences/Downloads/AutoHibernateOnCompletion"_s, false};
    const SettingValue<bool> ShutdownAppWhenDownloadsComplete {u"Preferences/Downloads/AutoShutDownzDXOnCompletion"_s, false};

    // Dynamic DNS
    const SettingValue<bool> DynDNSEnabled {u"Preferences/DynDNS/Enabled"_s, false};
    // Users' files hold choices of this enumeration, so an enumerator that may already be stored
    // has to keep its meaning when others are added.
    const SettingValue<DNS::Service> DynDNSService {u"Preferences/DynDNS/Service"_s, DNS::Service::DynDNS};
    const SettingValue<QString> DynDNSDomainName {u"Preferences/DynDNS/DomainName"_s, u"changeme.dyndns.org"_s};
    const SettingValue<QString> DynDNSUsername {u"Preferences/DynDNS/Username"_s};
    const SettingValue<QString> DynDNSPassword {u"Preferences/DynDNS/Password"_s};

    // Mail notification
    const SettingValue<bool> MailNotificationEnabled {u"Preferences/MailNotification/enabled"_s, false};
    const SettingValue<QString> MailNotificationSender {u"Preferences/MailNotification/sender"_s, u"zendrix_notification@example.com"_s};
    const SettingValue<QString> MailNotificationEmail {u"Preferences/MailNotification/email"_s};
    const SettingValue<QString> MailNotificationSMTPServer {u"Preferences/MailNotification/smtp_server"_s, u"smtp.changeme.com"_s};
    const SettingValue<bool> MailNotificationSMTPSSL {u"Preferences/MailNotification/req_ssl"_s, false};
    const SettingValue<bool> MailNotificationSMTPAuth {u"Preferences/MailNotification/req_auth"_s, false};
    const SettingValue<QString> MailNotificationSMTPUsername {u"Preferences/MailNotification/username"_s};
    const SettingValue<QString> MailNotificationSMTPPassword {u"Preferences/MailNotification/password"_s};

    // Alternative speed schedule
    const SettingValue<QTime> SchedulerStartTime {u"Preferences/Scheduler/start_time"_s, QTime(8, 0)};
    const SettingValue<QTime> SchedulerEndTime {u"Preferences/Scheduler/end_time"_s, QTime(20, 0)};
    const SettingValue<Scheduler::Days> SchedulerDays {u"Preferences/Scheduler/days"_s, Scheduler::Days::EveryDay};

    // Search
    const SettingValue<Path> PythonExecutablePath {u"Preferences/Search/pythonExecutablePath"_s};
    const SettingValue<QStringList> DisabledSearchEngines {u"SearchEngines/disabledEngines"_s};
    // The web folder of the plug-in collection, holding "versions.txt" and the plug-in files
    const SettingValue<QString> SearchEnginesUpdateBaseURL {u"SearchEngines/UpdateBaseURL"_s
            , u"https://search-plugins.zendrix.invalid/quarn3/engines/"_s};

    // Web interface
    const SettingValue<bool> WebUIEnabled {u"Preferences/WebUI/Enabled"_s, true};
    const SettingValue<QString> WebUIAddress {u"Preferences/WebUI/Address"_s, u"*"_s, trimmed};
    // Stored as an int, as files written so far hold it.
    const SettingValue<int> WebUIPort {u"Preferences/WebUI/Port"_s, 8080, SettingRange::portOr(8080)};
    const SettingValue<bool> UseUPnPForWebUIPort {u"Preferences/WebUI/UseUPnP"_s, false};
    const SettingValue<QString> WebUIUsername {u"Preferences/WebUI/Username"_s, u"admin"_s};
    const SettingValue<QByteArray> WebUIPasswordHash {u"Preferences/WebUI/Password_PBKDF2"_s};
    const SettingValue<bool> WebUILocalAuthEnabled {u"Preferences/WebUI/LocalHostAuth"_s, true};
    const SettingValue<bool> WebUIAuthSubnetWhitelistEnabled {u"Preferences/WebUI/AuthSubnetWhitelistEnabled"_s, false};
    // Kept as raw text without a correcting function. The setter filters the entries on the way in
    // and the getter parses them again on the way out, so entries typed into the settings file by
    // hand are checked as well.
    const SettingValue<QStringList> WebUIAuthSubnetWhitelist {u"Preferences/WebUI/AuthSubnetWhitelist"_s};
    // 0 never bans.
    const SettingValue<int> WebUIMaxAuthFailCount {u"Preferences/WebUI/MaxAuthenticationFailCount"_s, 5
            , SettingRange::atLeast(0)};
    const SettingValue<int> WebUIBanDuration {u"Preferences/WebUI/BanDuration"_s, 3600, SettingRange::atLeast(0)};
    // 0 never ends a session.
    const SettingValue<int> WebUISessionTimeout {u"Preferences/WebUI/SessionTimeout"_s, 3600, SettingRange::atLeast(0)};
    // Across all connections of the web port, so unfinished requests cannot exhaust memory.
    const SettingValue<qint64> WebUIMaxBufferedRequestBytes {u"Preferences/WebUI/MaxBufferedRequestBytes"_s, 512 * 1024 * 1024};
    const SettingValue<bool> WebUIClickjackingProtectionEnabled {u"Preferences/WebUI/ClickjackingProtection"_s, true};
    const SettingValue<bool> WebUICSRFProtectionEnabled {u"Preferences/WebUI/CSRFProtection"_s, true};
    const SettingValue<bool> WebUISecureCookieEnabled {u"Preferences/WebUI/SecureCookie"_s, true};
    const SettingValue<bool> WebUIHostHeaderValidationEnabled {u"Preferences/WebUI/HostHeaderValidation"_s, true};
    const SettingValue<QString> WebUIServerDomains {u"Preferences/WebUI/ServerDomains"_s, u"*"_s};
    const SettingValue<bool> WebUICustomHTTPHeadersEnabled {u"Preferences/WebUI/CustomHTTPHeadersEnabled"_s, false};
    const SettingValue<QString> WebUICustomHTTPHeaders {u"Preferences/WebUI/CustomHTTPHeaders"_s};
    const SettingValue<bool> WebUIReverseProxySupportEnabled {u"Preferences/WebUI/ReverseProxySupportEnabled"_s, false};
    const SettingValue<QString> WebUITrustedReverseProxiesList {u"Preferences/WebUI/TrustedReverseProxiesList"_s};
    const SettingValue<bool> AltWebUIEnabled {u"Preferences/WebUI/AlternativeUIEnabled"_s, false};
    const SettingValue<Path> WebUIRootFolder {u"Preferences/WebUI/RootFolder"_s};
    const SettingValue<bool> WebUIHTTPSEnabled {u"Preferences/WebUI/HTTPS/Enabled"_s, false};
    const SettingValue<Path> WebUIHTTPSCertificatePath {u"Preferences/WebUI/HTTPS/CertificatePath"_s};
    const SettingValue<Path> WebUIHTTPSKeyPath {u"Preferences/WebUI/HTTPS/KeyPath"_s};
    const SettingValue<QString> WebAPISessionCookieName {u"WebAPI/SessionCookieName"_s};

    // External programs
    const SettingValue<bool> AutoRunOnTorrentAddedEnabled {u"AutoRun/OnTorrentAdded/Enabled"_s, false};
    const SettingValue<QString> AutoRunOnTorrentAddedProgram {u"AutoRun/OnTorrentAdded/Program"_s};
    // The program for finished torrents has the short keys AutoRun/enabled and AutoRun/program,
    // unlike the pair for added torrents above. Making the two pairs alike would lose the stored
    // command.
    const SettingValue<bool> AutoRunOnTorrentFinishedEnabled {u"AutoRun/enabled"_s, false};
    const SettingValue<QString> AutoRunOnTorrentFinishedProgram {u"AutoRun/program"_s};

    // Remembered between runs by the dynamic-DNS updater
    const SettingValue<QString> DNSLastIP {u"DNSUpdater/lastIP"_s};
    const SettingValue<QDateTime> DNSLastUpdateTime {u"DNSUpdater/lastUpdateTime"_s};

    // Transfer-list filter groups
    const SettingValue<bool> StatusFilterState {u"TransferListFilters/statusFilterState"_s, true};
    const SettingValue<bool> CategoryFilterState {u"TransferListFilters/CategoryFilterState"_s, true};
    const SettingValue<bool> TagFilterState {u"TransferListFilters/TagFilterState"_s, true};
    const SettingValue<bool> TrackerFilterState {u"TransferListFilters/trackerFilterState"_s, true};

    // Proxy use per kind of traffic
    const SettingValue<bool> UseProxyForBT {u"Network/Proxy/Profiles/BitTorrent"_s, false};
    const SettingValue<bool> UseProxyForRSS {u"Network/Proxy/Profiles/RSS"_s, false};
    const SettingValue<bool> UseProxyForMisc {u"Network/Proxy/Profiles/Misc"_s, false};

    // The download manager's cookies
    const SettingValue<QStringList> NetworkCookies {u"Network/Cookies"_s};

    // Limits for reading torrent files
    const SettingValue<qint64> TorrentFileSizeLimit {u"BitTorrent/TorrentFileSizeLimit"_s, 100 * 1024 * 1024
            , SettingRange::atLeast<qint64>(1)};
    // The decoder keeps a frame per level of nesting: a deep limit costs memory on every decode.
    const SettingValue<int> BdecodeDepthLimit {u"BitTorrent/BdecodeDepthLimit"_s, 100, SettingRange::clamped(1, 10000)};
    // Only a lower bound is declared here, whereas the depth limit above has a ceiling of 10000 as
    // well.
    const SettingValue<int> BdecodeTokenLimit {u"BitTorrent/BdecodeTokenLimit"_s, 10000000, SettingRange::atLeast(1)};
}

// Null is a constant initialiser, so instance() gives a defined null even if it is called while
// other static objects are still being constructed.
Preferences *Preferences::m_instance = nullptr;

// Calling it again changes nothing. There is no lock around the check, so the first call has to be
// over before several threads use the class.
void Preferences::initInstance()
{
    // Without this test a second call would leak the first object and leave its listeners
    // connected to an object on which apply() is no longer called.
    if (!m_instance)
        m_instance = new Preferences;
}

// Pointers that callers kept from instance() dangle after this, so users of the preferences have
// to be finished first.
void Preferences::freeInstance()
{
    // Deleting null is allowed, so this also works without an earlier initInstance(). Resetting
    // the pointer afterwards makes a second call harmless and lets initInstance() create a fresh
    // object.
    delete m_instance;
    m_instance = nullptr;
}

// Does not create the object on demand: the result is null before initInstance() and after
// freeInstance().
Preferences *Preferences::instance()
{
    return m_instance;
}

// Setters emit nothing themselves, so a caller that changes ten values and then calls this causes
// one notification instead of ten. Leaving it out means the listeners never hear of the batch.
void Preferences::apply()
{
    // changed() hangs on the result of save(): on false no listener is called, although the
    // setters have already handed their values to the store.
    if (SettingsStorage::instance()->save())
        emit changed();
}

// Gives the effective locale: the stored one, or the system locale's name while the stored text is
// empty. A caller therefore cannot tell from the result whether the user made a choice.
QString Preferences::locale() const
{
    return Locale.get();
}

// Compares with the effective value, so the system locale's name is not
// written while nothing is stored.
void Preferences::setLocale(const QString &locale)
{
    // With nothing stored on a de_DE system, passing de_DE matches the effective value and writes
    // nothing, so the preference goes on following the system. Passing fr_FR differs and is
    // stored.
    Locale.update(locale);
}

QString Preferences::webUIAddress() const
{
    return WebUIAddress.get();
}

// The untrimmed value is compared and the trimmed one stored.
void Preferences::setWebUIAddress(const QString &addr)
{
    // With * in force, passing * returns here, while the same star with a space on each side
    // counts as different and goes on to the write below, which stores the trimmed *.
    if (addr == webUIAddress())
        return;

    // setValue() is handed the corrected text explicitly, by the same trimming rule that the
    // declaration names.
    WebUIAddress.setValue(WebUIAddress.adjusted(addr));
}

quint16 Preferences::webUIPort() const
{
    // The cast keeps just the low 16 bits, so 65537 would turn into 1. Keeping the value within
    // the port range is the task of the portOr(8080) rule in the declaration, not of this line.
    return static_cast<quint16>(WebUIPort.get());
}

// 0 is no port: the interface would listen on one nobody knows.
void Preferences::setWebUIPort(const quint16 port)
{
    // A refused port is dropped without a message and the previous one stays in force. The
    // argument is already 16 bits wide, so 0 is the case this test is there for.
    if (WebUIPort.accepts(port))
        WebUIPort.update(port);
}

// The store holds a plain int counted in seconds; the unit is attached only here. The default of
// 3600 comes out as one hour.
std::chrono::seconds Preferences::webUIBanDuration() const
{
    return std::chrono::seconds(WebUIBanDuration.get());
}

void Preferences::setWebUIBanDuration(const std::chrono::seconds duration)
{
    // Compared as durations, before any narrowing, so a count too large for an int cannot be
    // mistaken for the current value.
    if (duration == webUIBanDuration())
        return;

    // Two steps bound the count. The clamp to the int range comes first, because a bare cast of
    // 5000000000 would yield 705032704, while the clamp yields 2147483647. adjusted() then applies
    // the atLeast(0) rule of the declaration. The explicit qint64 is needed since the limits are
    // ints and std::clamp wants a single type.
    WebUIBanDuration.setValue(WebUIBanDuration.adjusted(static_cast<int>(std::clamp<qint64>(duration.count()
        , std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))));
}

// Parses the stored texts on each call, so a caller that checks many requests does better to keep
// the result and read it again after changed().
QList<Utils::Net::Subnet> Preferences::webUIAuthSubnetWhitelist() const
{
    const QStringList subnets = WebUIAuthSubnetWhitelist.get();

    QList<Utils::Net::Subnet> result;
    result.reserve(subnets.size());
    for (const QString &rawSubnet : subnets)
    {
        // An entry that does not parse is skipped and the others still count; the result can thus
        // be shorter than the stored list. Trimming first lets an entry with spaces around it
        // match.
        if (const std::optional<Utils::Net::Subnet> subnet = Utils::Net::parseSubnet(rawSubnet.trimmed()))
            result.append(subnet.value());
    }
    return result;
}

// Takes the list by value because it is filtered in place; the caller's own list keeps its
// entries.
void Preferences::setWebUIAuthSubnetWhitelist(QStringList subnets)
{
    subnets.removeIf([](const QString &subnet)
    {
        // The test has to match the one in webUIAuthSubnetWhitelist(), trimming included. A
        // stricter one here would discard entries the getter could read, a looser one would store
        // entries it then skips.
        return !Utils::Net::parseSubnet(subnet.trimmed()).has_value();
    });
    // Entries that pass are stored as they were typed, not in a normalised form. setValue() is
    // called without comparing first, so an unchanged list is written too.
    WebUIAuthSubnetWhitelist.setValue(subnets);
}

// Reverses setNetworkCookies(): each stored string is one cookie in the raw form of a Set-Cookie
// header.
QList<QNetworkCookie> Preferences::networkCookies() const
{
    const QStringList rawCookies = NetworkCookies.get();

    QList<QNetworkCookie> cookies;
    cookies.reserve(rawCookies.size());
    // parseCookies() returns a list, so one stored string can add no cookie, one or several. The
    // number of results need not equal the number of strings.
    for (const QString &rawCookie : rawCookies)
        cookies.append(QNetworkCookie::parseCookies(rawCookie.toLatin1()));
    return cookies;
}

void Preferences::setNetworkCookies(const QList<QNetworkCookie> &cookies)
{
    QStringList rawCookies;
    rawCookies.reserve(cookies.size());
    // The Full form keeps the attributes such as domain, path and expiry date. The short form
    // holds only name and value, and a cookie read back from it would no longer know where it
    // belongs or when it ends.
    for (const QNetworkCookie &cookie : cookies)
        rawCookies.append(QString::fromLatin1(cookie.toRawForm(QNetworkCookie::Full)));
    // The given list replaces the stored one as a whole, so a caller has to pass the cookies it
    // wants to keep along with the new ones.
    NetworkCookies.setValue(rawCookies);
}

// The accessors below follow one rule: the getter returns the stored value or
// the declared default, the setter stores only a real change.

bool Preferences::deleteTorrentFilesAsDefault() const
{
    return DeleteTorrentFilesAsDefault.get();
}

// The pattern for plain settings: passing false while nothing is stored equals the default in
// force, so no entry is written.
void Preferences::setDeleteTorrentFilesAsDefault(const bool del)
{
    DeleteTorrentFilesAsDefault.update(del);
}

bool Preferences::isStatusbarExternalIPDisplayed() const
{
    return StatusbarExternalIPDisplayed.get();
}

void Preferences::setStatusbarExternalIPDisplayed(const bool displayed)
{
    StatusbarExternalIPDisplayed.update(displayed);
}

// Has no setter in this class, so a change made while the program runs cannot come through
// Preferences.
bool Preferences::iconsInMenusEnabled() const
{
    return IconsInMenusEnabled.get();
}

bool Preferences::recheckTorrentsOnCompletion() const
{
    return RecheckTorrentsOnCompletion.get();
}

void Preferences::setRecheckTorrentsOnCompletion(const bool recheck)
{
    RecheckTorrentsOnCompletion.update(recheck);
}

bool Preferences::isTrackerPortForwardingEnabled() const
{
    return TrackerPortForwardingEnabled.get();
}

void Preferences::setTrackerPortForwardingEnabled(const bool enabled)
{
    TrackerPortForwardingEnabled.update(enabled);
}

int Preferences::trackerPort() const
{
    return TrackerPort.get();
}

// Takes an int, unlike setWebUIPort(), so a number beyond 16 bits arrives here intact and can be
// judged by accepts().
void Preferences::setTrackerPort(const int port)
{
    // A port that is not accepted leaves the old one in place. The limits further down take the
    // other way and correct the value instead of refusing it.
    if (TrackerPort.accepts(port))
        TrackerPort.update(port);
}

bool Preferences::isMarkOfTheWebEnabled() const
{
    return MarkOfTheWebEnabled.get();
}

void Preferences::setMarkOfTheWebEnabled(const bool enabled)
{
    MarkOfTheWebEnabled.update(enabled);
}

bool Preferences::ignoreSSLErrors() const
{
    return IgnoreSSLErrors.get();
}

void Preferences::setIgnoreSSLErrors(const bool enabled)
{
    IgnoreSSLErrors.update(enabled);
}

bool Preferences::confirmTorrentDeletion() const
{
    return ConfirmTorrentDeletion.get();
}

void Preferences::setConfirmTorrentDeletion(const bool enabled)
{
    ConfirmTorrentDeletion.update(enabled);
}

bool Preferences::confirmTorrentRecheck() const
{
    return ConfirmTorrentRecheck.get();
}

void Preferences::setConfirmTorrentRecheck(const bool enabled)
{
    ConfirmTorrentRecheck.update(enabled);
}

bool Preferences::resolvePeerCountries() const
{
    return ResolvePeerCountries.get();
}

void Preferences::setResolvePeerCountries(const bool resolve)
{
    ResolvePeerCountries.update(resolve);
}

// This and the flags for suspending, hibernating and closing the program are independent entries.
// Nothing here stops several from being true at once, so the code that acts on them has to settle
// an order.
bool Preferences::shutdownWhenDownloadsComplete() const
{
    return ShutdownWhenDownloadsComplete.get();
}

// Does not clear the suspend or hibernate flag. A caller offering a single choice has to reset the
// others itself.
void Preferences::setShutdownWhenDownloadsComplete(const bool shutdown)
{
    ShutdownWhenDownloadsComplete.update(shutdown);
}

bool Preferences::suspendWhenDownloadsComplete() const
{
    return SuspendWhenDownloadsComplete.get();
}

void Preferences::setSuspendWhenDownloadsComplete(const bool suspend)
{
    SuspendWhenDownloadsComplete.update(suspend);
}

bool Preferences::hibernateWhenDownloadsComplete() const
{
    return HibernateWhenDownloadsComplete.get();
}

void Preferences::setHibernateWhenDownloadsComplete(const bool hibernate)
{
    HibernateWhenDownloadsComplete.update(hibernate);
}

// Readable only: this class offers no setter for it, in contrast to the three flags above.
bool Preferences::shutdownAppWhenDownloadsComplete() const
{
    return ShutdownAppWhenDownloadsComplete.get();
}

bool Preferences::isDynDNSEnabled() const
{
    return DynDNSEnabled.get();
}

void Preferences::setDynDNSEnabled(const bool enabled)
{
    DynDNSEnabled.update(enabled);
}

DNS::Service Preferences::dynDNSService() const
{
    return DynDNSService.get();
}

void Preferences::setDynDNSService(const DNS::Service service)
{
    DynDNSService.update(service);
}

// The declared default is not empty, so isEmpty() on the result does not reveal that no domain
// name was ever set. isDynDNSEnabled() is the flag to ask.
QString Preferences::dynDNSDomainName() const
{
    return DynDNSDomainName.get();
}

void Preferences::setDynDNSDomainName(const QString &name)
{
    DynDNSDomainName.update(name);
}

QString Preferences::dynDNSUsername() const
{
    return DynDNSUsername.get();
}

// User name and password are separate entries. Set both before apply(), so that listeners of
// changed() do not meet a new name with an old password.
void Preferences::setDynDNSUsername(const QString &username)
{
    DynDNSUsername.update(username);
}

QString Preferences::dynDNSPassword() const
{
    return DynDNSPassword.get();
}

void Preferences::setDynDNSPassword(const QString &password)
{
    DynDNSPassword.update(password);
}

bool Preferences::isMailNotificationEnabled() const
{
    return MailNotificationEnabled.get();
}

void Preferences::setMailNotificationEnabled(const bool enabled)
{
    MailNotificationEnabled.update(enabled);
}

// As with the SMTP server, a non-empty default is declared, so a result does not prove that the
// user entered one.
QString Preferences::mailNotificationSender() const
{
    return MailNotificationSender.get();
}

void Preferences::setMailNotificationSender(const QString &mail)
{
    MailNotificationSender.update(mail);
}

QString Preferences::mailNotificationEmail() const
{
    return MailNotificationEmail.get();
}

void Preferences::setMailNotificationEmail(const QString &mail)
{
    MailNotificationEmail.update(mail);
}

QString Preferences::mailNotificationSMTPServer() const
{
    return MailNotificationSMTPServer.get();
}

void Preferences::setMailNotificationSMTPServer(const QString &smtpServer)
{
    MailNotificationSMTPServer.update(smtpServer);
}

bool Preferences::mailNotificationSMTPSSL() const
{
    return MailNotificationSMTPSSL.get();
}

void Preferences::setMailNotificationSMTPSSL(const bool use)
{
    MailNotificationSMTPSSL.update(use);
}

bool Preferences::mailNotificationSMTPAuth() const
{
    return MailNotificationSMTPAuth.get();
}

// Switching authentication off leaves the stored user name and password untouched, and switching
// it on does not check that they are filled in.
void Preferences::setMailNotificationSMTPAuth(const bool use)
{
    MailNotificationSMTPAuth.update(use);
}

QString Preferences::mailNotificationSMTPUsername() const
{
    return MailNotificationSMTPUsername.get();
}

void Preferences::setMailNotificationSMTPUsername(const QString &username)
{
    MailNotificationSMTPUsername.update(username);
}

QString Preferences::mailNotificationSMTPPassword() const
{
    return MailNotificationSMTPPassword.get();
}

void Preferences::setMailNotificationSMTPPassword(const QString &password)
{
    MailNotificationSMTPPassword.update(password);
}

// Start and end are stored apart and never compared here. The defaults span 08:00 to 20:00, but
// 22:00 and 06:00 are stored just as well, so a reader has to cope with a start later than the
// end.
QTime Preferences::schedulerStartTime() const
{
    return SchedulerStartTime.get();
}

void Preferences::setSchedulerStartTime(const QTime &time)
{
    SchedulerStartTime.update(time);
}

QTime Preferences::schedulerEndTime() const
{
    return SchedulerEndTime.get();
}

void Preferences::setSchedulerEndTime(const QTime &time)
{
    SchedulerEndTime.update(time);
}

Scheduler::Days Preferences::schedulerDays() const
{
    return SchedulerDays.get();
}

void Preferences::setSchedulerDays(const Scheduler::Days days)
{
    SchedulerDays.update(days);
}

Path Preferences::pythonExecutablePath() const
{
    return PythonExecutablePath.get();
}

void Preferences::setPythonExecutablePath(const Path &path)
{
    PythonExecutablePath.update(path);
}

QStringList Preferences::disabledSearchEngines() const
{
    return DisabledSearchEngines.get();
}

// Replaces the whole list. Lists compare element by element in order, so the same engines in
// another order count as a change.
void Preferences::setDisabledSearchEngines(const QStringList &engines)
{
    DisabledSearchEngines.update(engines);
}

QString Preferences::searchEnginesUpdateBaseURL() const
{
    return SearchEnginesUpdateBaseURL.get();
}

// The default ends in a slash, but the setter neither checks nor adds one. Code that joins file
// names to the result has to allow for its absence.
void Preferences::setSearchEnginesUpdateBaseURL(const QString &url)
{
    SearchEnginesUpdateBaseURL.update(url);
}

// On unless stored otherwise, and without a setter in this class.
bool Preferences::isWebUIEnabled() const
{
    return WebUIEnabled.get();
}

bool Preferences::useUPnPForWebUIPort() const
{
    return UseUPnPForWebUIPort.get();
}

void Preferences::setUPnPForWebUIPort(const bool enabled)
{
    UseUPnPForWebUIPort.update(enabled);
}

QString Preferences::webUIUsername() const
{
    return WebUIUsername.get();
}

void Preferences::setWebUIUsername(const QString &username)
{
    WebUIUsername.update(username);
}

QByteArray Preferences::webUIPasswordHash() const
{
    return WebUIPasswordHash.get();
}

// Stores the bytes exactly as given; no hashing takes place here. The caller has to pass the
// finished hash, never the plain password.
void Preferences::setWebUIPasswordHash(const QByteArray &hash)
{
    WebUIPasswordHash.update(hash);
}

bool Preferences::isWebUILocalAuthEnabled() const
{
    return WebUILocalAuthEnabled.get();
}

void Preferences::setWebUILocalAuthEnabled(const bool enabled)
{
    WebUILocalAuthEnabled.update(enabled);
}

bool Preferences::isWebUIAuthSubnetWhitelistEnabled() const
{
    return WebUIAuthSubnetWhitelistEnabled.get();
}

// Separate from the list itself: switching this off keeps the stored subnets, and switching it on
// with no valid entry yields an empty list from webUIAuthSubnetWhitelist().
void Preferences::setWebUIAuthSubnetWhitelistEnabled(const bool enabled)
{
    WebUIAuthSubnetWhitelistEnabled.update(enabled);
}

int Preferences::webUIMaxAuthFailCount() const
{
    return WebUIMaxAuthFailCount.get();
}

void Preferences::setWebUIMaxAuthFailCount(const int count)
{
    // Corrected before update() compares, so the comparison is made with the value that would
    // really be stored, not with the raw argument.
    WebUIMaxAuthFailCount.update(WebUIMaxAuthFailCount.adjusted(count));
}

int Preferences::webUISessionTimeout() const
{
    return WebUISessionTimeout.get();
}

void Preferences::setWebUISessionTimeout(const int timeout)
{
    WebUISessionTimeout.update(WebUISessionTimeout.adjusted(timeout));
}

// The default works out to 536870912 bytes. Its factors are ints and the product still fits; a
// default of 2048 * 1024 * 1024 would overflow before it is widened, so a larger one needs a
// qint64 factor.
qint64 Preferences::webUIMaxBufferedRequestBytes() const
{
    return WebUIMaxBufferedRequestBytes.get();
}

void Preferences::setWebUIMaxBufferedRequestBytes(const qint64 bytes)
{
    WebUIMaxBufferedRequestBytes.update(bytes);
}

bool Preferences::isWebUIClickjackingProtectionEnabled() const
{
    return WebUIClickjackingProtectionEnabled.get();
}

void Preferences::setWebUIClickjackingProtectionEnabled(const bool enabled)
{
    WebUIClickjackingProtectionEnabled.update(enabled);
}

bool Preferences::isWebUICSRFProtectionEnabled() const
{
    return WebUICSRFProtectionEnabled.get();
}

void Preferences::setWebUICSRFProtectionEnabled(const bool enabled)
{
    WebUICSRFProtectionEnabled.update(enabled);
}

bool Preferences::isWebUISecureCookieEnabled() const
{
    return WebUISecureCookieEnabled.get();
}

void Preferences::setWebUISecureCookieEnabled(const bool enabled)
{
    WebUISecureCookieEnabled.update(enabled);
}

bool Preferences::isWebUIHostHeaderValidationEnabled() const
{
    return WebUIHostHeaderValidationEnabled.get();
}

void Preferences::setWebUIHostHeaderValidationEnabled(const bool enabled)
{
    WebUIHostHeaderValidationEnabled.update(enabled);
}

// The default is *, not an empty text. The value is handed out as one string; splitting it into
// domains is left to the caller.
QString Preferences::webUIServerDomains() const
{
    return WebUIServerDomains.get();
}

void Preferences::setWebUIServerDomains(const QString &str)
{
    WebUIServerDomains.update(str);
}

bool Preferences::isWebUICustomHTTPHeadersEnabled() const
{
    return WebUICustomHTTPHeadersEnabled.get();
}

void Preferences::setWebUICustomHTTPHeadersEnabled(const bool enabled)
{
    WebUICustomHTTPHeadersEnabled.update(enabled);
}

QString Preferences::webUICustomHTTPHeaders() const
{
    return WebUICustomHTTPHeaders.get();
}

// The text is stored verbatim, with no check that its lines form valid headers. It also stays
// stored while the custom headers are switched off.
void Preferences::setWebUICustomHTTPHeaders(const QString &headers)
{
    WebUICustomHTTPHeaders.update(headers);
}

bool Preferences::isWebUIReverseProxySupportEnabled() const
{
    return WebUIReverseProxySupportEnabled.get();
}

void Preferences::setWebUIReverseProxySupportEnabled(const bool enabled)
{
    WebUIReverseProxySupportEnabled.update(enabled);
}

QString Preferences::webUITrustedReverseProxiesList() const
{
    return WebUITrustedReverseProxiesList.get();
}

// Unlike the subnet whitelist, this list is one plain string that is neither parsed nor filtered
// here, so entries that make no sense reach the reader.
void Preferences::setWebUITrustedReverseProxiesList(const QString &addr)
{
    WebUITrustedReverseProxiesList.update(addr);
}

bool Preferences::isAltWebUIEnabled() const
{
    return AltWebUIEnabled.get();
}

// Does not look at the root folder. Set webUIRootFolder before apply() so that listeners find both
// in their final state.
void Preferences::setAltWebUIEnabled(const bool enabled)
{
    AltWebUIEnabled.update(enabled);
}

Path Preferences::webUIRootFolder() const
{
    return WebUIRootFolder.get();
}

void Preferences::setWebUIRootFolder(const Path &path)
{
    WebUIRootFolder.update(path);
}

bool Preferences::isWebUIHTTPSEnabled() const
{
    return WebUIHTTPSEnabled.get();
}

// Does not check that a certificate and a key are configured or can be read; that falls to the
// code that opens the port.
void Preferences::setWebUIHTTPSEnabled(const bool enabled)
{
    WebUIHTTPSEnabled.update(enabled);
}

Path Preferences::webUIHTTPSCertificatePath() const
{
    return WebUIHTTPSCertificatePath.get();
}

// Certificate and key belong together but are stored by two calls. Make both before apply(),
// otherwise changed() can announce a new certificate alongside the old key.
void Preferences::setWebUIHTTPSCertificatePath(const Path &path)
{
    WebUIHTTPSCertificatePath.update(path);
}

Path Preferences::webUIHTTPSKeyPath() const
{
    return WebUIHTTPSKeyPath.get();
}

void Preferences::setWebUIHTTPSKeyPath(const Path &path)
{
    WebUIHTTPSKeyPath.update(path);
}

QString Preferences::webAPISessionCookieName() const
{
    return WebAPISessionCookieName.get();
}

bool Preferences::isAutoRunOnTorrentAddedEnabled() const
{
    return AutoRunOnTorrentAddedEnabled.get();
}

void Preferences::setAutoRunOnTorrentAddedEnabled(const bool enabled)
{
    AutoRunOnTorrentAddedEnabled.update(enabled);
}

QString Preferences::autoRunOnTorrentAddedProgram() const
{
    return AutoRunOnTorrentAddedProgram.get();
}

// The command text is stored as typed, without expanding or checking it, and it survives when the
// flag is switched off.
void Preferences::setAutoRunOnTorrentAddedProgram(const QString &program)
{
    AutoRunOnTorrentAddedProgram.update(program);
}

bool Preferences::isAutoRunOnTorrentFinishedEnabled() const
{
    return AutoRunOnTorrentFinishedEnabled.get();
}

void Preferences::setAutoRunOnTorrentFinishedEnabled(const bool enabled)
{
    AutoRunOnTorrentFinishedEnabled.update(enabled);
}

QString Preferences::autoRunOnTorrentFinishedProgram() const
{
    return AutoRunOnTorrentFinishedProgram.get();
}

void Preferences::setAutoRunOnTorrentFinishedProgram(const QString &program)
{
    AutoRunOnTorrentFinishedProgram.update(program);
}

QString Preferences::dnsLastIP() const
{
    return DNSLastIP.get();
}

// Address and time of the last update are two entries. Store both when an update is recorded, or
// the pair read in the next run will not belong together.
void Preferences::setDNSLastIP(const QString &ip)
{
    DNSLastIP.update(ip);
}

QDateTime Preferences::dnsLastUpdateTime() const
{
    return DNSLastUpdateTime.get();
}

// QDateTime equality compares instants, so the same moment expressed in another time zone does not
// count as a change.
void Preferences::setDNSLastUpdateTime(const QDateTime &dateTime)
{
    DNSLastUpdateTime.update(dateTime);
}

bool Preferences::statusFilterState() const
{
    return StatusFilterState.get();
}

// Filter states are independent of one another, and each counts as expanded or checked, that is
// true, until something else is stored.
void Preferences::setStatusFilterState(const bool checked)
{
    StatusFilterState.update(checked);
}

bool Preferences::categoryFilterState() const
{
    return CategoryFilterState.get();
}

void Preferences::setCategoryFilterState(const bool checked)
{
    CategoryFilterState.update(checked);
}

bool Preferences::tagFilterState() const
{
    return TagFilterState.get();
}

void Preferences::setTagFilterState(const bool checked)
{
    TagFilterState.update(checked);
}

bool Preferences::trackerFilterState() const
{
    return TrackerFilterState.get();
}

void Preferences::setTrackerFilterState(const bool checked)
{
    TrackerFilterState.update(checked);
}

// The three kinds of traffic have a flag each and start as false; setting one leaves the other two
// alone.
bool Preferences::useProxyForBT() const
{
    return UseProxyForBT.get();
}

void Preferences::setUseProxyForBT(const bool value)
{
    UseProxyForBT.update(value);
}

bool Preferences::useProxyForRSS() const
{
    return UseProxyForRSS.get();
}

void Preferences::setUseProxyForRSS(const bool value)
{
    UseProxyForRSS.update(value);
}

bool Preferences::useProxyForMisc() const
{
    return UseProxyForMisc.get();
}

void Preferences::setUseProxyForMisc(const bool value)
{
    UseProxyForMisc.update(value);
}

// Counted in bytes. The default is 104857600, and the declaration names atLeast<qint64>(1)
// explicitly because a bare 1 would give a rule for int.
qint64 Preferences::torrentFileSizeLimit() const
{
    return TorrentFileSizeLimit.get();
}

void Preferences::setTorrentFileSizeLimit(const qint64 value)
{
    TorrentFileSizeLimit.update(TorrentFileSizeLimit.adjusted(value));
}

int Preferences::bdecodeDepthLimit() const
{
    return BdecodeDepthLimit.get();
}

void Preferences::setBdecodeDepthLimit(const int value)
{
    // With 10000 in force, a request for 20000 is first brought to the declared ceiling of 10000,
    // found equal and not written.
    BdecodeDepthLimit.update(BdecodeDepthLimit.adjusted(value));
}

int Preferences::bdecodeTokenLimit() const
{
    return BdecodeTokenLimit.get();
}

void Preferences::setBdecodeTokenLimit(const int value)
{
    // The argument is an int, so the largest limit that can be asked for is 2147483647; the
    // declared rule only guards the lower end.
    BdecodeTokenLimit.update(BdecodeTokenLimit.adjusted(value));
}
