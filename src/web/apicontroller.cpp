#include "apicontroller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QScopeGuard>

#include "apierror.h"

APIController::APIController(IApplication *app, QObject *parent)
    : ApplicationComponent(app, parent)
{
}

APIResult APIController::run(const QString &action, const QHash<QString, QString> &params
        , const QList<Http::UploadedFile> &data)
{
    m_result = {};

    // The suffix keeps every inherited QObject slot (deleteLater...) out of reach.
    const QByteArray methodName = action.toLatin1() + "Action";
    // Looked up first so that an unknown action does not make Qt print a warning.
    if (metaObject()->indexOfMethod(QByteArray(methodName + "()").constData()) < 0)
        throw APIError(APIErrorType::NotFound);

    m_params = params;
    m_data = data;
    // The parameters may be large (an upload); they are not kept beyond the call.
    const auto forgetParams = qScopeGuard([this]
    {
        m_params.clear();
        m_data.clear();
    });
    QMetaObject::invokeMethod(this, methodName.constData(), Qt::AutoConnection);

    return std::exchange(m_result, {});
}

const QHash<QString, QString> &APIController::params() const
{
    return m_params;
}

const QList<Http::UploadedFile> &APIController::data() const
{
    return m_data;
}

void APIController::requireParams(const QList<QString> &requiredParams) const
{
    for (const QString &name : requiredParams)
    {
        if (!m_params.contains(name))
            throw APIError(APIErrorType::BadParams);
    }
}

void APIController::setResult(const QString &result)
{
    m_result.data = result;
}

void APIController::setResult(const QJsonArray &result)
{
    m_result.data = QJsonDocument(result);
}

void APIController::setResult(const QJsonObject &result)
{
    m_result.data = QJsonDocument(result);
}

void APIController::setResult(const QByteArray &result, const QString &mimeType, const QString &filename)
{
    m_result = {result, mimeType, filename, {}};
}

std::shared_ptr<APIPendingResult> APIController::deferResult()
{
    m_result = {};
    m_result.pending = std::make_shared<APIPendingResult>();
    return m_result.pending;
}

void APIController::finishPending(const std::shared_ptr<APIPendingResult> &pending, const std::function<void ()> &step)
{
    pending->resume([this, &step]() -> APIResult
    {
        m_result = {};
        step();
        return std::exchange(m_result, {});
    });
}
