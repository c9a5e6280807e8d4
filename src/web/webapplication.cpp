/*
 * Serves the web interface: turns each HTTP request into an answer from an API action or a file.
 * processRequest vets the request, finds or starts its session and hands it to doProcessRequest,
 * which routes API paths through the action table to a controller and other paths to
 * sendWebUIFile. Failures travel as HTTPError up to answerErrors, which writes them into the
 * response. An action that answers later leaves a pending result, and answerLater completes the
 * request when that is resumed. Settings are copied from Preferences by configure, on construction
 * and on each change, and requests are served from those copies.
 */
#include "webapplication.h"

#include <algorithm>
#include <array>
#include <exception>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QMimeType>
#include <QNetworkCookie>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "core/fs.h"
#include "core/iapplication.h"
#include "core/io.h"
#include "core/misc.h"
#include "core/random.h"
#include "http/httperror.h"
#include "intake/torrentcreationmanager.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "api/appcontroller.h"
#include "api/logcontroller.h"
#include "api/rsscontroller.h"
#include "api/searchcontroller.h"
#include "api/synccontroller.h"
#include "api/torrentcreatorcontroller.h"
#include "api/torrentrecordstore.h"
#include "api/torrentscontroller.h"
#include "api/transfercontroller.h"
#include "apiactiontable.h"
#include "apierror.h"
#include "authcontroller.h"
#include "freediskspacechecker.h"
#include "requestvetting.h"
#include "webrequest.h"
#include "websession.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString DEFAULT_SESSION_COOKIE_NAME = u"SID"_s;
    const QString HEADER_COOKIE = u"cookie"_s;

    // Files lie in "public" and "private" below the root, in the built-in interface and an
    // alternative one alike; sendWebUIFile picks between them by session.
    const QString WWW_FOLDER = u":/www"_s;
    const QString PUBLIC_FOLDER = u"/public"_s;
    const QString PRIVATE_FOLDER = u"/private"_s;
    const QString INDEX_HTML = u"/index.html"_s;
    const QString PATH_PREF_HTML = u"views/preferences.html"_s;

    // 10485760 bytes; sendFile reads no larger file, since it holds the whole content in memory.
    const qint64 MAX_ALLOWED_FILESIZE = 10 * 1024 * 1024;
    // Milliseconds between the end of one measurement and the start of the next.
    const int FREEDISKSPACE_CHECK_TIMEOUT = 30000;
    // How often sessions past their timeout are looked for: what they hold
    // goes soon after they expire, not when some client next comes.
    const int EXPIRED_SESSIONS_SWEEP_INTERVAL = 5000;

    QString createLanguagesOptionsHtml()
    {
        // Always the built-in set: an alternative interface brings no language list of its own.
        const QStringList translations = QDir(u":/www/translations"_s)
                .entryList({u"webui_*.qm"_s}, QDir::Files, QDir::Name);

        QStringList languages;
        languages.reserve(translations.size());
        for (const QString &file : translations)
        {
            // Cuts the 6 characters of "webui_" and the 3 of ".qm": "webui_de.qm" has 11, so 2 are
            // taken from position 6, giving "de".
            const QString localeStr = file.mid(6, (file.size() - 6 - 3));
            languages.append(u"<option value=\"%1\">%2</option>"_s
                    .arg(localeStr, Utils::Misc::languageToLocalizedString(localeStr)));
        }
        return languages.join(u'\n');
    }

    // The lifetimes are in seconds: 7 days for images, 12 hours for style sheets and scripts.
    // Pages are not stored, because one path such as "/" names different files before and after
    // login.
    QString cacheControlForMimeType(const QString &mimeType)
    {
        const QString type = mimeType.toLower();
        if (type.startsWith(u"image/"))
            return u"private, max-age=604800"_s;
        if ((type == Http::CONTENT_TYPE_CSS) || (type == Http::CONTENT_TYPE_JS))
            return u"private, max-age=43200"_s;
        return u"no-store"_s;
    }

    // Splits a Cookie header into names and values. From a=1; b="x"; c it gets a as 1 and b as x,
    // and skips c, which has no "=". A name sent twice keeps the later value.
    QMap<QString, QString> parseCookie(const QStringView cookieStr)
    {
        QMap<QString, QString> ret;
        const QList<QStringView> cookies = cookieStr.split(u';', Qt::SkipEmptyParts);
        for (const QStringView cookie : cookies)
        {
            // Only the first "=" separates, so a value may contain more of them.
            const qsizetype idx = cookie.indexOf(u'=');
            if (idx < 0)
                continue;

            const QString name = cookie.left(idx).trimmed().toString();
            QStringView value = cookie.mid(idx + 1).trimmed();
            // The size test keeps a lone quote, which both starts and ends with one, from counting
            // as a quoted value.
            if ((value.size() > 1) && value.startsWith(u'"') && value.endsWith(u'"'))
                value = value.mid(1, (value.size() - 2));
            ret.insert(name, value.toString());
        }
        return ret;
    }

    Path builtinRootFolder()
    {
        return Path(WWW_FOLDER);
    }

    // Runs an action; its failures become the HTTP errors they stand for.
    APIResult runAction(const std::function<APIResult ()> &action)
    {
        try
        {
            return action();
        }
        catch (const APIError &error)
        {
            // The API error kind picks the status; a kind not listed here is answered as
            // forbidden.
            switch (error.type())
            {
            case APIErrorType::BadParams:
                throw BadRequestHTTPError(error.message());
            case APIErrorType::BadData:
                throw UnsupportedMediaTypeHTTPError(error.message());
            case APIErrorType::Conflict:
                throw ConflictHTTPError(error.message());
            case APIErrorType::NotFound:
                throw NotFoundHTTPError(error.message());
            case APIErrorType::AccessDenied:
            default:
                throw ForbiddenHTTPError(error.message());
            }
        }
        catch (const HTTPError &)
        {
            // Already carries its status; without this clause a general one below would turn it
            // into an internal error.
            throw;
        }
        // A fault in one action must not take the daemon down: only this
        // request fails.
        catch (const Exception &error)
        {
            qWarning("Web API action failed: %s", qUtf8Printable(error.message()));
            throw InternalServerErrorHTTPError();
        }
        catch (const std::exception &error)
        {
            qWarning("Web API action failed: %s", error.what());
            throw InternalServerErrorHTTPError();
        }
        catch (...)
        {
            throw InternalServerErrorHTTPError();
        }
    }
}

