#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "core/applicationcomponent.h"
#include "http/types.h"
#include "apiresult.h"

class QJsonArray;
class QJsonObject;
struct WebRequest;

// Base of the controllers of the API scopes. An action is a parameterless
// member function of the controller; the table of actions (APIActionTable)
// names which one serves which request.
class APIController : public ApplicationComponent<QObject>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(APIController)

public:
    using Action = void (APIController::*)();

    explicit APIController(IApplication *app, QObject *parent = nullptr);

    // An action of a controller class, as run() takes it.
    template <typename Controller>
    static Action action(void (Controller::*method)())
    {
        static_assert(std::is_base_of_v<APIController, Controller>);
        return static_cast<Action>(method);
    }

    // Runs the action, which must be one of this controller's own class, on
    // the request. Errors of the action (APIError) pass through.
    APIResult run(Action action, WebRequest &request);

protected:
    const QHash<QString, QString> &params() const;
    // The uploaded files in the order of the request; several may share a name.
    const QList<Http::UploadedFile> &data() const;
    // Throws APIError (BadParams) unless every name is present (an empty value counts).
    void requireParams(const QList<QString> &requiredParams) const;
    // The request being served, while an action or a step of a deferred one runs.
    WebRequest &request() const;

    void setResult(const QString &result);
    void setResult(const QJsonArray &result);
    void setResult(const QJsonObject &result);
    void setResult(const QByteArray &result, const QString &mimeType = {}, const QString &filename = {});

    // For an action that has to wait for work done off the main thread: it
    // returns without a result, and run() gives the caller the pending result
    // instead. The action completes it later with finishPending(), whose step
    // sets the result (or throws APIError) as an action would.
    std::shared_ptr<APIPendingResult> deferResult();
    void finishPending(const std::shared_ptr<APIPendingResult> &pending, const std::function<void ()> &step);

private:
    APIResult runOn(WebRequest &request, const std::function<void ()> &work);

    WebRequest *m_request = nullptr;
    APIResult m_result;
};
