#include "searchhandler.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <array>

#include <QMetaMethod>
#include <QMetaObject>
#include <QStringDecoder>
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
    // Lines up to this size share one decoding buffer for the whole search.
    const qsizetype LINE_BUFFER_KEPT = 4096;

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

    // One result line's fields, still in the line
    struct ResultFields
    {
        QStringView fileUrl;
        QStringView fileName;
        qint64 fileSize = 0;
        qint64 nbSeeders = 0;
        qint64 nbLeechers = 0;
        QStringView siteUrl;
        QStringView descrLink;
        // 0 for none
        qint64 pubDateSecs = 0;
    };

    // Without a copy of the line or a list of its fields: a search may print
    // a great many lines.
    bool readResultFields(const QStringView line, ResultFields &fields)
    {
        const qsizetype UsedFieldCount = PubDate + 1;
        std::array<QStringView, UsedFieldCount> parts;
        qsizetype fieldCount = 0;
        for (qsizetype from = 0; fieldCount < UsedFieldCount; )
        {
            const qsizetype separator = line.indexOf(u'|', from);
            parts[fieldCount++] = line.sliced(from, (((separator < 0) ? line.size() : separator) - from)).trimmed();
            if (separator < 0)
                break;
            from = separator + 1;
        }
        if (fieldCount < MinimumFieldCount)
            return false;

        fields.fileUrl = parts[FileUrl];
        fields.fileName = parts[FileName];
        // Not a number: 0
        fields.fileSize = parts[FileSize].toLongLong(nullptr, 10);
        fields.nbSeeders = count(parts[Seeders]);
        fields.nbLeechers = count(parts[Leechers]);
        fields.siteUrl = parts[SiteUrl];
        fields.descrLink = (fieldCount > DescrLink) ? parts[DescrLink] : QStringView();
        fields.pubDateSecs = 0;
        if (fieldCount > PubDate)
        {
            bool ok = false;
            const qint64 secs = parts[PubDate].toLongLong(&ok, 10);
            if (ok && (secs > 0))
                fields.pubDateSecs = secs;
        }
        return true;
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
    m_searchProcess->setScriptEnvironment(m_manager->scriptEnvironment());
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
    return m_results.mid(0, m_results.size());
}

qsizetype SearchHandler::resultCount() const
{
    return m_results.size();
}

SearchResultList::Page SearchHandler::resultPage(const qsizetype offset, const qsizetype count) const
{
    return m_results.page(offset, count);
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

    // Lines are decoded into one buffer and stored straight from it.
    QStringDecoder decoder {QStringDecoder::Utf8, (QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom)};
    QString siteUrl;
    QString engineName;
    const qsizetype countBefore = m_results.size();
    const qsizetype droppedBefore = m_outputReader.droppedLineCount();
    m_outputReader.read(output, [&](const QByteArrayView line)
    {
        if (m_resultsDropped)
            return;

        // Each byte makes at most one UTF-16 unit.
        if (m_lineBuffer.size() < line.size())
            m_lineBuffer.resize(line.size());
        const QChar *end = decoder.appendToBuffer(m_lineBuffer.data(), line);
        ResultFields fields;
        if (!readResultFields(QStringView(m_lineBuffer.constData(), end), fields))
            return;

        if (m_results.size() >= MAX_RESULTS)
        {
            reportResultsDropped();
            return;
        }
        // Hits of one plug-in come in runs: one look-up per run.
        if ((fields.siteUrl != siteUrl) || (m_results.size() == countBefore))
        {
            siteUrl = fields.siteUrl.toString();
            engineName = m_manager->pluginNameBySiteURL(siteUrl);
        }
        m_results.append(fields.fileUrl, fields.fileName, fields.fileSize, fields.nbSeeders, fields.nbLeechers
                , siteUrl, engineName, fields.descrLink, fields.pubDateSecs);
    });
    // A long line may hold a great deal: its buffer is not kept.
    if (m_lineBuffer.size() > LINE_BUFFER_KEPT)
        m_lineBuffer = {};

    if ((droppedBefore == 0) && (m_outputReader.droppedLineCount() > 0))
    {
        LogMsg(tr("Search plugin output: a line longer than %1 bytes was dropped. Search: \"%2\"")
                .arg(QString::number(SearchOutputReader::MAX_LINE_LENGTH), m_pattern), Log::Warning);
    }

    // The batch is made only for a listener.
    if ((m_results.size() > countBefore) && isSignalConnected(QMetaMethod::fromSignal(&SearchHandler::newSearchResults)))
        emit newSearchResults(m_results.mid(countBefore, (m_results.size() - countBefore)));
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
    ResultFields fields;
    if (!readResultFields(line, fields))
        return false;

    searchResult = {};
    searchResult.fileUrl = fields.fileUrl.toString();
    searchResult.fileName = fields.fileName.toString();
    searchResult.fileSize = fields.fileSize;
    searchResult.nbSeeders = fields.nbSeeders;
    searchResult.nbLeechers = fields.nbLeechers;
    searchResult.siteUrl = fields.siteUrl.toString();
    searchResult.descrLink = fields.descrLink.toString();
    if (fields.pubDateSecs > 0)
        searchResult.pubDate = QDateTime::fromSecsSinceEpoch(fields.pubDateSecs);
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
