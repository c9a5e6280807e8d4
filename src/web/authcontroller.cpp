#include "authcontroller.h"

#include <algorithm>

#include "core/password.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "apierror.h"
#include "isession.h"
#include "isessionmanager.h"

AuthController::AuthController(ISessionManager *sessionManager, IApplication *app, QObject *parent)
    : APIController(app, parent)
    , m_sessionManager(sessionManager)
{
}

void AuthController::setUsername(const QString &username)
{
    m_username = username;
}

void AuthController::setPasswordHash(const QByteArray &passwordHash)
{
    m_passwordHash = passwordHash;
}

void AuthController::loginAction()
{
    if (m_sessionManager->session())
    {
        setResult(QStringLiteral("Ok."));
        return;
    }

    const QString clientAddr = m_sessionManager->clientId();
    const QString usernameFromWeb = params().value(QStringLiteral("username"));
    const QString passwordFromWeb = params().value(QStringLiteral("password"));

    if (isClientBanned())
    {
        LogMsg(tr("WebAPI login failure. Reason: IP has been banned, IP: %1, username: %2")
                .arg(clientAddr, usernameFromWeb), Log::Warning);
        throw APIError(APIErrorType::AccessDenied
                , tr("Your IP address has been banned after too many failed authentication attempts."));
    }

    // Both checks always run, so the time taken does not tell which one failed.
    const bool usernameEqual = Utils::Password::slowEquals(usernameFromWeb.toUtf8(), m_username.toUtf8());
    const bool passwordEqual = Utils::Password::PBKDF2::verify(m_passwordHash, passwordFromWeb);

    if (usernameEqual && passwordEqual)
    {
        m_clientFailedLogins.remove(clientAddr);

        m_sessionManager->sessionStart();
        setResult(QStringLiteral("Ok."));
        LogMsg(tr("WebAPI login success. IP: %1").arg(clientAddr));
    }
    else
    {
        if (Preferences::instance()->webUIMaxAuthFailCount() > 0)
            recordFailedLogin();
        setResult(QStringLiteral("Fails."));
        LogMsg(tr("WebAPI login failure. Reason: invalid credentials, attempt count: %1, IP: %2, username: %3")
                .arg(QString::number(failedLoginCount()), clientAddr, usernameFromWeb)
                , Log::Warning);
    }
}

void AuthController::logoutAction() const
{
    m_sessionManager->sessionEnd();
}

bool AuthController::isClientBanned() const
{
    const auto failedLoginIter = m_clientFailedLogins.find(m_sessionManager->clientId());
    if (failedLoginIter == m_clientFailedLogins.end())
        return false;

    if (failedLoginIter->banDeadline.isForever())
        return false;

    if (!failedLoginIter->banDeadline.hasExpired())
        return true;

    // The ban is over: the client gets its full number of attempts again.
    m_clientFailedLogins.erase(failedLoginIter);
    return false;
}

int AuthController::failedLoginCount() const
{
    return m_clientFailedLogins.value(m_sessionManager->clientId()).failedLogins;
}

void AuthController::recordFailedLogin()
{
    const QString clientId = m_sessionManager->clientId();
    if (!m_clientFailedLogins.contains(clientId))
        makeRoomForFailedLoginRecord();

    FailedLoginRecord &record = m_clientFailedLogins[clientId];
    ++record.failedLogins;

    if (record.failedLogins >= Preferences::instance()->webUIMaxAuthFailCount())
    {
        // A duration of zero or less must give a deadline already passed; a
        // negative one would make QDeadlineTimer wait forever instead.
        const qint64 banSeconds = std::max<qint64>(0, Preferences::instance()->webUIBanDuration().count());
        record.banDeadline = QDeadlineTimer(banSeconds * 1000, Qt::CoarseTimer);
    }
}

void AuthController::makeRoomForFailedLoginRecord()
{
    if (m_clientFailedLogins.size() < MAX_FAILED_LOGIN_RECORDS)
        return;

    // Bans that have run out go first; then a client that is not banned (its
    // few failures are the cheapest to forget); only then the ban that ends soonest.
    m_clientFailedLogins.removeIf([](const auto &item)
    {
        const FailedLoginRecord &record = item.value();
        return !record.banDeadline.isForever() && record.banDeadline.hasExpired();
    });
    if (m_clientFailedLogins.size() < MAX_FAILED_LOGIN_RECORDS)
        return;

    auto victim = m_clientFailedLogins.end();
    for (auto iter = m_clientFailedLogins.begin(); iter != m_clientFailedLogins.end(); ++iter)
    {
        if (iter->banDeadline.isForever())
        {
            victim = iter;
            break;
        }
        if ((victim == m_clientFailedLogins.end()) || (iter->banDeadline < victim->banDeadline))
            victim = iter;
    }
    if (victim != m_clientFailedLogins.end())
        m_clientFailedLogins.erase(victim);
}