// Reads the settings, then sets up the cookie name, the measuring thread and the session sweep.
// The checker has no parent, as Qt moves only parentless objects to another thread; the timers,
// the record store and the authentication controller are children and go with the application.
WebApplication::WebApplication(IApplication *app, QObject *parent)
    : ApplicationComponent(app, parent)
    , m_cacheID(QString::number(Utils::Random::rand(), 36))
    , m_apiPathPattern(u"^/api/v2/(?<scope>[A-Za-z_][A-Za-z_0-9]*)/(?<action>[A-Za-z_][A-Za-z_0-9]*)$"_s)
    , m_authController(new AuthController(this, app, this))
    , m_workerThread(new QThread)
    , m_freeDiskSpaceChecker(new FreeDiskSpaceChecker)
    , m_freeDiskSpaceCheckingTimer(new QTimer(this))
    , m_recordStore(new TorrentRecordStore(this))
    , m_expiredSessionsTimer(new QTimer(this))
{
    // Run now, so that the first request finds the settings in place; the connection repeats it on
    // each change.
    configure();
    connect(Preferences::instance(), &Preferences::changed, this, &WebApplication::configure);

    // Read here and not in configure: a name changed while running would orphan the cookies
    // clients already hold. A new one counts from the next construction.
    const QString cookieName = Preferences::instance()->webAPISessionCookieName();
    m_sessionCookieName = cookieName;
    if (cookieName.isEmpty())
    {
        m_sessionCookieName = DEFAULT_SESSION_COOKIE_NAME;
    }
    else
    {
        // Letters, digits, "_" and "-" up to 128 characters pass; "my.sid" falls back to the
        // default because of the dot.
        static const QRegularExpression invalidNameChars {u"[^a-zA-Z0-9_\\-]"_s};
        if ((cookieName.size() > 128) || cookieName.contains(invalidNameChars))
        {
            LogMsg(tr("Unacceptable session cookie name is specified: '%1'. Default one is used.")
                    .arg(cookieName), Log::Warning);
            m_sessionCookieName = DEFAULT_SESSION_COOKIE_NAME;
        }
    }

    // From here on the checker's slots run on the worker thread, so signals to and from it cross
    // threads through the event queues.
    m_freeDiskSpaceChecker->moveToThread(m_workerThread.get());
    connect(m_workerThread.get(), &QThread::finished, m_freeDiskSpaceChecker, &QObject::deleteLater);
    m_workerThread->setObjectName(u"WebApplication m_workerThread"_s);
    m_workerThread->start();

    // A single-shot timer restarted after each measurement: a slow volume can
    // never make measurements pile up.
    m_freeDiskSpaceCheckingTimer->setInterval(FREEDISKSPACE_CHECK_TIMEOUT);
    m_freeDiskSpaceCheckingTimer->setSingleShot(true);
    connect(m_freeDiskSpaceCheckingTimer, &QTimer::timeout
            , m_freeDiskSpaceChecker, &FreeDiskSpaceChecker::check);
    // The signal is emitted only after a real measurement, so a check that finds no BitTorrent
    // session does not start the timer again.
    connect(m_freeDiskSpaceChecker, &FreeDiskSpaceChecker::checked
            , m_freeDiskSpaceCheckingTimer, qOverload<>(&QTimer::start));
    // Queued, so that the first measurement runs on the worker thread and construction does not
    // wait for the volume.
    QMetaObject::invokeMethod(m_freeDiskSpaceChecker, &FreeDiskSpaceChecker::check, Qt::QueuedConnection);

    connect(m_expiredSessionsTimer, &QTimer::timeout, this, &WebApplication::removeExpiredSessions);
    m_expiredSessionsTimer->start(EXPIRED_SESSIONS_SWEEP_INTERVAL);
}

WebApplication::~WebApplication()
{
    // Sessions go first: their controllers use the record store, a child that lives until the base
    // class destructor.
    qDeleteAll(m_sessions);
    m_sessions.clear();
    // The thread's end queues the checker's deletion; stopping it first keeps
    // a measurement from running into a half-destroyed object.
    m_workerThread.reset();
}

void WebApplication::setUsername(const QString &username)
{
    m_authController->setUsername(username);
}

void WebApplication::setPasswordHash(const QByteArray &passwordHash)
{
    m_authController->setPasswordHash(passwordHash);
}

void WebApplication::setPendingPasswordHash(const std::shared_future<QByteArray> &passwordHash)
{
    m_authController->setPendingPasswordHash(passwordHash);
}

