#pragma once

#include <functional>
#include <future>
#include <memory>
#include <utility>

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include "core/applicationcomponent.h"
#include "core/net.h"
#include "core/path.h"
#include "core/threaddeleter.h"
#include "http/irequesthandler.h"
#include "http/types.h"
#include "apiresult.h"
#include "isessionmanager.h"

class QThread;
class QTimer;

class AuthController;
class FreeDiskSpaceChecker;
class TorrentRecordStore;
class WebResponse;
class WebSession;
struct WebRequest;

// The request handler of the web interface: vets each request, keeps the web
// sessions, routes "/api/v2/<scope>/<action>" to the controller of the scope
// as the action table says, serves the interface's files and adds the
// security headers to every answer. What belongs to one request travels with
// it as a WebRequest.
class WebApplication final : public ApplicationComponent<QObject>
        , public Http::IRequestHandler, public ISessionManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebApplication)

public:
    // Sessions kept at most; the least recently used one makes room for a new
    // one, so clients exempt from authentication cannot grow memory without end.
    static const int MAX_SESSIONS = 1000;
    // The largest body taken from a client that is not logged in: a login form
    // and then some. Nothing such a client sends may cost the others time.
    static constexpr qsizetype MAX_UNAUTHENTICATED_BODY_SIZE = 64 * 1024;

    explicit WebApplication(IApplication *app, QObject *parent = nullptr);
    ~WebApplication() override;

    void processRequest(const Http::Request &request, const Http::Environment &env
            , const ResponseReceiver &receiver) override;
    std::optional<Http::Response> refuseBody(const Http::Request &head, const Http::Environment &env
            , qsizetype bodySize) override;

    void sessionStart(WebRequest &call) override;
    void sessionEnd(WebRequest &call) override;

    void setUsername(const QString &username);
    void setPasswordHash(const QByteArray &passwordHash);
    void setPendingPasswordHash(const std::shared_future<QByteArray> &passwordHash);

private:
    void configure();

    std::shared_ptr<APIPendingResult> doProcessRequest(WebRequest &call);
    void answerLater(const std::shared_ptr<APIPendingResult> &pending, const WebRequest &call
            , const ResponseReceiver &receiver);
    static void printResult(WebResponse &response, const APIResult &result);
    static void answerErrors(WebResponse &response, const std::function<void ()> &work);
    Http::Response finishResponse(WebResponse &response) const;
    bool isCrossSiteRequest(const Http::Request &request, const Http::Environment &env) const;
    bool validateHostHeader(const Http::Request &request, const Http::Environment &env) const;
    QHostAddress resolveClientAddress(const Http::Request &request, const Http::Environment &env) const;

    void sessionInitialize(WebRequest &call);
    bool isAuthNeeded(const QHostAddress &clientAddress) const;
    WebSession *liveSession(const Http::Request &request) const;
    QString generateSid() const;
    bool isSecureRequest(const Http::Request &request) const;
    void removeExpiredSessions();
    void evictLeastRecentlyUsedSession();

    void sendWebUIFile(WebRequest &call);
    void sendFile(WebResponse &response, const Path &path);
    void translateDocument(QString &data) const;
    QString languageOptions() const;

    struct TranslatedFile
    {
        QByteArray data;
        QString mimeType;
        QDateTime lastModified;
    };

    QHash<QString, WebSession *> m_sessions;
    const QString m_cacheID;

    const QRegularExpression m_apiPathPattern;

    bool m_isAltUIUsed = false;
    Path m_rootFolder;
    QHash<Path, TranslatedFile> m_translatedFiles;
    QString m_currentLocale;
    QTranslator m_translator;
    bool m_translationFileLoaded = false;

    AuthController *m_authController = nullptr;
    bool m_isLocalAuthEnabled = false;
    bool m_isAuthSubnetWhitelistEnabled = false;
    QList<Utils::Net::Subnet> m_authSubnetWhitelist;
    int m_sessionTimeout = 0;
    QString m_sessionCookieName;

    QStringList m_domainList;
    bool m_isCSRFProtectionEnabled = true;
    bool m_isSecureCookieEnabled = true;
    bool m_isHostHeaderValidationEnabled = true;
    bool m_isHttpsEnabled = false;

    bool m_isReverseProxySupportEnabled = false;
    QList<Utils::Net::Subnet> m_trustedReverseProxyList;

    QList<Http::Header> m_prebuiltHeaders;

    std::unique_ptr<QThread, Utils::ThreadDeleter> m_workerThread;
    FreeDiskSpaceChecker *m_freeDiskSpaceChecker = nullptr;
    QTimer *m_freeDiskSpaceCheckingTimer = nullptr;
    // The torrent records every web session's lists are made of.
    TorrentRecordStore *m_recordStore = nullptr;
    QTimer *m_expiredSessionsTimer = nullptr;
};
