/*
 * Declares the handler that the manager creates for each download and for each redirection hop. It
 * moves from waiting (no reply) to running (assignNetworkReply() called) to finished (m_isFinished
 * set), and does not go back.
 */
#pragma once

#include <QtGlobal>
#include <QNetworkReply>

#include "network/downloadhandler.h"
#include "network/downloadrequest.h"
#include "network/downloadresult.h"

class QUrl;

namespace Net
{
    class DownloadManager;

    class DownloadHandlerImpl final : public DownloadHandler
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(DownloadHandlerImpl)

    public:
        DownloadHandlerImpl(DownloadManager *manager, const DownloadRequest &downloadRequest, bool useProxy);

        void cancel() override;
        bool isWaiting() const override;

        QString url() const;
        DownloadRequest downloadRequest() const;
        bool useProxy() const;
        QNetworkReply *reply() const;

        /* For the manager: supplies the reply that starts the transfer and makes the handler its
           owner. */
        void assignNetworkReply(QNetworkReply *reply);

        static QString errorCodeToString(QNetworkReply::NetworkError status);

    private:
        void checkDownloadSize(qint64 bytesReceived, qint64 bytesTotal);
        void processFinishedDownload();
        void handleRedirection(const QUrl &newUrl);
        void handleRedirectionFinished(const DownloadResult &result);
        void setError(const QString &error);
        void finish();

        DownloadManager *m_manager = nullptr;
        /* Null until the request is sent, which is how both isWaiting() and the manager recognise
           a queued job. */
        QNetworkReply *m_reply = nullptr;
        /* The next hop, null without a redirection. The manager is its parent and deletes it, not
           this handler. */
        DownloadHandlerImpl *m_redirectionHandler = nullptr;
        const DownloadRequest m_downloadRequest;
        const bool m_useProxy = false;
        /* Hops before this handler: 0 for the one the caller got. */
        qint16 m_redirectionCount = 0;
        DownloadResult m_result;
        /* Set once by finish(); slots and cancel() check it first. */
        bool m_isFinished = false;
    };
}
