/*
 * Brings up the log, the profile and, level by level, the settings store and the preferences over
 * one root folder, and takes them down in reverse. The public start and stop calls drive the same
 * singletons, so a test can cycle a service while the profile stays.
 */
#include "tempprofile.h"

#include <QCoreApplication>

#include "core/logger.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

using namespace Qt::Literals::StringLiterals;

TempProfile::TempProfile()
    : TempProfile(Options {})
{
}

TempProfile::TempProfile(const Services services)
    : TempProfile(Options {.services = services})
{
}

TempProfile::TempProfile(const Options &options)
    : m_root {options.root}
{
    // The sandbox exists only when no root was given, so a folder passed in outlives this object
    // and can carry a second profile.
    if (m_root.isEmpty())
        m_root = m_sandbox.emplace().path();

    QCoreApplication::setApplicationName(u"Zendrix"_s);
    Logger::initInstance();
    Profile::initInstance(Path(m_root), options.configurationName, options.convertPaths);
    if (options.services == Services::Store)
        startStore();
    else if (options.services == Services::Preferences)
        startPreferences();
}

TempProfile::~TempProfile()
{
    // Both stops run whatever level was asked for, so they are also reached for a service that
    // never started.
    stopPreferences();
    stopStore();
    Profile::freeInstance();
    Logger::freeInstance();
}

QString TempProfile::rootPath() const
{
    return m_root;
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

void TempProfile::startPreferences()
{
    startStore();
    Preferences::initInstance();
}

void TempProfile::stopPreferences()
{
    Preferences::freeInstance();
}