// Rereads the settings that requests are served from. It runs on every preferences change,
// whatever changed, so it rebuilds its lists from nothing, but drops the translated files only
// when the root folder or the locale really differs.
void WebApplication::configure()
{
    const auto *pref = Preferences::instance();

    const bool isAltUIUsed = pref->isAltWebUIEnabled();
    const Path rootFolder = isAltUIUsed ? pref->webUIRootFolder() : builtinRootFolder();
    if ((isAltUIUsed != m_isAltUIUsed) || (rootFolder != m_rootFolder))
    {
        m_isAltUIUsed = isAltUIUsed;
        m_rootFolder = rootFolder;
        m_translatedFiles.clear();
        if (isAltUIUsed)
            LogMsg(tr("Using custom WebUI. Location: \"%1\".").arg(m_rootFolder.toString()));
        else
            LogMsg(tr("Using built-in WebUI."));
    }

    const QString newLocale = pref->locale();
    if (m_currentLocale != newLocale)
    {
        m_currentLocale = newLocale;
        // The cached files hold texts in the old language, and sendFile would go on serving them
        // while the files on disk stay unchanged.
        m_translatedFiles.clear();

        // "C" is the system's way of asking for no translation: the pages' own
        // texts are what it wants, so there is nothing to load or miss.
        if (newLocale == u"C")
        {
            m_translationFileLoaded = false;
        }
        else
        {
            // For the built-in root and "de" this asks for ":/www/translations/webui_de";
            // QTranslator tries the ".qm" suffix itself. The locale is appended to the finished
            // path, so that it becomes part of the file name and not a folder.
            m_translationFileLoaded = m_translator.load((m_rootFolder / Path(u"translations/webui_"_s)).data() + newLocale);
            if (m_translationFileLoaded)
                LogMsg(tr("WebUI translation for selected locale (%1) has been successfully loaded.").arg(newLocale));
            else
                LogMsg(tr("Couldn't load WebUI translation for selected locale (%1).").arg(newLocale), Log::Warning);
        }
    }

    m_isLocalAuthEnabled = pref->isWebUILocalAuthEnabled();
    m_isAuthSubnetWhitelistEnabled = pref->isWebUIAuthSubnetWhitelistEnabled();
    m_authSubnetWhitelist = pref->webUIAuthSubnetWhitelist();
    m_sessionTimeout = pref->webUISessionTimeout();

    m_domainList = pref->webUIServerDomains().split(u';', Qt::SkipEmptyParts);
    // The patterns must cover a whole host, so the space in "a.lan; b.lan" would keep the second
    // from matching.
    std::for_each(m_domainList.begin(), m_domainList.end(), [](QString &entry) { entry = entry.trimmed(); });

    m_isCSRFProtectionEnabled = pref->isWebUICSRFProtectionEnabled();
    m_isSecureCookieEnabled = pref->isWebUISecureCookieEnabled();
    m_isHostHeaderValidationEnabled = pref->isWebUIHostHeaderValidationEnabled();
    m_isHttpsEnabled = pref->isWebUIHTTPSEnabled();

    // Emptied first, since each run appends the full set again.
    m_prebuiltHeaders.clear();
    m_prebuiltHeaders.push_back({Http::HEADER_X_XSS_PROTECTION, u"1; mode=block"_s});
    m_prebuiltHeaders.push_back({Http::HEADER_X_CONTENT_TYPE_OPTIONS, u"nosniff"_s});

    if (!m_isAltUIUsed)
    {
        m_prebuiltHeaders.push_back({Http::HEADER_CROSS_ORIGIN_OPENER_POLICY, u"same-origin"_s});
        m_prebuiltHeaders.push_back({Http::HEADER_REFERRER_POLICY, u"same-origin"_s});
    }

    const bool isClickjackingProtectionEnabled = pref->isWebUIClickjackingProtectionEnabled();
    if (isClickjackingProtectionEnabled)
        m_prebuiltHeaders.push_back({Http::HEADER_X_FRAME_OPTIONS, u"SAMEORIGIN"_s});

    // An alternative interface gets no source rules, as what its pages load is not known here.
    // With it, and with clickjacking protection and HTTPS both off, the text is empty and the
    // header is left out.
    const QString contentSecurityPolicy =
        (m_isAltUIUsed
            ? QString()
            : u"default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' 'unsafe-inline'; object-src 'none'; form-action 'self'; frame-src 'self' blob:;"_s)
        + (isClickjackingProtectionEnabled ? u" frame-ancestors 'self';"_s : QString())
        + (m_isHttpsEnabled ? u" upgrade-insecure-requests;"_s : QString());
    if (!contentSecurityPolicy.isEmpty())
        m_prebuiltHeaders.push_back({Http::HEADER_CONTENT_SECURITY_POLICY, contentSecurityPolicy});

    // Added last, so finishResponse sets them after the built-in ones.
    if (pref->isWebUICustomHTTPHeadersEnabled())
    {
        const QString customHeaders = pref->webUICustomHTTPHeaders().trimmed();
        const QList<QStringView> customHeaderLines = QStringView(customHeaders).split(u'\n', Qt::SkipEmptyParts);
        for (const QStringView line : customHeaderLines)
        {
            // Split at the first colon only: "X-Link: a:b" gives the value "a:b". A line without a
            // colon is reported and skipped, and the others still count.
            const qsizetype idx = line.indexOf(u':');
            if (idx < 0)
            {
                LogMsg(tr("Missing ':' separator in WebUI custom HTTP header: \"%1\"").arg(line.toString())
                        , Log::Warning);
                continue;
            }

            const QString header = line.left(idx).trimmed().toString();
            const QString value = line.mid(idx + 1).trimmed().toString();
            m_prebuiltHeaders.push_back({header, value});
        }
    }

    m_isReverseProxySupportEnabled = pref->isWebUIReverseProxySupportEnabled();
    if (m_isReverseProxySupportEnabled)
    {
        const QStringList proxyList = pref->webUITrustedReverseProxiesList().split(u';', Qt::SkipEmptyParts);

        m_trustedReverseProxyList.clear();
        m_trustedReverseProxyList.reserve(proxyList.size());
        for (QString proxy : proxyList)
        {
            // A bare address stands for itself alone: /32 covers all the bits of an IPv4 address,
            // /128 all those of an IPv6 one. Other text stays as it is and is dropped if
            // parseSubnet cannot read it.
            if (!proxy.contains(u'/'))
            {
                const QAbstractSocket::NetworkLayerProtocol protocol = QHostAddress(proxy).protocol();
                if (protocol == QAbstractSocket::IPv4Protocol)
                    proxy.append(u"/32");
                else if (protocol == QAbstractSocket::IPv6Protocol)
                    proxy.append(u"/128");
            }

            const std::optional<Utils::Net::Subnet> subnet = Utils::Net::parseSubnet(proxy);
            if (subnet)
                m_trustedReverseProxyList.push_back(subnet.value());
        }

        // Without a usable entry no proxy can be recognised, so support goes off:
        // resolveClientAddress then gives the peer, and isSecureRequest goes by the HTTPS setting.
        if (m_trustedReverseProxyList.isEmpty())
            m_isReverseProxySupportEnabled = false;
    }
}

