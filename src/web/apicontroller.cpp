#include "apicontroller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include "apierror.h"

APIController::APIController(IApplication *app, QObject *parent)
    : ApplicationComponent(app, parent)
{
}

APIResult APIController::run(const QString &action, const QHash<QString, QString> &params
        , const QHash<QString, QByteArray> &data)
{
    m_result.data.clear();
    m_result.mimeType.clear();
    m_result.filename.clear();
    m_params = params;
    m_data = data;

    // The suffix keeps every inherited QObject slot (deleteLater...) out of reach.
    const QByteArray methodName = action.toLatin1() + "Action";
    // Looked up first so that an unknown action does not make Qt print a warning.
    if (metaObject()->indexOfMethod(QByteArray(methodName + "()").constData()) < 0)
        throw APIError(APIErrorType::NotFound);
    QMetaObject::invokeMethod(this, methodName.constData(), Qt::AutoConnection);

    return m_result;
}

const QHash<QString, QString> &APIController::params() const
{
    return m_params;
}

const QHash<QString, QByteArray> &APIController::data() const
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
    m_result = {result, mimeType, filename};
}
