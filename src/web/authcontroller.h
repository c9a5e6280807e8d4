#pragma once

#include <future>
#include <memory>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QThreadPool>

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
    ~AuthController() override;

    void setUsername(const QString &username);
    void setPasswordHash(const QByteArray &passwordHash);
    // A hash still being computed: a login that comes first waits for it,
    // on the password-check thread.
    void setPendingPasswordHash(const std::shared_future<QByteArray> &passwordHash);

public:
    // The actions; the action table routes requests to them.
    void loginAction();
    void logoutAction();

private:
    struct LoginAttempt
    {
        QString username;
        QString password;
        std::shared_ptr<APIPendingResult> pending;
    };

    void checkCredentials(const QString &clientId, const LoginAttempt &attempt);
    void finishLogin(const QString &clientId, bool credentialsMatch);
    void checkNextLogin(const QString &clientId);

    bool isClientBanned(const QString &clientId);
    int failedLoginCount(const QString &clientId) const;
    void recordFailedLogin(const QString &clientId);
    void makeRoomForFailedLoginRecord();

    ISessionManager *m_sessionManager = nullptr;

    QString m_username;
    std::shared_future<QByteArray> m_passwordHash;

    struct FailedLoginRecord
    {
        int failedLogins = 0;
        QDeadlineTimer banDeadline {QDeadlineTimer::Forever, Qt::CoarseTimer};
    };
    QHash<QString, FailedLoginRecord> m_clientFailedLogins;

    // The attempts of each client whose credentials are being checked: the
    // first is in the check, the others wait for it, in the order they came.
    QHash<QString, QList<LoginAttempt>> m_pendingLogins;
    // Password checks are slow by design; they run here, never on the main thread.
    QThreadPool m_passwordCheckPool;
};
