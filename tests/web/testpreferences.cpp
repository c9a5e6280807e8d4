/*
 * Starts the process-wide services in the constructor and frees them in the opposite order in the
 * destructor. They are single instances, so two of these objects must not live at once.
 */
#include "testpreferences.h"

#include <QCoreApplication>

#include "core/logger.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;

TestPreferences::TestPreferences()
{
    QCoreApplication::setApplicationName(u"Zendrix"_s);
    Logger::initInstance();
    Profile::initInstance(Path(m_sandbox.path()), {}, false);
    SettingsStorage::initInstance();
    Preferences::initInstance();
}

TestPreferences::~TestPreferences()
{
    Preferences::freeInstance();
    SettingsStorage::freeInstance();
    Profile::freeInstance();
    Logger::freeInstance();
}

QString TestPreferences::rootPath() const
{
    return m_sandbox.path();
}

QStringList TestPreferences::logMessagesContaining(const QString &text) const
{
    QStringList result;
    // The match is case-sensitive, and the result keeps the order in which the logger returns the
    // messages.
    for (const Log::Msg &msg : Logger::instance()->getMessages())
    {
        if (msg.message.contains(text))
            result.append(msg.message);
    }
    return result;
}
