#pragma once

#include <QString>
#include <QStringList>

#include "core/path.h"
#include "support/testutils.h"

// A custom profile in a fresh folder with the log running; the settings store
// is started and stopped by the test, as the application does at start and exit.
class TempProfile
{
public:
    explicit TempProfile(const QString &configurationName = {}, bool convertPaths = false);
    ~TempProfile();

    TempProfile(const TempProfile &) = delete;
    TempProfile &operator=(const TempProfile &) = delete;

    QString rootPath() const;
    Path configPath() const;
    QString settingsFilePath() const;
    QString newSettingsFilePath() const;

    void startStore();
    void stopStore();

    // Every log message so far that contains the text.
    QStringList logMessagesContaining(const QString &text) const;

private:
    TestUtils::Sandbox m_sandbox;
};
