/*
 * Packs each result into a fixed-size entry plus three runs of UTF-8 bytes in a shared block, and
 * rebuilds full results on request. append() finds the source index, makes sure the last block has
 * room and writes URL, name and description link in that order, which makeResult() relies on when
 * it reads them back. page() copies entries and sources and shares the blocks, so results() needs
 * nothing from the list. Entries refer to blocks and sources by index; both vectors only grow, so
 * an index stays valid.
 */
#include "searchresultlist.h"

#include <algorithm>

#include <QStringEncoder>

namespace
{
    // Blocks start small, for the many searches with a few hits, and grow to
    // this size, for the few with very many.
    const qsizetype FIRST_BLOCK_SIZE = 4 * 1024;
    // Limits the doubling only: a single result that may need more still gets a block of its own
    // upper bound.
    const qsizetype LARGEST_BLOCK_SIZE = 1024 * 1024;
    // The last few sources are looked at first: results of one plug-in come
    // in runs.
    const std::size_t RECENT_SOURCES = 4;
}

QList<SearchResult> SearchResultList::Page::results() const
{
    QList<SearchResult> results;
    results.reserve(static_cast<qsizetype>(m_entries.size()));
    for (const Entry &entry : m_entries)
        results.append(makeResult(entry, m_blocks[entry.block].get(), m_sources[entry.source]));
    return results;
}

qsizetype SearchResultList::size() const
{
    return static_cast<qsizetype>(m_entries.size());
}

bool SearchResultList::isEmpty() const
{
    return m_entries.empty();
}

void SearchResultList::append(const QStringView fileUrl, const QStringView fileName, const qint64 fileSize
        , const qint64 nbSeeders, const qint64 nbLeechers, const QString &siteUrl, const QString &engineName
        , const QStringView descrLink, const qint64 pubDateSecs)
{
    Entry entry {};
    entry.fileSize = fileSize;
    entry.nbSeeders = nbSeeders;
    entry.nbLeechers = nbLeechers;
    entry.pubDateSecs = pubDateSecs;
    entry.source = sourceIndex(siteUrl, engineName);

    // The three texts lie one after the other in one block; a UTF-16 unit
    // makes at most three bytes of UTF-8.
    const qsizetype upperBound = (fileUrl.size() + fileName.size() + descrLink.size()) * 3;
    // The check uses the upper bound because appendText() writes without looking at the capacity.
    // Whatever is left in the old block stays unused.
    if (m_blocks.empty() || ((m_blocks.back().capacity - m_blocks.back().used) < upperBound))
    {
        const qsizetype previous = m_blocks.empty() ? 0 : m_blocks.back().capacity;
        // Usual capacities are 4096, 8192, 16384 and so on. If the very first result has 2000
        // UTF-16 units, its bound of 6000 bytes wins over 4096, and the next block doubles to
        // 12000.
        const qsizetype capacity = std::max(upperBound, std::clamp((previous * 2), FIRST_BLOCK_SIZE, LARGEST_BLOCK_SIZE));
        m_blocks.push_back({std::make_shared_for_overwrite<char[]>(static_cast<std::size_t>(capacity)), capacity, 0});
    }
    entry.block = static_cast<quint32>(m_blocks.size() - 1);
    // Must be read before the texts are written, since each appendText() call advances the used
    // size. One offset is enough for all three texts.
    entry.offset = static_cast<quint32>(m_blocks.back().used);
    entry.fileUrlLength = appendText(fileUrl);
    entry.fileNameLength = appendText(fileName);
    entry.descrLinkLength = appendText(descrLink);
    m_entries.push_back(entry);
}

SearchResultList::Page SearchResultList::page(const qsizetype offset, const qsizetype count) const
{
    // Both ends are clamped, so odd arguments give a short or empty page. With 10 results, offset
    // 8 and count 5 give entries 8 and 9; offset 12 or a negative count gives none.
    const qsizetype first = std::clamp<qsizetype>(offset, 0, size());
    const qsizetype last = first + std::clamp<qsizetype>(count, 0, (size() - first));

    Page page;
    page.m_entries.assign((m_entries.cbegin() + first), (m_entries.cbegin() + last));
    // Takes a share in every block, even those the page does not use, so that the block indexes in
    // the copied entries fit unchanged. The shares also keep the texts alive if the list goes
    // first.
    page.m_blocks.reserve(m_blocks.size());
    for (const Block &block : m_blocks)
        page.m_blocks.push_back(block.data);
    page.m_sources = m_sources;
    return page;
}

QList<SearchResult> SearchResultList::mid(const qsizetype offset, const qsizetype count) const
{
    return page(offset, count).results();
}

SearchResult SearchResultList::makeResult(const Entry &entry, const char *blockData, const Source &source)
{
    const char *text = blockData + entry.offset;

    SearchResult result;
    result.fileUrl = QString::fromUtf8(text, entry.fileUrlLength);
    text += entry.fileUrlLength;
    result.fileName = QString::fromUtf8(text, entry.fileNameLength);
    text += entry.fileNameLength;
    result.descrLink = QString::fromUtf8(text, entry.descrLinkLength);
    result.fileSize = entry.fileSize;
    result.nbSeeders = entry.nbSeeders;
    result.nbLeechers = entry.nbLeechers;
    result.siteUrl = source.siteUrl;
    result.engineName = source.engineName;
    // Zero leaves pubDate as an invalid QDateTime instead of showing 1970.
    if (entry.pubDateSecs != 0)
        result.pubDate = QDateTime::fromSecsSinceEpoch(entry.pubDateSecs);
    return result;
}

quint32 SearchResultList::appendText(const QStringView text)
{
    // Texts are valid UTF-16 (decoded from UTF-8 with replacements), so they
    // come back from UTF-8 unchanged.
    Block &block = m_blocks.back();
    char *begin = block.data.get() + block.used;
    QStringEncoder encoder {QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    const char *end = encoder.appendToBuffer(begin, text);
    block.used += (end - begin);
    return static_cast<quint32>(end - begin);
}

quint32 SearchResultList::sourceIndex(const QString &siteUrl, const QString &engineName)
{
    const std::size_t count = m_sources.size();
    // Taking the smaller number keeps the unsigned subtraction from wrapping. With 6 sources the
    // indexes 5 to 2 are compared; with 2 sources, 1 and 0.
    for (std::size_t i = count; i > count - std::min(count, RECENT_SOURCES); --i)
    {
        const Source &source = m_sources[i - 1];
        if ((source.siteUrl == siteUrl) && (source.engineName == engineName))
            return static_cast<quint32>(i - 1);
    }

    const std::pair<QString, QString> key {siteUrl, engineName};
    if (const auto iter = m_sourceIndexes.constFind(key); iter != m_sourceIndexes.cend())
        return *iter;
    // The count was taken before the insertion, so it is the index that the new source gets in the
    // next line.
    m_sourceIndexes.insert(key, static_cast<quint32>(count));
    m_sources.push_back({siteUrl, engineName});
    return static_cast<quint32>(count);
}