// Takes a request to its answer. The receiver gets the response before this returns, or, when the
// action left a pending result, from the resumer that answerLater sets. An HTTP error on the way
// leaves the pending result empty, so it is answered at once.
void WebApplication::processRequest(const Http::Request &request, const Http::Environment &env
        , const ResponseReceiver &receiver)
{
    WebRequest call;
    call.request = request;
    call.env = env;
    // A GET takes its parameters from the query, any other method from the posted fields; the
    // query of a POST does not reach params.
    if (call.request.method == Http::METHOD_GET)
    {
        for (auto iter = call.request.query.cbegin(); iter != call.request.query.cend(); ++iter)
            call.params[iter.key()] = QString::fromUtf8(iter.value());
    }
    else
    {
        call.params = call.request.posts;
    }

    std::shared_ptr<APIPendingResult> pending;
    answerErrors(call.response, [&]
    {
        // Vetting comes before the session lookup, so a refused request neither renews nor starts
        // a session.
        const bool isValidRequest = !(m_isCSRFProtectionEnabled && isCrossSiteRequest(call.request, call.env))
                && !(m_isHostHeaderValidationEnabled && !validateHostHeader(call.request, call.env));
        if (!isValidRequest)
            throw UnauthorizedHTTPError();

        // Needed before sessionInitialize, which asks isAuthNeeded about this address.
        call.clientAddress = resolveClientAddress(call.request, call.env);

        sessionInitialize(call);
        pending = doProcessRequest(call);
    });

    if (pending)
        answerLater(pending, call, receiver);
    else
        receiver(finishResponse(call.response));
}

// Arms the pending result to finish the request later. resumeOn drops a step when no resumer is
// set, so this has to happen before the action's work can complete. The resumer captures this
// object and must not run after its end.
void WebApplication::answerLater(const std::shared_ptr<APIPendingResult> &pending, const WebRequest &call
        , const ResponseReceiver &receiver)
{
    // The request goes on from where it stopped, with what it had set; its
    // session is looked up again, since other requests are served in the
    // meantime and one of them may have ended it.
    WebRequest stopped;
    // The parameters are not carried over, so a step must not count on finding them in the
    // restored request. The session is kept by id, as its pointer may be dead by then.
    stopped.request = call.request;
    stopped.env = call.env;
    stopped.clientAddress = call.clientAddress;
    stopped.response = call.response;
    // An empty id means that the request had no session when it stopped, as with a login; the step
    // can then start one on the restored request.
    pending->setResumer([this, receiver, stopped = std::move(stopped)
            , sessionId = (call.session ? call.session->id() : QString())]
            (const APIPendingResult::RequestStep &step)
    {
        // A fresh copy, because the captured request is const inside the lambda while the step may
        // change session and response.
        WebRequest resumed = stopped;
        resumed.session = sessionId.isEmpty() ? nullptr : m_sessions.value(sessionId);

        // runAction turns the step's failures into HTTP errors and answerErrors writes those down,
        // as on the direct path. A pending result returned by the step is not looked at, so the
        // step must finish the answer.
        answerErrors(resumed.response, [&] { printResult(resumed.response, runAction([&] { return step(resumed); })); });
        receiver(finishResponse(resumed.response));
    });
}

// Runs the work and turns an HTTPError into a status and a plain-text body; an error without a
// message shows its status text instead. Other exceptions pass through to the caller.
void WebApplication::answerErrors(WebResponse &response, const std::function<void ()> &work)
{
    try
    {
        work();
    }
    catch (const HTTPError &error)
    {
        response.status(error.statusCode(), error.statusText());
        response.print((!error.message().isEmpty() ? error.message() : error.statusText()), Http::CONTENT_TYPE_TXT);
    }
}

Http::Response WebApplication::finishResponse(WebResponse &response) const
{
    // Last, so that these replace any header of the same name set on the way.
    for (const Http::Header &prebuiltHeader : std::as_const(m_prebuiltHeaders))
        response.setHeader(prebuiltHeader);

    return response.response();
}

