#include "searchhandler.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QMetaObject>
#include <QTimer>

#include "core/logger.h"
#include "core/path.h"
#include "settings/foreignapps.h"
#include "scriptprocess.h"
#include "searchpluginmanager.h"

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

const qsizetype SearchHandler::MAX_RESULTS = 100'000;

namespace
{
    const std::chrono::milliseconds SEARCH_TIMEOUT = 3min;

    enum ResultField
    {
        FileUrl,
        FileName,
        FileSize,
        Seeders,
        Leechers,
        SiteUrl,
        DescrLink,
        PubDate,
        MinimumFieldCount = SiteUrl + 1
    };

    // Unknown counts are -1.
    qint64 count(const QStringView text)
    {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        return (ok && (value >= 0)) ? value : -1;
    }
}

SearchHandler::SearchHandler(const QString &pattern, const QString &category, const QStringList &usedPlugins
        , SearchPluginManager *manager)
    : QObject(manager)
    , m_pattern {pattern}
    , m_category {category}
    , m_usedPlugins {usedPlugins}
    , m_manager {manager}
    , m_searchProcess {new ScriptProcess(this)}
    , m_searchTimeout {new QTimer(this)}
{
    m_searchProcess->setProcessEnvironment(m_manager->scriptEnvironment());
    m_searchProcess->setProgram(Utils::ForeignApps::pythonInfo().executableName);
    // Nothing reads what the plug-ins complain about; unread, it would pile up here.
    m_searchProcess->setStandardErrorFile(QProcess::nullDevice());

    QStringList args {
        u"-I"_s,
        (SearchPluginManager::engineLocation() / Path(u"quarn2.py"_s)).toString(),
        m_usedPlugins.join(u','),
        m_category
    };
    // Each blank separates two words, so two blanks in a row pass an empty one.
    args.append(m_pattern.split(u' '));
    m_searchProcess->setArguments(args);

    connect(m_searchProcess, &QProcess::errorOccurred, this, &SearchHandler::onProcessError);
    connect(m_searchProcess, &QProcess::readyReadStandardOutput, this, &SearchHandler::readOutput);
    connect(m_searchProcess, &QProcess::finished, this, &SearchHandler::onProcessFinished);

    m_searchTimeout->setSingleShot(true);
    connect(m_searchTimeout, &QTimer::timeout, this, &SearchHandler::cancelSearch);
    m_searchTimeout->start(SEARCH_TIMEOUT);

    // Queued, so that the caller connects to the signals first.
    QMetaObject::invokeMethod(this, [this] { m_searchProcess->start(QIODevice::ReadOnly); }, Qt::QueuedConnection);
}

bool SearchHandler::isActive() const
{
    return (m_searchProcess->state() != QProcess::NotRunning);
}

void SearchHandler::cancelSearch()
{
    if ((m_searchProcess->state() == QProcess::NotRunning) || m_searchCancelled)
        return;

    // The whole group: the script's pool workers end with it.
    m_searchProcess->terminateGroup();
    m_searchCancelled = true;
    m_searchTimeout->stop();
}

QList<SearchResult> SearchHandler::results() const
{
    return m_results;
}

void SearchHandler::readOutput()
{
    const QByteArray output = m_searchProcess->readAllStandardOutput();
    // Full: the rest is read, so that the script is not held, and dropped.
    if (m_results.size() >= MAX_RESULTS)
    {
        if (!output.isEmpty())
            reportResultsDropped();
        return;
    }

    const qsizetype droppedBefore = m_outputReader.droppedLineCount();
    const QList<QByteArray> lines = m_outputReader.read(output);
    if ((droppedBefore == 0) && (m_outputReader.droppedLineCount() > 0))
    {
        LogMsg(tr("Search plugin output: a line longer than %1 bytes was dropped. Search: \"%2\"")
                .arg(QString::number(SearchOutputReader::MAX_LINE_LENGTH), m_pattern), Log::Warning);
    }

    QList<SearchResult> searchResults;
    searchResults.reserve(std::min(lines.size(), (MAX_RESULTS - m_results.size())));
    for (const QByteArray &line : lines)
    {
        SearchResult searchResult;
        if (!parseResultLine(QString::fromUtf8(line), searchResult))
            continue;

        if ((m_results.size() + searchResults.size()) >= MAX_RESULTS)
        {
            reportResultsDropped();
            break;
        }
        searchResult.engineName = m_manager->pluginNameBySiteURL(searchResult.siteUrl);
        searchResults.append(std::move(searchResult));
    }

    if (searchResults.isEmpty())
        return;

    m_results.append(searchResults);
    emit newSearchResults(searchResults);
}

void SearchHandler::reportResultsDropped()
{
    if (std::exchange(m_resultsDropped, true))
        return;
    LogMsg(tr("Search reached %1 results; further results are dropped. Search: \"%2\"")
            .arg(QString::number(MAX_RESULTS), m_pattern), Log::Warning);
}

bool SearchHandler::parseResultLine(const QStringView line, SearchResult &searchResult)
{
    const QList<QStringView> parts = line.split(u'|');
    const qsizetype fieldCount = parts.size();
    if (fieldCount < MinimumFieldCount)
        return false;

    searchResult = {};
    searchResult.fileUrl = parts.at(FileUrl).trimmed().toString();
    searchResult.fileName = parts.at(FileName).trimmed().toString();
    // Not a number: 0
    searchResult.fileSize = parts.at(FileSize).trimmed().toLongLong(nullptr, 10);
    searchResult.nbSeeders = count(parts.at(Seeders).trimmed());
    searchResult.nbLeechers = count(parts.at(Leechers).trimmed());
    searchResult.siteUrl = parts.at(SiteUrl).trimmed().toString();

    if (fieldCount > DescrLink)
        searchResult.descrLink = parts.at(DescrLink).trimmed().toString();

    if (fieldCount > PubDate)
    {
        bool ok = false;
        const qint64 secs = parts.at(PubDate).trimmed().toLongLong(&ok, 10);
        if (ok && (secs > 0))
            searchResult.pubDate = QDateTime::fromSecsSinceEpoch(secs);
    }

    return true;
}

void SearchHandler::onProcessFinished(const int exitCode, const QProcess::ExitStatus exitStatus)
{
    m_searchTimeout->stop();

    if (m_searchCancelled)
        emit searchFinished(true);
    else if ((exitStatus != QProcess::NormalExit) || (exitCode != 0))
        emit searchFailed();
    else
        emit searchFinished(false);
}

void SearchHandler::onProcessError([[maybe_unused]] const QProcess::ProcessError error)
{
    // After a cancel, the terminated process's error is no failure.
    if (!m_searchCancelled)
        emit searchFailed();
}
