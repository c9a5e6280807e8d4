#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "searchoutputreader.h"
#include "searchresult.h"
#include "searchresultlist.h"

class QTimer;
class ScriptProcess;
class SearchPluginManager;

// One search: the framework's search script run over the chosen plug-ins in a
// child process, whose output lines become results. Made by
// SearchPluginManager::startSearch(); its owner deletes it, which ends a
// search still running.
class SearchHandler : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchHandler)

    friend class SearchPluginManager;

    SearchHandler(const QString &pattern, const QString &category
            , const QStringList &usedPlugins, SearchPluginManager *manager);

public:
    // Results kept per search; the rest is dropped, with a log line.
    static const qsizetype MAX_RESULTS;

    // Stops a running search; its end is reported once the process exits.
    // Does nothing before the start, after the end or when already cancelled.
    void cancelSearch();
    // Whether the search process is starting or running
    bool isActive() const;
    QList<SearchResult> results() const;
    qsizetype resultCount() const;
    // At most count results from offset on, to be made on any thread.
    SearchResultList::Page resultPage(qsizetype offset, qsizetype count) const;

    // Reads one output line; false for a line that is no result. Leaves
    // engineName empty: that comes from the plug-in manager.
    static bool parseResultLine(QStringView line, SearchResult &searchResult);

signals:
    void searchFinished(bool cancelled = false);
    void searchFailed();
    void newSearchResults(const QList<SearchResult> &results);

private:
    void readOutput();
    // Logs once per search.
    void reportResultsDropped();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onProcessError(QProcess::ProcessError error);

    const QString m_pattern;
    const QString m_category;
    const QStringList m_usedPlugins;
    SearchPluginManager *m_manager = nullptr;
    ScriptProcess *m_searchProcess = nullptr;
    QTimer *m_searchTimeout = nullptr;
    SearchOutputReader m_outputReader;
    QString m_lineBuffer;
    bool m_searchCancelled = false;
    bool m_resultsDropped = false;
    SearchResultList m_results;
};