// True means that the request is to be refused, the reverse of the check's own result. The warning
// is logged here because the check only returns it.
bool WebApplication::isCrossSiteRequest(const Http::Request &request, const Http::Environment &env) const
{
    const nonstd::expected<void, QString> result = RequestVetting::checkSameSite(request, env);
    if (!result)
        LogMsg(result.error(), Log::Warning);
    return !result;
}

bool WebApplication::validateHostHeader(const Http::Request &request, const Http::Environment &env) const
{
    const nonstd::expected<void, QString> result = RequestVetting::checkHostHeader(request, env, m_domainList);
    if (!result)
        LogMsg(result.error(), Log::Warning);
    return result.has_value();
}

QHostAddress WebApplication::resolveClientAddress(const Http::Request &request, const Http::Environment &env) const
{
    if (!m_isReverseProxySupportEnabled)
        return env.clientAddress;
    return RequestVetting::resolveClientAddress(request, env, m_trustedReverseProxyList);
}

// Answers at once and returns null, or returns the pending result of an action that answers later.
// Refusals come in a fixed order: no session (403), unknown scope or action (404), wrong method
// (405). Without a session an unknown action is thus answered like a protected one.
std::shared_ptr<APIPendingResult> WebApplication::doProcessRequest(WebRequest &call)
{
    // For "/api/v2/auth/login" the scope is "auth" and the action "login". A path with a further
    // segment or no action does not match and is looked up as a file.
    const QRegularExpressionMatch match = m_apiPathPattern.match(call.request.path);
    if (!match.hasMatch())
    {
        sendWebUIFile(call);
        return {};
    }

    // API answers depend on the session and change with every call: no cache may keep them.
    call.response.setHeader({Http::HEADER_CACHE_CONTROL, u"no-store"_s});

    const QStringView scope = match.capturedView(u"scope"_s);
    const APIAction *action = APIActionTable::find(scope, match.capturedView(u"action"_s));

    if (!call.session && !(action && (action->access == APIAction::Access::Public)))
        throw ForbiddenHTTPError();

    // The session's own controllers are tried first. "auth" is the one scope served by the
    // application itself, since login has to work before there is a session.
    APIController *controller = nullptr;
    if (call.session)
        controller = call.session->getAPIController(scope.toString());
    if (!controller)
    {
        if (scope == u"auth")
            controller = m_authController;
        else
            throw NotFoundHTTPError();
    }
    // The scope's controller lacks an action of that name when the table has
    // none, or names another controller's.
    if (!action || !controller->metaObject()->inherits(action->controllerType))
        throw NotFoundHTTPError();

    if ((action->methods == APIAction::Methods::PostOnly) && (call.request.method != Http::METHOD_POST))
        throw MethodNotAllowedHTTPError();

    const APIResult result = runAction([&] { return controller->run(action->handler, call); });
    // Nothing is printed yet; the resumer set in answerLater prints the step's result instead.
    if (result.pending)
        return result.pending;

    printResult(call.response, result);
    return {};
}

// The type held by the data decides the form of the body. An empty result has no type and ends in
// the default branch as an empty text.
void WebApplication::printResult(WebResponse &response, const APIResult &result)
{
    switch (result.data.userType())
    {
    case QMetaType::QJsonDocument:
        response.print(result.data.toJsonDocument().toJson(QJsonDocument::Compact), Http::CONTENT_TYPE_JSON);
        break;
    case QMetaType::QByteArray:
        {
            const auto resultData = result.data.toByteArray();
            response.print(resultData, (!result.mimeType.isEmpty() ? result.mimeType : Http::CONTENT_TYPE_TXT));
            // The download name counts for a single byte array only; the other branches do not
            // read it.
            if (!result.filename.isEmpty())
                response.setHeader({u"Content-Disposition"_s, u"attachment; filename=\"%1\""_s.arg(result.filename)});
        }
        break;
    case QMetaType::QByteArrayList:
        response.print(result.data.value<QByteArrayList>(), (!result.mimeType.isEmpty() ? result.mimeType : Http::CONTENT_TYPE_TXT));
        break;
    case QMetaType::QString:
    default:
        response.print(result.data.toString(), Http::CONTENT_TYPE_TXT);
        break;
    }
}

// Attaches the session named by the cookie, or starts one for a client that needs no login. A
// request may leave here without a session; doProcessRequest and sendWebUIFile then limit what it
// gets.
void WebApplication::sessionInitialize(WebRequest &call)
{
    Q_ASSERT(!call.session);

    const QString sessionId = parseCookie(call.request.headers.value(HEADER_COOKIE)).value(m_sessionCookieName);

    if (!sessionId.isEmpty())
    {
        call.session = m_sessions.value(sessionId);
        if (call.session)
        {
            // The sweep runs only every 5 seconds, so an expired session can still be in the table
            // and has to be refused here.
            if (call.session->hasExpired(m_sessionTimeout))
            {
                delete m_sessions.take(sessionId);
                call.session = nullptr;
            }
            else
            {
                // Each request restarts the idle time, so a session in use does not run out.
                call.session->updateTimestamp();
            }
        }
    }

    if (!call.session && !isAuthNeeded(call.clientAddress))
        sessionStart(call);
}

// Expects the address from resolveClientAddress: behind a proxy on the same machine the peer is
// loopback whoever the client is.
bool WebApplication::isAuthNeeded(const QHostAddress &clientAddress) const
{
    if (!m_isLocalAuthEnabled && clientAddress.isLoopback())
        return false;
    if (m_isAuthSubnetWhitelistEnabled && Utils::Net::isIPInSubnets(clientAddress, m_authSubnetWhitelist))
        return false;
    return true;
}

