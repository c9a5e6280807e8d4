#pragma once

#include <QString>
#include <QStringList>

#include "support/testutils.h"

// The logger, a profile in a fresh folder, the settings store and the
// preferences, as the application has them when it creates the web interface.
class TestPreferences
{
public:
    TestPreferences();
    ~TestPreferences();

    TestPreferences(const TestPreferences &) = delete;
    TestPreferences &operator=(const TestPreferences &) = delete;

    QString rootPath() const;
    // Every log message so far that contains the text.
    QStringList logMessagesContaining(const QString &text) const;

private:
    TestUtils::Sandbox m_sandbox;
};
