#pragma once

#include <optional>

#include <QString>

#include "core/path.h"
#include "testutils.h"

// A custom profile in a fresh folder (or a given one) with the log running,
// and as many of the services that the program starts on a profile as the
// test asks for. The test may stop and start them itself, as the program does
// at exit and start; whatever still runs is stopped in the program's clean-up
// order when the profile goes.
class TempProfile
{
public:
    // In the program's start-up order; each level includes those before it.
    enum class Services
    {
        None,
        Store,       // the settings store
        Preferences  // the store and the preferences over it
    };

    struct Options
    {
        Services services = Services::None;
        QString root {};               // empty: a fresh temporary folder
        QString configurationName {};
        bool convertPaths = false;     // profile-relative paths in the settings
    };

    TempProfile();
    explicit TempProfile(Services services);
    explicit TempProfile(const Options &options);
    virtual ~TempProfile();

    TempProfile(const TempProfile &) = delete;
    TempProfile &operator=(const TempProfile &) = delete;

    QString rootPath() const;
    Path configPath() const;
    QString settingsFilePath() const;
    QString newSettingsFilePath() const;

    void startStore();
    void stopStore();
    // The store too, when it does not run.
    void startPreferences();
    void stopPreferences();

private:
    std::optional<TestUtils::Sandbox> m_sandbox;
    QString m_root;
};
