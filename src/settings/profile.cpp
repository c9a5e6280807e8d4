/*
 * Gives the program one shared object that knows where its folders are and opens its settings
 * files. The constructor chooses a folder layout and a path converter once, and the public methods
 * pass their calls on to these two. initInstance() has to run before specialFolderLocation(),
 * which uses the instance without a null check.
 */
#include "profile.h"

#include <QDir>
#include <QSettings>

#include "core/fs.h"
#include "profile_p.h"

Profile *Profile::m_instance = nullptr;

Profile::Profile(const Path &rootProfilePath, const QString &configurationName, const bool convertPathsToProfileRelative)
{
    if (rootProfilePath.isEmpty())
        m_profileImpl = std::make_unique<Private::DefaultProfile>(configurationName);
    else
        m_profileImpl = std::make_unique<Private::CustomProfile>(rootProfilePath, configurationName);

    // location() goes through m_profileImpl, so the layout must be chosen before these calls. The
    // downloads folder is not created here.
    ensureDirectoryExists(SpecialFolder::Cache);
    ensureDirectoryExists(SpecialFolder::Config);
    ensureDirectoryExists(SpecialFolder::Data);

    if (convertPathsToProfileRelative)
        m_pathConverterImpl = std::make_unique<Private::Converter>(m_profileImpl->basePath());
    else
        m_pathConverterImpl = std::make_unique<Private::NoConvertConverter>();
}

Profile::~Profile() = default;

void Profile::initInstance(const Path &rootProfilePath, const QString &configurationName
        , const bool convertPathsToProfileRelative)
{
    // A second call keeps the first object and ignores its arguments.
    if (!m_instance)
        m_instance = new Profile(rootProfilePath, configurationName, convertPathsToProfileRelative);
}

void Profile::freeInstance()
{
    delete m_instance;
    // Back to null, so that a later initInstance() builds a new object.
    m_instance = nullptr;
}

const Profile *Profile::instance()
{
    return m_instance;
}

Path Profile::location(const SpecialFolder folder) const
{
    switch (folder)
    {
    case SpecialFolder::Cache:
        return m_profileImpl->cacheLocation();
    case SpecialFolder::Config:
        return m_profileImpl->configLocation();
    case SpecialFolder::Data:
        return m_profileImpl->dataLocation();
    case SpecialFolder::Downloads:
        return m_profileImpl->downloadLocation();
    }
    // Reached only for a number outside the enumerators; ensureDirectoryExists() skips the empty
    // path.
    return {};
}

std::unique_ptr<QSettings> Profile::applicationSettings(const QString &name) const
{
    return m_profileImpl->applicationSettings(name);
}

Path Profile::toPortablePath(const Path &path) const
{
    return m_pathConverterImpl->toPortablePath(path);
}

Path Profile::fromPortablePath(const Path &path) const
{
    return m_pathConverterImpl->fromPortablePath(path);
}

void Profile::ensureDirectoryExists(const SpecialFolder folder) const
{
    const Path locationPath = location(folder);
    if (locationPath.isEmpty())
        return;

    bool created = false;
    if ((folder == SpecialFolder::Config) && !locationPath.exists())
    {
        // The settings files hold passwords and cookies: a new configuration
        // folder is made private to the user from the start.
        Utils::Fs::mkpath(locationPath.parentPath());
        // mkdir() creates just the last level, which is why the parents are made first. If it
        // fails, created stays false and mkpath() below tries again before the program is aborted.
        created = QDir().mkdir(locationPath.data(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!created && !Utils::Fs::mkpath(locationPath))
        qFatal("Could not create required directory '%s'", qUtf8Printable(locationPath.toString()));
}

Path specialFolderLocation(const SpecialFolder folder)
{
    return Profile::instance()->location(folder);
}
