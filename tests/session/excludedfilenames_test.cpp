/*
 * Checks the patterns that keep unwanted files out of a download, first through the free functions
 * and then through a session. Patterns are compiled once and applied to a file list and a priority
 * list that run in parallel by index; a match turns the entry into Ignored. The session tests add
 * the on/off switch, the stored settings and the priorities a newly added torrent ends up with.
 */
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/downloadpriority.h"
#include "core/path.h"
#include "session/excludedfilenames.h"
#include "support/printers.h"
#include "support/torrentfixtures.h"
#include "torrentsfixture.h"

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
    // A pattern has to match a whole path component, in any letter case, and a matching folder
    // takes along everything below it. "Sample" therefore hits "SAMPLE/deep/er/file.bin" but not
    // "Movie/samples.mkv", and "*.txt" hits "dir.txt/inner.bin" but not "notes.txt.bak".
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
    // The two High entries show both outcomes: "movie.mkv" matches nothing and keeps High, while
    // the file below "SAMPLE" loses it to Ignored.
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
    // Each case runs one pattern against one file. "a*b" must not match "a/b", since a wildcard
    // does not cross the separator, and the empty pattern excludes nothing.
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

    // Even without patterns the list is brought to the length of the file list: the one entry
    // given stays Ignored and the two missing ones become Normal.
    QList<DownloadPriority> shorter {Ignored};
    BitTorrent::applyExcludedFileNamePatterns({}, files, shorter);
    EXPECT_EQ(shorter, (QList<DownloadPriority> {Ignored, Normal, Normal}));

    // Five entries for three files: the last two are cut off, "a.txt" and "c.txt" become Ignored,
    // and "b.bin" keeps its High.
    QList<DownloadPriority> longer {High, High, High, High, Normal};
    BitTorrent::applyExcludedFileNamePatterns(BitTorrent::compileExcludedFileNamePatterns({u"*.TXT"_s}), files, longer);
    EXPECT_EQ(longer, (QList<DownloadPriority> {Ignored, High, Ignored}));

    QList<DownloadPriority> empty;
    BitTorrent::applyExcludedFileNamePatterns(BitTorrent::compileExcludedFileNamePatterns({u"b*"_s}), files, empty);
    EXPECT_EQ(empty, (QList<DownloadPriority> {Normal, Ignored, Normal}));
}

namespace
{
    using ExcludedFileNamesSessionTest = TorrentsFixture;
}

TEST_F(ExcludedFileNamesSessionTest, PatternsFollowTheSettings)
{
    const PathList files = paths({u"dir/readme.txt"_s, u"dir/movie.mkv"_s});
    // Takes the priorities by value, so each call starts from the list it is given and no result
    // leaks into the next check.
    const auto filtered = [&files](const BitTorrent::Session *session, QList<DownloadPriority> priorities)
    {
        session->filterExcludedFiles(files, priorities);
        return priorities;
    };

    BitTorrent::SessionImpl *session = startSession();
    // One entry for two files comes back as it was, which shows that a session with the filter off
    // does not even fit the list to the files.
    EXPECT_EQ(filtered(session, {High}), (QList<DownloadPriority> {High}));

    // Set while off, used once switched on.
    session->setExcludedFileNames({u"*.TXT"_s});
    EXPECT_EQ(filtered(session, {High}), (QList<DownloadPriority> {High}));
    session->setExcludedFileNamesEnabled(true);
    // Now "*.TXT" takes out "dir/readme.txt" and the missing second entry is filled with Normal.
    EXPECT_EQ(filtered(session, {High}), (QList<DownloadPriority> {Ignored, Normal}));
    EXPECT_EQ(storedSetting(u"BitTorrent/ExcludedFileNamesEnabled"_s).toBool(), true);
    EXPECT_EQ(storedSetting(sessionKey(u"ExcludedFileNames"_s)).toStringList(), (QStringList {u"*.TXT"_s}));

    session->setExcludedFileNames({});
    // With no patterns but the switch still on, the list is still extended to two entries. This
    // tells an empty pattern list from a disabled filter.
    EXPECT_EQ(filtered(session, {High}), (QList<DownloadPriority> {High, Normal}));
    session->setExcludedFileNames({u"dir"_s});
    EXPECT_EQ(filtered(session, {}), (QList<DownloadPriority> {Ignored, Ignored}));

    session = restartSession();
    // Both the switch and the "dir" pattern have to survive the restart for this to hold, as
    // nothing is set again.
    EXPECT_EQ(filtered(session, {}), (QList<DownloadPriority> {Ignored, Ignored}));
    session->setExcludedFileNamesEnabled(false);
    EXPECT_EQ(filtered(session, {}), (QList<DownloadPriority> {}));
}

TEST_F(ExcludedFileNamesSessionTest, NewTorrentsLeaveExcludedFilesOut)
{
    // The settings are stored before the session starts, so they are read at start-up rather than
    // set through the session.
    storeSetting(u"BitTorrent/ExcludedFileNamesEnabled"_s, true);
    storeSetting(sessionKey(u"ExcludedFileNames"_s), QStringList {u"*.txt"_s, u"Sample"_s});
    startRestoredSession();

    TorrentFixtures::Spec spec;
    spec.name = u"Movie"_s;
    spec.files = {{u"Sample/clip.mkv"_s, 100}, {u"readme.TXT"_s, 100}, {u"movie.mkv"_s, 100}};
    BitTorrent::Torrent *torrent = addTorrent(TorrentFixtures::create(spec, m_content.path()));
    ASSERT_NE(torrent, nullptr);
    // The priorities below are compared by position, so the order of the files is settled first.
    ASSERT_EQ(torrent->filePaths(), paths({u"Movie/Sample/clip.mkv"_s, u"Movie/readme.TXT"_s, u"Movie/movie.mkv"_s}));
    EXPECT_EQ(torrent->filePriorities(), (QList<DownloadPriority> {Ignored, Ignored, Normal}));
}
