/*
 * Implements the two folder layouts and the two path converters that the public Profile class
 * chooses between. The default layout asks QStandardPaths on each call, while the custom one
 * computes its folders once, in the constructor. Both mix the configuration name into their paths,
 * so that configurations with different names do not share settings or data.
 */
#include "profile_p.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

#include "core/fs.h"

using namespace Qt::Literals::StringLiterals;

using namespace Private;

Profile::Profile(const QString &configurationName)
    : m_configurationName {configurationName}
{
}

QString Profile::profileName() const
{
    return QCoreApplication::applicationName() + configurationSuffix();
}

QString Profile::configurationSuffix() const
{
    // An empty name gives no suffix at all, not a lone "_"; the name "work" gives "_work".
    return m_configurationName.isEmpty() ? QString() : (u'_' + m_configurationName);
}

DefaultProfile::DefaultProfile(const QString &configurationName)
    : Profile(configurationName)
{
}

Path DefaultProfile::rootPath() const
{
    return {};
}

Path DefaultProfile::basePath() const
{
    return Utils::Fs::homePath();
}

Path DefaultProfile::cacheLocation() const
{
    // The suffix extends the folder's own name rather than adding a folder.
    return Path(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + configurationSuffix());
}

Path DefaultProfile::configLocation() const
{
    return Path(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + configurationSuffix());
}

Path DefaultProfile::dataLocation() const
{
    const Path genericDataPath {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)};
    const Path dataPath = genericDataPath / Path(profileName());
    const Path legacyDataPath = genericDataPath / Path(u"data"_s) / Path(profileName());

    // The legacy folder is used only when it exists and the current one does not. With neither on
    // disk the current path is returned, so a new profile starts there.
    if (dataPath.exists() || !legacyDataPath.exists())
        return dataPath;

    // Nothing is remembered between calls, so the warning is repeated on each call that ends here.
    qWarning("The legacy data directory '%s' is used. It is recommended to move its content to '%s'"
            , qUtf8Printable(legacyDataPath.toString()), qUtf8Printable(dataPath.toString()));
    return legacyDataPath;
}

Path DefaultProfile::downloadLocation() const
{
    return Path(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

std::unique_ptr<QSettings> DefaultProfile::applicationSettings(const QString &name) const
{
    // profileName() stands in the organization's place, which keeps the settings of each
    // configuration apart.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, profileName(), name);
}

// The members are initialized in the order of their declaration, and each path builds on an
// earlier one, so that order must stay. With root "/p", application "app" and configuration "x",
// the config folder is "/p/app_x/config".
CustomProfile::CustomProfile(const Path &rootPath, const QString &configurationName)
    : Profile(configurationName)
    , m_rootPath {rootPath}
    , m_basePath {m_rootPath / Path(profileName())}
    , m_cacheLocation {m_basePath / Path(u"cache"_s)}
    , m_configLocation {m_basePath / Path(u"config"_s)}
    , m_dataLocation {m_basePath / Path(u"data"_s)}
    , m_downloadLocation {m_basePath / Path(u"downloads"_s)}
{
}

Path CustomProfile::rootPath() const
{
    return m_rootPath;
}

Path CustomProfile::basePath() const
{
    return m_basePath;
}

Path CustomProfile::cacheLocation() const
{
    return m_cacheLocation;
}

Path CustomProfile::configLocation() const
{
    return m_configLocation;
}

Path CustomProfile::dataLocation() const
{
    return m_dataLocation;
}

Path CustomProfile::downloadLocation() const
{
    return m_downloadLocation;
}

std::unique_ptr<QSettings> CustomProfile::applicationSettings(const QString &name) const
{
    const Path settingsPath = m_configLocation / Path(name + u".conf");
    return std::make_unique<QSettings>(settingsPath.data(), QSettings::IniFormat);
}

Converter::Converter(const Path &basePath)
    : m_basePath {basePath}
{
}

Path Converter::toPortablePath(const Path &path) const
{
    // An empty path stays empty, so that a path that is not set does not turn into one that points
    // at the base folder.
    if (path.isEmpty())
        return path;
    return m_basePath.relativePathOf(path);
}

Path Converter::fromPortablePath(const Path &path) const
{
    // An absolute path needs no base and is returned as it is, so paths stored without conversion
    // still work.
    if (path.isEmpty() || path.isAbsolute())
        return path;
    return m_basePath / path;
}

Path NoConvertConverter::toPortablePath(const Path &path) const
{
    return path;
}

Path NoConvertConverter::fromPortablePath(const Path &path) const
{
    return path;
}
