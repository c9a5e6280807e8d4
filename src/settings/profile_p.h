#pragma once

#include <memory>

#include <QString>

#include "core/path.h"

class QSettings;

namespace Private
{
    // One layout of the profile's folders.
    class Profile
    {
    public:
        virtual ~Profile() = default;

        virtual Path rootPath() const = 0;
        // The folder that relative resume-data paths are resolved against.
        virtual Path basePath() const = 0;
        virtual Path cacheLocation() const = 0;
        virtual Path configLocation() const = 0;
        virtual Path dataLocation() const = 0;
        virtual Path downloadLocation() const = 0;
        virtual std::unique_ptr<QSettings> applicationSettings(const QString &name) const = 0;

        // The application name followed by "_" and the configuration name, if any.
        QString profileName() const;

    protected:
        explicit Profile(const QString &configurationName);

        QString configurationSuffix() const;

    private:
        QString m_configurationName;
    };

    // The user's standard folders, looked up on every call.
    class DefaultProfile final : public Profile
    {
    public:
        explicit DefaultProfile(const QString &configurationName);

        Path rootPath() const override;
        Path basePath() const override;
        Path cacheLocation() const override;
        Path configLocation() const override;
        Path dataLocation() const override;
        Path downloadLocation() const override;
        std::unique_ptr<QSettings> applicationSettings(const QString &name) const override;
    };

    // Everything under one root folder chosen by the user (or the portable folder).
    class CustomProfile final : public Profile
    {
    public:
        CustomProfile(const Path &rootPath, const QString &configurationName);

        Path rootPath() const override;
        Path basePath() const override;
        Path cacheLocation() const override;
        Path configLocation() const override;
        Path dataLocation() const override;
        Path downloadLocation() const override;
        std::unique_ptr<QSettings> applicationSettings(const QString &name) const override;

    private:
        const Path m_rootPath;
        const Path m_basePath;
        const Path m_cacheLocation;
        const Path m_configLocation;
        const Path m_dataLocation;
        const Path m_downloadLocation;
    };

    class PathConverter
    {
    public:
        virtual Path toPortablePath(const Path &path) const = 0;
        virtual Path fromPortablePath(const Path &path) const = 0;
        virtual ~PathConverter() = default;
    };

    // Keeps paths relative to the profile so that the profile can move with the data.
    class Converter final : public PathConverter
    {
    public:
        explicit Converter(const Path &basePath);

        Path toPortablePath(const Path &path) const override;
        Path fromPortablePath(const Path &path) const override;

    private:
        Path m_basePath;
    };

    class NoConvertConverter final : public PathConverter
    {
    public:
        Path toPortablePath(const Path &path) const override;
        Path fromPortablePath(const Path &path) const override;
    };
}
