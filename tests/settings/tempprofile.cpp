#include "tempprofile.h"

#include <QCoreApplication>

#include "core/logger.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;

TempProfile::TempProfile(const QString &configurationName, const bool convertPaths)
{
    QCoreApplication::setApplicationName(u"Zendrix"_s);
    Logger::initInstance();
    Profile::initInstance(Path(m_sandbox.path()), configurationName, convertPaths);
}

TempProfile::~TempProfile()
{
    stopStore();
    Profile::freeInstance();
    Logger::freeInstance();
}

QString TempProfile::rootPath() const
{
    return m_sandbox.path();
}

Path TempProfile::configPath() const
{
    return specialFolderLocation(SpecialFolder::Config);
}

QString TempProfile::settingsFilePath() const
{
    return (configPath() / Path(u"Zendrix.conf"_s)).data();
}

QString TempProfile::newSettingsFilePath() const
{
    return (configPath() / Path(u"Zendrix_new.conf"_s)).data();
}

void TempProfile::startStore()
{
    SettingsStorage::initInstance();
}

void TempProfile::stopStore()
{
    SettingsStorage::freeInstance();
}

QStringList TempProfile::logMessagesContaining(const QString &text) const
{
    QStringList result;
    for (const Log::Msg &msg : Logger::instance()->getMessages())
    {
        if (msg.message.contains(text))
            result.append(msg.message);
    }
    return result;
}
