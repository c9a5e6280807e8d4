/*
 * Answers the web API calls that concern the application as a whole: versions, shutdown,
 * preferences, test mail, directory listings, cookies and network interfaces. An action reads its
 * arguments from params(), and either passes an answer to setResult() or throws an APIError when
 * the input is unusable. Reading and writing preferences share one key table, built anew for each
 * call, so both use the same names. Settings and cookies are held by the session, preferences,
 * download manager and application objects, which the actions reach through instance() or app().
 */
#include "appcontroller.h"

#include <chrono>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTimer>

#include "core/iapplication.h"
#include "core/misc.h"
#include "core/net.h"
#include "network/downloadmanager.h"
#include "session/session.h"
#include "settings/preferences.h"
#include "web/apierror.h"
#include "advancedkeys.h"
#include "behaviourkeys.h"
#include "connectionkeys.h"
#include "cookierecords.h"
#include "webuikeys.h"

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString WEBAPI_VERSION = u"2.11.4"_s;

    // Every key of the preferences object, in the order "setPreferences" applies them.
    PreferenceKeys allPreferenceKeys(IApplication *app)
    {
        // The groups are joined in the order they must be applied, so moving one changes which
        // settings are already in place when a later record runs.
        return PreferenceKeyGroups::behaviourKeys(app) + PreferenceKeyGroups::connectionKeys()
            + PreferenceKeyGroups::webUIKeys() + PreferenceKeyGroups::advancedKeys(app);
    }

    QString addressText(const QHostAddress &address)
    {
        // An interface name in an IPv6 scope becomes the interface's index.
        return (address.protocol() == QAbstractSocket::IPv6Protocol)
            ? Utils::Net::canonicalIPv6Addr(address).toString()
            : address.toString();
    }
}

void AppController::webapiVersionAction()
{
    setResult(WEBAPI_VERSION);
}

void AppController::versionAction()
{
    setResult(QStringLiteral(ZENDRIX_VERSION_TEXT));
}

void AppController::buildInfoAction()
{
    // The Qt version is the one compiled against, as QT_VERSION_STR is a macro. Bitness comes from
    // the pointer size in bytes: 8 * 8 gives 64.
    setResult(QJsonObject {
        {u"qt"_s, QStringLiteral(QT_VERSION_STR)},
        {u"libtorrent"_s, Utils::Misc::libtorrentVersionString()},
        {u"boost"_s, Utils::Misc::boostVersionString()},
        {u"openssl"_s, Utils::Misc::opensslVersionString()},
        {u"zlib"_s, Utils::Misc::zlibVersionString()},
        {u"platform"_s, u"linux"_s},
        {u"bitness"_s, (QT_POINTER_SIZE * 8)}
    });
}