// Looks without touching: unlike sessionInitialize it neither renews the session nor deletes an
// expired one, since refuseBody asks before the request itself is processed.
WebSession *WebApplication::liveSession(const Http::Request &request) const
{
    const QString sessionId = parseCookie(request.headers.value(HEADER_COOKIE)).value(m_sessionCookieName);
    if (sessionId.isEmpty())
        return nullptr;
    WebSession *session = m_sessions.value(sessionId);
    return (session && !session->hasExpired(m_sessionTimeout)) ? session : nullptr;
}

// Judges a request by its head and body size; nullopt lets the body in. A body up to and including
// the limit passes for anyone; a larger one needs a live session or an address exempt from login.
// The size test comes first and spares small bodies the other lookups.
std::optional<Http::Response> WebApplication::refuseBody(const Http::Request &head, const Http::Environment &env
        , const qsizetype bodySize)
{
    if ((bodySize <= MAX_UNAUTHENTICATED_BODY_SIZE) || liveSession(head)
            || !isAuthNeeded(resolveClientAddress(head, env)))
    {
        return std::nullopt;
    }

    const QString message = tr("Http request body of a client that is not logged in exceeds the limit, closing socket. Limit: %1, IP: %2")
        .arg(QString::number(MAX_UNAUTHENTICATED_BODY_SIZE), env.clientAddress.toString());
    qWarning("%s", qUtf8Printable(message));
    LogMsg(message, Log::Warning);
    return Http::Response {413, u"Payload Too Large"_s};
}

QString WebApplication::generateSid() const
{
    QString sid;

    // A repeated id would replace a live session in the table, so another is drawn.
    do
    {
        // 6 numbers of 4 bytes make 24 bytes, and Base64 turns each 3 bytes into 4 characters: 32
        // in all, without "=" padding, as 24 divides by 3.
        std::array<quint32, 6> tmp {};
        std::generate(tmp.begin(), tmp.end(), [] { return Utils::Random::rand(); });
        // fromRawData only points at the array; toBase64 makes its own data while the array still
        // lives.
        sid = QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char *>(tmp.data()), sizeof(tmp))
                .toBase64());
    }
    while (m_sessions.contains(sid));

    return sid;
}

// Tells sessionStart whether the client's side of the connection is encrypted. A proxy may end
// HTTPS and pass the request on as plain HTTP; the forwarded protocol then says so, and otherwise
// the server's own setting counts.
bool WebApplication::isSecureRequest(const Http::Request &request) const
{
    if (m_isReverseProxySupportEnabled)
    {
        const QString forwardedProto = request.headers.value(Http::HEADER_X_FORWARDED_PROTO);
        if (forwardedProto.compare(u"https", Qt::CaseInsensitive) == 0)
            return true;
    }
    return m_isHttpsEnabled;
}

void WebApplication::removeExpiredSessions()
{
    // A timeout below 1 turns the sweep off.
    if (m_sessionTimeout < 1)
        return;

    for (auto iter = m_sessions.begin(); iter != m_sessions.end();)
    {
        if ((*iter)->hasExpired(m_sessionTimeout))
        {
            // Deleted before its entry is erased, as the pointer is gone afterwards. erase gives
            // the next position, so the loop advances by itself only in the other branch.
            delete *iter;
            iter = m_sessions.erase(iter);
        }
        else
        {
            ++iter;
        }
    }
}

void WebApplication::evictLeastRecentlyUsedSession()
{
    // The largest idle time marks the session unused for longest: of 10, 40 and 25 the second
    // goes. An empty table gives end() and is left alone.
    const auto leastRecentlyUsed = std::max_element(m_sessions.begin(), m_sessions.end()
            , [](const WebSession *left, const WebSession *right) { return left->idleTime() < right->idleTime(); });
    if (leastRecentlyUsed == m_sessions.end())
        return;

    delete *leastRecentlyUsed;
    m_sessions.erase(leastRecentlyUsed);
}

