/*
 * Finds a Python interpreter by running candidates with "--version" and reading the version they
 * print. pythonInfo tries the configured path alone if there is one, otherwise python3 and then
 * python from PATH. The first that answers is cached for later calls; a failed search is not
 * remembered, so the next call starts the programs again.
 */
#include "foreignapps.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include "core/bytearray.h"
#include "core/logger.h"
#include "settings/preferences.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The record found so far; stays empty until an interpreter answers.
    Utils::ForeignApps::PythonInfo cachedPythonInfo;

    QString tr(const char *sourceText)
    {
        return QCoreApplication::translate("Utils::ForeignApps", sourceText);
    }

    // Clears info first, so a failed test leaves it invalid; when called on the cache, it also
    // drops the previous find. exeName must therefore not refer to the name inside info.
    bool testPythonInstallation(const QString &exeName, Utils::ForeignApps::PythonInfo &info)
    {
        info = {};

        QProcess proc;
        proc.start(exeName, {u"--version"_s}, QIODevice::ReadOnly);
        // False after 30 seconds without an end, and also when the program could not be started.
        // The caller is blocked meanwhile.
        const bool finished = proc.waitForFinished(30000);
        if (!finished)
        {
            proc.kill();
            proc.waitForFinished();
            return false;
        }
        if ((proc.exitStatus() != QProcess::NormalExit) || (proc.exitCode() != 0))
            return false;

        QByteArray output = proc.readAllStandardOutput();
        // Python 2 prints its version to standard error.
        if (output.isEmpty())
            output = proc.readAllStandardError();
        output = output.trimmed();

        // Expected: "Python 3.12.1", possibly with a suffix such as "+" or "rc1".
        const QList<QByteArrayView> parts = Utils::ByteArray::splitToViews(output, " ", Qt::SkipEmptyParts);
        if (parts.size() < 2)
            return false;

        const QString versionText = QString::fromUtf8(parts[1]);
        static const QRegularExpression nonVersionChar {u"[^\\.\\d]"_s};
        // Cuts at the first character that is neither a digit nor a dot: "3.13.0rc1" gives index 6
        // and so "3.13.0". For "3.12.1" the index is -1, and left() then returns the whole text.
        const auto version = Utils::ForeignApps::PythonInfo::Version::fromString(
                QStringView(versionText).left(versionText.indexOf(nonVersionChar)));
        if (!version.isValid())
            return false;

        info = {exeName, version};
        LogMsg(tr("Found Python executable. Name: \"%1\". Version: \"%2\"").arg(info.executableName, info.version.toString())
                , Log::Info);
        return true;
    }
}

bool Utils::ForeignApps::PythonInfo::isValid() const
{
    return !executableName.isEmpty() && version.isValid();
}

Utils::ForeignApps::PythonInfo Utils::ForeignApps::pythonInfo()
{
    const QString configuredPath = Preferences::instance()->pythonExecutablePath().toString();
    // A changed path misses here and is tested anew. With no path configured this never matches,
    // and a valid cached record is returned at the end.
    if (cachedPythonInfo.isValid() && (configuredPath == cachedPythonInfo.executableName))
        return cachedPythonInfo;

    if (!configuredPath.isEmpty())
    {
        if (!testPythonInstallation(configuredPath, cachedPythonInfo))
            LogMsg(tr("Failed to find Python executable. Path: \"%1\".").arg(configuredPath), Log::Warning);
    }
    else if (!cachedPythonInfo.isValid())
    {
        const QString searchPath = qEnvironmentVariable("PATH");
        // python3 goes first because plain python may be Python 2 or absent.
        if (!testPythonInstallation(u"python3"_s, cachedPythonInfo))
        {
            LogMsg(tr("Failed to find `python3` executable in PATH environment variable. PATH: \"%1\"").arg(searchPath)
                    , Log::Info);
            if (!testPythonInstallation(u"python"_s, cachedPythonInfo))
            {
                LogMsg(tr("Failed to find `python` executable in PATH environment variable. PATH: \"%1\"").arg(searchPath)
                        , Log::Info);
                LogMsg(tr("Failed to find Python executable"), Log::Warning);
            }
        }
    }

    return cachedPythonInfo;
}
