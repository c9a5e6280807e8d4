#pragma once

#include <QNetworkReply>

namespace Net
{
    // Stands in for a request the network library must not carry out (a local file or
    // resource URL): it fails like a reply for an unknown protocol, without touching
    // anything, so the usual reply handling reports the failure.
    class RefusedNetworkReply final : public QNetworkReply
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(RefusedNetworkReply)

    public:
        RefusedNetworkReply(const QNetworkRequest &request, QObject *parent = nullptr);

        void abort() override;

    protected:
        qint64 readData(char *data, qint64 maxSize) override;

    private:
        void finishWith(NetworkError code, const QString &text);
    };
}
