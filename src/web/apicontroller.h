#pragma once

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

// Base of the controllers of the API scopes. An action is a parameterless slot
// named after the action with the suffix "Action"; run() finds it by name.
class APIController : public ApplicationComponent<QObject>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(APIController)

public:
    explicit APIController(IApplication *app, QObject *parent = nullptr);

    // Throws APIError (NotFound) for an unknown action; errors of the action
    // itself pass through.
    APIResult run(const QString &action, const QHash<QString, QString> &params
            , const QList<Http::UploadedFile> &data = {});

protected:
    const QHash<QString, QString> &params() const;
    // The uploaded files in the order of the request; several may share a name.
    const QList<Http::UploadedFile> &data() const;
    // Throws APIError (BadParams) unless every name is present (an empty value counts).
    void requireParams(const QList<QString> &requiredParams) const;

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
    QHash<QString, QString> m_params;
    QList<Http::UploadedFile> m_data;
    APIResult m_result;
};
