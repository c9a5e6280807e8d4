#pragma once

#include <QString>
#include <QStringList>

#include "support/testutils.h"

// A fresh profile with the log, the settings, the preferences and the download
// manager running, as the application has them before it adds any torrent.
class IntakeProfile
{
public:
    IntakeProfile();
    ~IntakeProfile();

    IntakeProfile(const IntakeProfile &) = delete;
    IntakeProfile &operator=(const IntakeProfile &) = delete;

    const TestUtils::Sandbox &sandbox() const;

    // Every log message so far that contains the text.
    static QStringList logMessagesContaining(const QString &text);

private:
    TestUtils::Sandbox m_sandbox;
};