// Makes a session with its controllers, enters it in the table and sets its cookie on the answer.
// Runs after a successful login, and from sessionInitialize for clients exempt from login. Without
// a creation manager "torrentcreator" is not registered, and doProcessRequest answers that scope
// as not found.
void WebApplication::sessionStart(WebRequest &call)
{
    Q_ASSERT(!call.session);

    // Expired sessions go before a live one is given up. The loop then makes room for one more, so
    // the table stays within MAX_SESSIONS after the insertion.
    removeExpiredSessions();
    while (m_sessions.size() >= MAX_SESSIONS)
        evictLeastRecentlyUsedSession();

    call.session = new WebSession(generateSid(), app());
    // The session owns its controllers: per-client state ends with it.
    call.session->registerAPIController(u"app"_s, new AppController(app(), call.session));
    call.session->registerAPIController(u"log"_s, new LogController(app(), call.session));
    call.session->registerAPIController(u"rss"_s, new RSSController(app(), call.session));
    call.session->registerAPIController(u"search"_s, new SearchController(app(), call.session));
    // One record store serves the torrents and sync controllers of all sessions.
    call.session->registerAPIController(u"torrents"_s, new TorrentsController(m_recordStore, app(), call.session));
    // The application's one manager: creation jobs outlive the web session
    // that started them, and the web interface too.
    if (BitTorrent::TorrentCreationManager *manager = app() ? app()->torrentCreationManager() : nullptr)
        call.session->registerAPIController(u"torrentcreator"_s, new TorrentCreatorController(manager, app(), call.session));
    call.session->registerAPIController(u"transfer"_s, new TransferController(app(), call.session));

    auto *syncController = new SyncController(m_recordStore, app(), call.session);
    // The next measurement can be 30 seconds or more away, so the controller starts from the last
    // one. Afterwards the signal keeps it current until its destruction ends the connection.
    syncController->updateFreeDiskSpace(m_freeDiskSpaceChecker->lastResult());
    connect(m_freeDiskSpaceChecker, &FreeDiskSpaceChecker::checked, syncController, &SyncController::updateFreeDiskSpace);
    call.session->registerAPIController(u"sync"_s, syncController);
    // Later requests and resumed ones find the session through this table, by its id.
    m_sessions[call.session->id()] = call.session;

    QNetworkCookie cookie {m_sessionCookieName.toLatin1(), call.session->id().toLatin1()};
    cookie.setHttpOnly(true);
    // A browser does not send a Secure cookie back over plain HTTP, so setting it there would make
    // each following request look logged out.
    cookie.setSecure(m_isSecureCookieEnabled && isSecureRequest(call.request));
    cookie.setPath(u"/"_s);
    // Strict keeps the browser from sending the cookie with cross-site requests. None, which lets
    // it go along, is accepted by current browsers only together with Secure, so without that no
    // policy is set.
    if (m_isCSRFProtectionEnabled)
        cookie.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
    else if (cookie.isSecure())
        cookie.setSameSitePolicy(QNetworkCookie::SameSite::None);
    call.response.setHeader({Http::HEADER_SET_COOKIE, QString::fromLatin1(cookie.toRawForm())});
}

// Deletes the session and tells the browser to drop its cookie. The action that calls this belongs
// to the AuthController, which the application owns, so the running controller is not destroyed
// with the session's own.
void WebApplication::sessionEnd(WebRequest &call)
{
    Q_ASSERT(call.session);

    QNetworkCookie cookie {m_sessionCookieName.toLatin1()};
    // A browser replaces a stored cookie only when name and path agree, so this has to stay the
    // path that sessionStart sets.
    cookie.setPath(u"/"_s);
    // A date in the past makes the browser discard the cookie; a whole day leaves room for clocks
    // that disagree.
    cookie.setExpirationDate(QDateTime::currentDateTime().addDays(-1));

    delete m_sessions.take(call.session->id());
    call.session = nullptr;

    call.response.setHeader({Http::HEADER_SET_COOKIE, QString::fromLatin1(cookie.toRawForm())});
}

// Turns the request path into a file below the root and sends it. A client with a session gets the
// private file if there is one, else the public one; without a session only the public folder is
// used. For "/" that is index.html in the folder chosen.
void WebApplication::sendWebUIFile(WebRequest &call)
{
    // A NUL would cut the file name short below us.
    if (call.request.path.contains(u'\\') || call.request.path.contains(QChar(u'\0')))
        throw BadRequestHTTPError();

    // Whole segments are compared: "/a/../b" is refused, while a name such as "a..b" passes.
    const QList<QStringView> pathItems = QStringView(call.request.path).split(u'/', Qt::SkipEmptyParts);
    if (std::any_of(pathItems.cbegin(), pathItems.cend(), [](const QStringView item) { return (item == u"." || item == u".."); }))
        throw BadRequestHTTPError();

    const QString path = (call.request.path != u"/") ? call.request.path : INDEX_HTML;

    QString folder = call.session ? PRIVATE_FOLDER : PUBLIC_FOLDER;
    Path localPath = m_rootFolder / Path(folder + path);
    if (call.session && !localPath.exists())
    {
        folder = PUBLIC_FOLDER;
        localPath = m_rootFolder / Path(folder + path);
    }

    // An alternative folder lies on the real file system, where links may lead out of it; the
    // built-in files are Qt resources.
    if (m_isAltUIUsed)
    {
        if (!Utils::Fs::isRegularFile(localPath))
            throw InternalServerErrorHTTPError(tr("Unacceptable file type, only regular file is allowed."));

        const QString rootFolder = m_rootFolder.data();

        // Starts at the folder that holds the file. For root "/ui" and the file
        // "/ui/public/a/b/x.js" it tests "/ui/public/a/b" and "/ui/public/a", then stops at
        // "/ui/public", whose parent is the root, without testing it.
        QFileInfo fileInfo {localPath.parentPath().data()};
        // The walk ends at the folder below the root, or at the top of the file system.
        while (fileInfo.path() != rootFolder)
        {
            if (fileInfo.isSymLink())
                throw InternalServerErrorHTTPError(tr("Symlinks inside alternative UI folder are forbidden."));

            const QString parentPath = fileInfo.path();
            if (parentPath.isEmpty() || (parentPath == fileInfo.filePath()))
                throw InternalServerErrorHTTPError(tr("Unacceptable file type, only regular file is allowed."));
            fileInfo.setFile(parentPath);
        }

        // The walk leaves out the file itself and the first level: a link there
        // must still lead to a file inside the folder it was asked from.
        const QString folderPath = QDir(QFileInfo(rootFolder).canonicalFilePath()).filePath(folder.mid(1)) + u'/';
        // The canonical path has its links resolved, and is empty when the target does not exist,
        // which fails the test too. The slash at the end of the folder path keeps "/ui/public-old"
        // from passing as "/ui/public".
        if (!QFileInfo(localPath.data()).canonicalFilePath().startsWith(folderPath))
            throw InternalServerErrorHTTPError(tr("Symlinks inside alternative UI folder are forbidden."));
    }

    sendFile(call.response, localPath);
}

