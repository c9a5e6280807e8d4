#include "refusednetworkreply.h"

Net::RefusedNetworkReply::RefusedNetworkReply(const QNetworkRequest &request, QObject *parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    // Like any reply, report asynchronously so that the receiver can connect first
    QMetaObject::invokeMethod(this, [this]
    {
        finishWith(ProtocolUnknownError, tr("Protocol \"%1\" is unknown").arg(url().scheme()));
    }, Qt::QueuedConnection);
}

void Net::RefusedNetworkReply::abort()
{
    finishWith(OperationCanceledError, tr("Operation canceled"));
}

qint64 Net::RefusedNetworkReply::readData(char *, qint64)
{
    return -1;
}

void Net::RefusedNetworkReply::finishWith(const NetworkError code, const QString &text)
{
    if (isFinished())
        return;

    setError(code, text);
    setFinished(true);
    emit errorOccurred(code);
    emit finished();
}
