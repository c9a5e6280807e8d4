#include "searchdownloadhandler.h"

#include <QList>
#include <QMetaObject>
#include <QRegularExpression>
#include <QStringList>

#include "core/path.h"
#include "settings/foreignapps.h"
#include "scriptprocess.h"
#include "searchpluginmanager.h"

using namespace Qt::Literals::StringLiterals;

SearchDownloadHandler::SearchDownloadHandler(const QString &pluginName, const QString &url
        , SearchPluginManager *manager)
    : QObject(manager)
    , m_manager {manager}
    , m_downloadProcess {new ScriptProcess(this)}
{
    m_downloadProcess->setScriptEnvironment(m_manager->scriptEnvironment());
    m_downloadProcess->setStandardErrorFile(QProcess::nullDevice());
    connect(m_downloadProcess, &QProcess::finished, this, &SearchDownloadHandler::onProcessFinished);
    // A script that never ran has no finished(); its owner still has to hear
    // the end, after it has connected to us (start() may report at once).
    connect(m_downloadProcess, &QProcess::errorOccurred, this, [this](const QProcess::ProcessError error)
    {
        if (error == QProcess::FailedToStart)
            QMetaObject::invokeMethod(this, [this] { emit downloadFinished({}); }, Qt::QueuedConnection);
    });

    const QStringList args {
        u"-I"_s,
        (SearchPluginManager::engineLocation() / Path(u"quarn2dl.py"_s)).toString(),
        pluginName,
        url
    };
    m_downloadProcess->start(Utils::ForeignApps::pythonInfo().executableName, args, QIODevice::ReadOnly);
}

void SearchDownloadHandler::onProcessFinished(const int exitCode, const QProcess::ExitStatus exitStatus)
{
    QString path;

    if ((exitStatus == QProcess::NormalExit) && (exitCode == 0))
    {
        // Exactly "path link": a path with blanks, or a line printed before,
        // gives more parts, and no path.
        const QString output = QString::fromUtf8(m_downloadProcess->readAllStandardOutput()).trimmed();
        static const QRegularExpression separator {u"\\s"_s};
        const QStringList parts = output.split(separator);
        if (parts.size() == 2)
            path = parts[0];
    }

    emit downloadFinished(path);
}
