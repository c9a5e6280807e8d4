#include "authcontroller.h"

#include <algorithm>

#include "core/backgroundtask.h"
#include "core/logger.h"
#include "core/password.h"
#include "core/string.h"
#include "settings/preferences.h"
#include "apierror.h"
#include "isessionmanager.h"
#include "webrequest.h"

namespace
{
    // Checks at a time: more would take the cores the transfers need, and a
    // flood of wrong passwords then only waits longer.
    const int PASSWORD_CHECK_THREADS = 2;
}

AuthController::AuthController(ISessionManager *sessionManager, IApplication *app, QObject *parent)
    : APIController(app, parent)
    , m_sessionManager(sessionManager)
{
    m_passwordCheckPool.setMaxThreadCount(PASSWORD_CHECK_THREADS);
}

AuthController::~AuthController()
{
    // Waiting attempts go unanswered with the web application; a check that
    // runs is short.
    m_passwordCheckPool.clear();
    m_passwordCheckPool.waitForDone();
}

void AuthController::setUsername(const QString &username)
{
    m_username = username;
}

void AuthController::setPasswordHash(const QByteArray &passwordHash)
{
    std::promise<QByteArray> ready;
    ready.set_value(passwordHash);
    m_passwordHash = ready.get_future().share();
}

void AuthController::setPendingPasswordHash(const std::shared_future<QByteArray> &passwordHash)
{
    m_passwordHash = passwordHash;
}

void AuthController::loginAction()
{
    if (request().session)
    {
        setResult(QStringLiteral("Ok."));
        return;
    }

    const QString clientId = request().clientAddress.toString();
    const LoginAttempt attempt {params().value(QStringLiteral("username")), params().value(QStringLiteral("password")), {}};

    // The attempts of one client are decided one after another, in the order
    // they came, so that each sees the count and the ban its predecessors left.
    auto pendingIter = m_pendingLogins.find(clientId);
    if (pendingIter != m_pendingLogins.end())
    {
        pendingIter->append({attempt.username, attempt.password, deferResult()});
        return;
    }

    if (isClientBanned(clientId))
    {
        LogMsg(tr("WebAPI login failure. Reason: IP has been banned, IP: %1, username: %2")
                .arg(clientId, Utils::String::logExcerpt(attempt.username)), Log::Warning);
        throw APIError(APIErrorType::AccessDenied
                , tr("Your IP address has been banned after too many failed authentication attempts."));
    }

    pendingIter = m_pendingLogins.insert(clientId, {{attempt.username, attempt.password, deferResult()}});
    checkCredentials(clientId, pendingIter->first());
}

void AuthController::logoutAction()
{
    m_sessionManager->sessionEnd(request());
}

void AuthController::checkCredentials(const QString &clientId, const LoginAttempt &attempt)
{
    const auto check = [username = m_username, passwordHash = m_passwordHash
            , givenUsername = attempt.username, givenPassword = attempt.password]
    {
        // Both checks always run, so the time taken does not tell which one failed.
        const bool usernameEqual = Utils::Password::slowEquals(givenUsername.toUtf8(), username.toUtf8());
        const bool passwordEqual = passwordHash.valid()
                && Utils::Password::PBKDF2::verify(passwordHash.get(), givenPassword);
        return usernameEqual && passwordEqual;
    };
    Utils::runInBackground(&m_passwordCheckPool, this, check
        , [this, clientId](const bool credentialsMatch) { finishLogin(clientId, credentialsMatch); });
}

void AuthController::finishLogin(const QString &clientId, const bool credentialsMatch)
{
    const LoginAttempt attempt = m_pendingLogins[clientId].takeFirst();

    finishPending(attempt.pending, [&]
    {
        if (credentialsMatch)
        {
            m_clientFailedLogins.remove(clientId);

            m_sessionManager->sessionStart(request());
            setResult(QStringLiteral("Ok."));
            LogMsg(tr("WebAPI login success. IP: %1").arg(clientId));
        }
        else
        {
            if (Preferences::instance()->webUIMaxAuthFailCount() > 0)
                recordFailedLogin(clientId);
            setResult(QStringLiteral("Fails."));
            LogMsg(tr("WebAPI login failure. Reason: invalid credentials, attempt count: %1, IP: %2, username: %3")
                    .arg(QString::number(failedLoginCount(clientId)), clientId, Utils::String::logExcerpt(attempt.username))
                    , Log::Warning);
        }
    });

    checkNextLogin(clientId);
}

void AuthController::checkNextLogin(const QString &clientId)
{
    while (true)
    {
        const auto pendingIter = m_pendingLogins.find(clientId);
        if (pendingIter == m_pendingLogins.end())
            return;
        if (pendingIter->isEmpty())
        {
            m_pendingLogins.erase(pendingIter);
            return;
        }

        if (!isClientBanned(clientId))
        {
            checkCredentials(clientId, pendingIter->first());
            return;
        }

        const LoginAttempt attempt = pendingIter->takeFirst();
        finishPending(attempt.pending, [&]
        {
            LogMsg(tr("WebAPI login failure. Reason: IP has been banned, IP: %1, username: %2")
                    .arg(clientId, Utils::String::logExcerpt(attempt.username)), Log::Warning);
            throw APIError(APIErrorType::AccessDenied
                    , tr("Your IP address has been banned after too many failed authentication attempts."));
        });
    }
}

bool AuthController::isClientBanned(const QString &clientId)
{
    const auto failedLoginIter = m_clientFailedLogins.find(clientId);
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

int AuthController::failedLoginCount(const QString &clientId) const
{
    return m_clientFailedLogins.value(clientId).failedLogins;
}

void AuthController::recordFailedLogin(const QString &clientId)
{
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
