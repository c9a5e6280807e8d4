#pragma once

#include <deque>
#include <memory>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include "searchresult.h"

// The results of one search in arrival order, held compactly: a search may
// keep 100,000 of them for as long as its job lives. The texts of a result
// are kept as UTF-8 in large blocks, the site address and plug-in name once
// per search; a SearchResult is made only when one is asked for.
class SearchResultList
{
    struct Entry
    {
        qint64 fileSize;
        qint64 nbSeeders;
        qint64 nbLeechers;
        // Seconds since the epoch; 0 for none
        qint64 pubDateSecs;
        quint32 block;
        quint32 offset;
        quint32 fileUrlLength;
        quint32 fileNameLength;
        quint32 descrLinkLength;
        quint32 source;
    };

    struct Source
    {
        QString siteUrl;
        QString engineName;
    };

    // Written once, up to the used size, never moved: a page may read the
    // written part on another thread while further results are added.
    struct Block
    {
        std::shared_ptr<char[]> data;
        qsizetype capacity = 0;
        qsizetype used = 0;
    };

public:
    // Some results, taken out so that they can be made on another thread.
    class Page
    {
    public:
        QList<SearchResult> results() const;

    private:
        friend class SearchResultList;

        std::vector<Entry> m_entries;
        std::vector<std::shared_ptr<const char[]>> m_blocks;
        std::vector<Source> m_sources;
    };

    qsizetype size() const;
    bool isEmpty() const;

    // engineName and siteUrl are usually the same for every result of a
    // plug-in: they are kept once.
    void append(QStringView fileUrl, QStringView fileName, qint64 fileSize, qint64 nbSeeders, qint64 nbLeechers
            , const QString &siteUrl, const QString &engineName, QStringView descrLink, qint64 pubDateSecs);

    // At most count results from offset on; fewer past the end.
    Page page(qsizetype offset, qsizetype count) const;
    QList<SearchResult> mid(qsizetype offset, qsizetype count) const;

private:
    static SearchResult makeResult(const Entry &entry, const char *blockData, const Source &source);

    quint32 appendText(QStringView text);
    quint32 sourceIndex(const QString &siteUrl, const QString &engineName);

    // No growth slack as with a list, nor moves of what is held.
    std::deque<Entry> m_entries;
    std::vector<Block> m_blocks;
    std::vector<Source> m_sources;
    QHash<std::pair<QString, QString>, quint32> m_sourceIndexes;
};