// Sends a file from the cache of translated texts if its entry is current, else from disk.
// configure empties the cache when the locale or the root folder changes.
void WebApplication::sendFile(WebResponse &response, const Path &path)
{
    // Taken before the file is read: if it is written in between, the entry carries the older time
    // and a later request reads it again.
    const QDateTime lastModified = Utils::Fs::lastModified(path);

    if (const auto it = m_translatedFiles.constFind(path);
        (it != m_translatedFiles.constEnd()) && (lastModified <= it->lastModified))
    {
        response.print(it->data, it->mimeType);
        response.setHeader({Http::HEADER_CACHE_CONTROL, cacheControlForMimeType(it->mimeType)});
        return;
    }

    const auto readResult = Utils::IO::readFile(path, MAX_ALLOWED_FILESIZE);
    if (!readResult)
    {
        const QString message = tr("Web server error. %1").arg(readResult.error().message);

        switch (readResult.error().kind)
        {
        case Utils::IO::ReadError::OpenFailed:
            throw NotFoundHTTPError();
        case Utils::IO::ReadError::NotRegularFile:
            throw InternalServerErrorHTTPError(tr("Unacceptable file type, only regular file is allowed."));
        // The answer may go to a client that is not logged in: the file's
        // local path stays in the log.
        case Utils::IO::ReadError::ExceedSize:
            qWarning("%s", qUtf8Printable(message));
            LogMsg(message, Log::Warning);
            throw InternalServerErrorHTTPError(tr("Web server error. File size exceeds limit of %1 bytes.")
                    .arg(MAX_ALLOWED_FILESIZE));
        case Utils::IO::ReadError::ReadFailed:
        case Utils::IO::ReadError::SizeMismatch:
            LogMsg(message, Log::Warning);
            throw InternalServerErrorHTTPError(tr("Web server error. File read error."));
        }

        throw InternalServerErrorHTTPError(tr("Web server error. Unknown error."));
    }

    QByteArray data = readResult.value();
    // The type decides both whether the content is translated and how long browsers may keep it.
    const QMimeType mimeType = QMimeDatabase().mimeTypeForFileNameAndData(path.data(), data);
    // Only text is translated and kept in memory; images and fonts are read anew each time.
    if (mimeType.inherits(u"text/plain"_s))
    {
        // The decoder drops a leading byte-order mark, so served text never carries one.
        QStringDecoder decoder {QStringDecoder::Utf8};
        QString text = decoder(data);
        translateDocument(text);

        // Only the preferences page in the private folder gets the list. It is filled in before
        // caching, so later requests do not build it again.
        if (path == (m_rootFolder / Path(PRIVATE_FOLDER) / Path(PATH_PREF_HTML)))
            text.replace(u"${LANGUAGE_OPTIONS}"_s, languageOptions());

        data = text.toUtf8();
        // Keyed by path, so a newer version of the file replaces its older entry.
        m_translatedFiles[path] = {data, mimeType.name(), lastModified};
    }

    response.print(data, mimeType.name());
    response.setHeader({Http::HEADER_CACHE_CONTROL, cacheControlForMimeType(mimeType.name())});
}

QString WebApplication::languageOptions() const
{
    return createLanguagesOptionsHtml();
}

// Replaces the markers by their texts in the current language and fills in the two placeholders. A
// text without markers still goes through one pass of the loop, so its placeholders are filled
// too.
void WebApplication::translateDocument(QString &data) const
{
    // In "ZDX_TR(Size (MB))ZDX_TR[CONTEXT=Dialog]" group 1 is "Size (MB)" and group 3 is "Dialog";
    // group 2 is only the repeated part inside group 1. A closing bracket belongs to the text
    // unless "ZDX_TR" follows it directly.
    const QRegularExpression regex {u"ZDX_TR\\((([^\\)]|\\)(?!ZDX_TR))+)\\)ZDX_TR\\[CONTEXT=([a-zA-Z_][a-zA-Z0-9_]*)\\]"_s};

    if (data.isEmpty())
        return;

    // "pt_BR" gives "pt".
    const QString langCode = m_currentLocale.left(2);

    int i = 0;
    bool found = true;
    while (i < data.size() && found)
    {
        QRegularExpressionMatch regexMatch;
        i = data.indexOf(regex, i, &regexMatch);
        if (i >= 0)
        {
            const QString sourceText = regexMatch.captured(1);
            const QString context = regexMatch.captured(3);

            // The translator gives an empty text for one it does not know, and the page then shows
            // the source text.
            const QString loadedText = m_translationFileLoaded
                ? m_translator.translate(context.toUtf8().constData(), sourceText.toUtf8().constData())
                : QString();
            QString translation = loadedText.isEmpty() ? sourceText : loadedText;
            // Texts end up inside HTML attributes and script strings, where a bare quote would end them.
            translation.replace(u'"', u"&#34;"_s);

            data.replace(i, regexMatch.capturedLength(), translation);
            // Goes on behind the inserted text, so that a translation is not itself searched for
            // markers.
            i += translation.length();
        }
        else
        {
            found = false;
        }

        data.replace(u"${LANG}"_s, langCode);
        // The id is drawn anew for each WebApplication, so URLs that carry it change after a
        // restart and browsers fetch scripts again instead of using copies stored for up to 12
        // hours.
        data.replace(u"${CACHEID}"_s, m_cacheID);
    }
}