// The timer is bound to the application object, not to this controller, so the exit still happens
// if the controller is gone when the 100 ms are over.
void AppController::shutdownAction()
{
    // The answer goes out first; the orderly clean-up runs once the event loop has ended.
    QTimer::singleShot(100ms, Qt::CoarseTimer, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}

void AppController::preferencesAction()
{
    QJsonObject result;
    for (const PreferenceKey &key : allPreferenceKeys(app()))
    {
        // A record without a reader is left out of the answer altogether rather than reported as
        // null.
        if (key.read)
            result.insert(key.name, key.read());
    }
    setResult(result);
}

void AppController::setPreferencesAction()
{
    requireParams({u"json"_s});

    // Anything but a JSON object changes nothing.
    const QVariantMap request = QJsonDocument::fromJson(params().value(u"json"_s).toUtf8()).object().toVariantMap();
    // The loop walks the table, not the request, so the client's key order has no effect and names
    // missing from the table are ignored.
    for (const PreferenceKey &key : allPreferenceKeys(app()))
    {
        if (!key.apply)
            continue;

        // Presence decides, not content: a key sent as null is still found and applied. A record
        // marked appliedWhenAbsent gets an invalid QVariant when its key is missing, and can look
        // up related keys in the request passed along.
        if (const auto value = request.constFind(key.name); value != request.cend())
            key.apply(*value, request);
        else if (key.appliedWhenAbsent)
            key.apply({}, request);
    }

    // Called once, after the whole table has been walked, so it runs with all the new values set.
    Preferences::instance()->apply();
}

void AppController::defaultSavePathAction()
{
    setResult(BitTorrent::Session::instance()->defaultSavePath().toString());
}

void AppController::sendTestEmailAction()
{
    // Nothing to report: with notification off nothing is sent, and a failed
    // delivery is logged by the mail client.
    app()->sendTestEmail();
}

void AppController::getDirectoryContentAction()
{
    requireParams({u"dirPath"_s});

    // A leading ':' names the program's embedded resources, which are no business of the client.
    const QString dirPath = params().value(u"dirPath"_s);
    // A relative path would depend on the working directory of the process, so "docs" is refused
    // while "/srv/docs" passes. Malformed paths are told apart from absent directories by the
    // error type.
    if (dirPath.isEmpty() || dirPath.startsWith(u':') || QDir::isRelativePath(dirPath))
        throw APIError(APIErrorType::BadParams, tr("Invalid directory path"));
    if (!QFileInfo(dirPath).isDir())
        throw APIError(APIErrorType::NotFound, tr("Directory does not exist"));

    const QString mode = params().value(u"mode"_s, u"all"_s);
    // QDir::Hidden is not among the filters, so on Linux names with a leading dot are left out in
    // all three modes.
    QDir::Filters filters = QDir::NoDotAndDotDot;
    if (mode == u"dirs")
        filters |= QDir::Dirs;
    else if (mode == u"files")
        filters |= QDir::Files;
    else if (mode == u"all")
        filters |= (QDir::Dirs | QDir::Files);
    else
        throw APIError(APIErrorType::BadParams, tr("Invalid mode, allowed values: %1").arg(u"all, dirs, files"_s));

    QJsonArray result;
    // Without the Subdirectories flag only one level is listed. next() returns the path including
    // dirPath, such as "/srv/docs/a.txt", and the entries come in no sorted order.
    QDirIterator it {dirPath, filters};
    while (it.hasNext())
        result.append(it.next());
    setResult(result);
}

void AppController::cookiesAction()
{
    setResult(CookieRecords::toJson(Net::DownloadManager::instance()->allCookies()));
}

void AppController::setCookiesAction()
{
    requireParams({u"cookies"_s});

    const auto cookies = CookieRecords::fromJson(params().value(u"cookies"_s));
    // Throwing here leaves the stored cookies untouched, since they are set only once the whole
    // text has been parsed.
    if (!cookies)
        throw APIError(APIErrorType::BadParams, cookies.error());
    Net::DownloadManager::instance()->setAllCookies(cookies.value());
}

void AppController::networkInterfaceListAction()
{
    QJsonArray result;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
    {
        // "value" carries the system name, which is what the address list action below expects as
        // "iface". Interfaces without addresses are not offered.
        if (!iface.addressEntries().isEmpty())
            result.append(QJsonObject {{u"name"_s, iface.humanReadableName()}, {u"value"_s, iface.name()}});
    }
    setResult(result);
}

void AppController::networkInterfaceAddressListAction()
{
    requireParams({u"iface"_s});

    QJsonArray result;
    const QString ifaceName = params().value(u"iface"_s);
    if (ifaceName.isEmpty())
    {
        // Every address of every interface that is up.
        for (const QHostAddress &address : QNetworkInterface::allAddresses())
            result.append(addressText(address));
    }
    else
    {
        // An unknown name yields an invalid interface with no entries, so the answer is an empty
        // array and not an error.
        for (const QNetworkAddressEntry &entry : QNetworkInterface::interfaceFromName(ifaceName).addressEntries())
            result.append(addressText(entry.ip()));
    }
    setResult(result);
}
