/*
 * Starts the process-wide singletons the intake tests rely on, with the profile folder inside a
 * sandbox, and frees them when the object goes. The constructor's order matters, as later
 * instances may use earlier ones. Tests then reach the log through the shared Logger instance.
 */
#include "intakeprofile.h"

#include <QCoreApplication>

#include "core/path.h"
#include "network/downloadmanager.h"
#include "network/proxyconfigurationmanager.h"
#include "core/logger.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;

IntakeProfile::IntakeProfile()
{
    QCoreApplication::setApplicationName(u"Zendrix"_s);
    Logger::initInstance();
    Profile::initInstance(Path(m_sandbox.filePath(u"profile"_s)), {}, false);
    SettingsStorage::initInstance();
    Preferences::initInstance();
    Net::ProxyConfigurationManager::initInstance();
    Net::DownloadManager::initInstance();
}

IntakeProfile::~IntakeProfile()
{
    // Exact reverse of the constructor. m_sandbox is destroyed only after this body, so the
    // profile folder outlasts whatever may still write to it.
    Net::DownloadManager::freeInstance();
    Net::ProxyConfigurationManager::freeInstance();
    Preferences::freeInstance();
    SettingsStorage::freeInstance();
    Profile::freeInstance();
    Logger::freeInstance();
}

const TestUtils::Sandbox &IntakeProfile::sandbox() const
{
    return m_sandbox;
}

QStringList IntakeProfile::logMessagesContaining(const QString &text)
{
    QStringList result;
    for (const Log::Msg &msg : Logger::instance()->getMessages())
    {
        if (msg.message.contains(text))
            result.append(msg.message);
    }
    return result;
}
