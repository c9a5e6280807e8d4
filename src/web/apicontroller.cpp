/*
 * Runs an action on a request and returns the result it set. Both run() and the later step of a
 * deferred action go through runOn(), which sets m_request and empties m_result first. Reading
 * parameters or files is possible only during that call.
 */
#include "apicontroller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include "apierror.h"
#include "webrequest.h"

APIController::APIController(IApplication *app, QObject *parent)
    : ApplicationComponent(app, parent)
{
}

APIResult APIController::run(const Action action, WebRequest &request)
{
    return runOn(request, [this, action] { (this->*action)(); });
}

APIResult APIController::runOn(WebRequest &request, const std::function<void ()> &work)
{
    m_result = {};
    // The request is the caller's; it is not kept beyond the call.
    WebRequest *const outer = std::exchange(m_request, &request);
    // The guard also runs when the work throws, and it restores the previous pointer, so a nested
    // call leaves the outer request in place.
    const auto forgetRequest = qScopeGuard([this, outer] { m_request = outer; });
    work();
    return std::exchange(m_result, {});
}

const QHash<QString, QString> &APIController::params() const
{
    return request().params;
}

const QList<Http::UploadedFile> &APIController::data() const
{
    return request().request.files;
}

WebRequest &APIController::request() const
{
    Q_ASSERT(m_request);
    return *m_request;
}

void APIController::requireParams(const QList<QString> &requiredParams) const
{
    for (const QString &name : requiredParams)
    {
        if (!params().contains(name))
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
    // Drops anything set earlier in the action, so the caller gets the pending result alone; the
    // action shares ownership of it.
    m_result = {};
    m_result.pending = std::make_shared<APIPendingResult>();
    return m_result.pending;
}

void APIController::finishPending(const std::shared_ptr<APIPendingResult> &pending, const std::function<void ()> &step)
{
    // The step is captured by reference, so it must not be used after this call returns.
    pending->resumeOn([this, &step](WebRequest &request) { return runOn(request, step); });
}
