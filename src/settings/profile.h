#pragma once

#include <memory>

#include <QString>

#include "core/path.h"

class QSettings;

namespace Private
{
    class Profile;
    class PathConverter;
}

enum class SpecialFolder
{
    Cache = 0,
    Config = 1,
    Data = 2,
    Downloads = 3
};

// Where the program keeps what it stores: the user's standard folders, or
// everything under one chosen root folder.
class Profile final
{
public:
    static void initInstance(const Path &rootProfilePath, const QString &configurationName
            , bool convertPathsToProfileRelative);
    static void freeInstance();
    static const Profile *instance();

    Path location(SpecialFolder folder) const;
    // The caller owns the returned object.
    std::unique_ptr<QSettings> applicationSettings(const QString &name) const;

    Path toPortablePath(const Path &path) const;
    Path fromPortablePath(const Path &path) const;

private:
    Profile(const Path &rootProfilePath, const QString &configurationName, bool convertPathsToProfileRelative);
    ~Profile();

    void ensureDirectoryExists(SpecialFolder folder) const;

    static Profile *m_instance;

    // Declared in this order so that the converter is destroyed first.
    std::unique_ptr<Private::Profile> m_profileImpl;
    std::unique_ptr<Private::PathConverter> m_pathConverterImpl;
};

Path specialFolderLocation(SpecialFolder folder);
