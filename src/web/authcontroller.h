#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>

#include "apicontroller.h"

class ISessionManager;

// The scope "auth": login with a ban after repeated failures, and logout. The
// one controller that serves requests with and without a session.
class AuthController : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthController)

public:
    // Failed-login records kept at most, so that clients from ever new
    // addresses cannot grow the table without end.
    static const int MAX_FAILED_LOGIN_RECORDS = 10000;

    AuthController(ISessionManager *sessionManager, IApplication *app, QObject *parent = nullptr);

    void setUsername(const QString &username);
    void setPasswordHash(const QByteArray &passwordHash);

private slots:
    void loginAction();
    void logoutAction() const;

private:
    bool isClientBanned() const;
    int failedLoginCount() const;
    void recordFailedLogin();
    void makeRoomForFailedLoginRecord();

    ISessionManager *m_sessionManager = nullptr;

    QString m_username;
    QByteArray m_passwordHash;

    struct FailedLoginRecord
    {
        int failedLogins = 0;
        QDeadlineTimer banDeadline {QDeadlineTimer::Forever, Qt::CoarseTimer};
    };
    mutable QHash<QString, FailedLoginRecord> m_clientFailedLogins;
};
