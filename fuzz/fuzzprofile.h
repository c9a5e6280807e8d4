#pragma once

// What the targets that read files the program keeps in its profile need: an
// application object, a profile in a folder of its own that is removed at
// exit, the settings and the preferences. Made once per fuzzing process.

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include "core/logger.h"
#include "core/path.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"

class FuzzProfile final
{
public:
    static FuzzProfile &instance()
    {
        static FuzzProfile profile;
        return profile;
    }

    Path root() const
    {
        return Path(m_root.path());
    }

private:
    FuzzProfile()
    {
        // libFuzzer's own output is what matters; the program's log and Qt's
        // warnings about malformed input would drown it.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        QCoreApplication::setApplicationName(QStringLiteral("Zendrix"));
        Logger::initInstance();
        Profile::initInstance(Path(m_root.path()), QString(), false);
        SettingsStorage::initInstance();
        Preferences::initInstance();
    }

    int m_argc = 1;
    char m_name[5] = "fuzz";
    char *m_argv[2] = {m_name, nullptr};
    QCoreApplication m_app {m_argc, m_argv};
    QTemporaryDir m_root;
};
