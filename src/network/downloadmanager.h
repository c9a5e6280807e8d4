#pragma once

#include <QtGlobal>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkProxy>
#include <QObject>
#include <QQueue>
#include <QSet>

#include "network/downloadrequest.h"
#include "network/serviceid.h"

class QNetworkAccessManager;
class QNetworkReply;
class QSslError;

namespace Net
{
    class DownloadHandler;
    class DownloadHandlerImpl;

    // The program's one HTTP(S) client: all downloads share its connections, its proxy
    // and its persistent cookie jar. Registered ("sequential") services get one request
    // at a time with a pause after each reply.
    class DownloadManager final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(DownloadManager)

    public:
        static void initInstance();
        static void freeInstance();
        static DownloadManager *instance();

        // Never emits the handler's finished() from within this call.
        DownloadHandler *download(const DownloadRequest &downloadRequest, bool useProxy);

        void registerSequentialService(const ServiceID &serviceID, qint64 pauseSeconds);

        QList<QNetworkCookie> allCookies() const;
        void setAllCookies(const QList<QNetworkCookie> &cookieList);

        static bool hasSupportedScheme(const QString &url);

    private:
        class NetworkCookieJar;

        explicit DownloadManager(QObject *parent = nullptr);
        ~DownloadManager() override = default;

        void applyProxySettings();
        void processRequest(DownloadHandlerImpl *downloadHandler);
        void processWaitingJobs(const ServiceID &serviceID);
        void handleReplyFinished(const ServiceID &serviceID);

        static DownloadManager *m_instance;

        NetworkCookieJar *m_cookieJar = nullptr;
        QNetworkAccessManager *m_networkManager = nullptr;
        QNetworkProxy m_proxy {QNetworkProxy::NoProxy};

        QHash<ServiceID, qint64> m_sequentialServices;
        QSet<ServiceID> m_busyServices;
        QHash<ServiceID, QQueue<DownloadHandlerImpl *>> m_waitingJobs;
    };

    namespace Private
    {
        // The browser-like user agent for the given moment (nanoseconds since the epoch):
        // its version number advances by one every mean Gregorian month.
        QString defaultUserAgent(qint64 nanosecondsSinceEpoch);
    }
}
