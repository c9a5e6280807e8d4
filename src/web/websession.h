#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>

#include "core/applicationcomponent.h"

class APIController;

// One logged-in (or exempt) client: its id, when it was last used, and its own
// controller of each API scope, which are children of the session.
class WebSession final : public ApplicationComponent<QObject>
{
    Q_DISABLE_COPY_MOVE(WebSession)

public:
    WebSession(const QString &sid, IApplication *app);
    ~WebSession() override;

    QString id() const;

    // A timeout below one second means the session never expires.
    bool hasExpired(qint64 seconds) const;
    void updateTimestamp();
    // Nanoseconds since the last use: fine enough to tell apart sessions used
    // in the same millisecond when the least recently used one must go.
    qint64 idleTime() const;

    APIController *getAPIController(const QString &scope) const;
    void registerAPIController(const QString &scope, APIController *controller);

private:
    const QString m_sid;
    QElapsedTimer m_timer;
    QMap<QString, APIController *> m_apiControllers;
};
