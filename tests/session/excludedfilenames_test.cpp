#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/downloadpriority.h"
#include "core/path.h"
#include "session/excludedfilenames.h"
#include "support/printers.h"

using namespace Qt::Literals::StringLiterals;
using BitTorrent::DownloadPriority;

namespace
{
    PathList paths(const QStringList &texts)
    {
        PathList result;
        for (const QString &text : texts)
            result.append(Path(text));
        return result;
    }

    constexpr auto Ignored = DownloadPriority::Ignored;
    constexpr auto Normal = DownloadPriority::Normal;
    constexpr auto High = DownloadPriority::High;
}

TEST(ExcludedFileNames, MatchesFileAndFolderNamesWhole)
{
    const auto patterns = BitTorrent::compileExcludedFileNamePatterns({u"*.txt"_s, u"Sample"_s});
    const PathList files = paths({
        u"Movie/Sample/clip.mkv"_s,
        u"Movie/readme.TXT"_s,
        u"Movie/movie.mkv"_s,
        u"sample"_s,
        u"Movie/samples.mkv"_s,
        u"SAMPLE/deep/er/file.bin"_s,
        u"notes.txt.bak"_s,
        u"dir.txt/inner.bin"_s,
    });
    QList<DownloadPriority> priorities {Normal, Normal, High, Normal, Normal, High, Normal, Normal};

    BitTorrent::applyExcludedFileNamePatterns(patterns, files, priorities);
    EXPECT_EQ(priorities, (QList<DownloadPriority> {Ignored, Ignored, High, Ignored, Normal, Ignored, Normal, Ignored}));
}

TEST(ExcludedFileNames, WildcardsStayInsideOneName)
{
    const struct
    {
        QString pattern;
        QString file;
        bool excluded;
    } cases[] = {
        {u"a*b"_s, u"a/b"_s, false},
        {u"a*b"_s, u"axxb"_s, true},
        {u"?.iso"_s, u"x.iso"_s, true},
        {u"?.iso"_s, u"xy.iso"_s, false},
        {u"[ab].nfo"_s, u"dir/b.nfo"_s, true},
        {u"[ab].nfo"_s, u"c.nfo"_s, false},
        {u"*"_s, u"any/thing"_s, true},
        {u""_s, u"name"_s, false},
    };
    for (const auto &c : cases)
    {
        QList<DownloadPriority> priorities {Normal};
        BitTorrent::applyExcludedFileNamePatterns(BitTorrent::compileExcludedFileNamePatterns({c.pattern})
                , paths({c.file}), priorities);
        EXPECT_EQ(priorities.first() == Ignored, c.excluded) << c.pattern.toStdString() << " / " << c.file.toStdString();
    }
}

TEST(ExcludedFileNames, PrioritiesAreFittedToTheFileList)
{
    const PathList files = paths({u"a.txt"_s, u"b.bin"_s, u"c.txt"_s});

    QList<DownloadPriority> shorter {Ignored};
    BitTorrent::applyExcludedFileNamePatterns({}, files, shorter);
    EXPECT_EQ(shorter, (QList<DownloadPriority> {Ignored, Normal, Normal}));

    QList<DownloadPriority> longer {High, High, High, High, Normal};
    BitTorrent::applyExcludedFileNamePatterns(BitTorrent::compileExcludedFileNamePatterns({u"*.TXT"_s}), files, longer);
    EXPECT_EQ(longer, (QList<DownloadPriority> {Ignored, High, Ignored}));

    QList<DownloadPriority> empty;
    BitTorrent::applyExcludedFileNamePatterns(BitTorrent::compileExcludedFileNamePatterns({u"b*"_s}), files, empty);
    EXPECT_EQ(empty, (QList<DownloadPriority> {Normal, Ignored, Normal}));
}
