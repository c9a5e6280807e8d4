/*
 * Checks which folder a file search settles on and which names it reports for a torrent's files.
 * Each case creates files in a sandbox, runs one search and compares the single signal with the
 * expected folder and names. The save folder is looked at first and the download folder only if
 * nothing was found there; a file may be on disk under its plain name or with the ".!zD" suffix.
 */
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include "session/filesearcher.h"
#include "support/printers.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    struct SearchCase
    {
        const char *name;
        QStringList filesOnDisk;   // relative to the sandbox
        QStringList names;         // the torrent's file names
        bool useDownloadPath;
        bool forceAppendExt;
        // Only a label: the real paths lie in a sandbox that is created when the test runs, so the
        // test body translates the label into a path.
        const char *expectedFolder;  // "save" or "download"
        QStringList expectedNames;
    };

    // GoogleTest finds this function by argument type and uses it to print a case by its name
    // instead of as raw bytes.
    void PrintTo(const SearchCase &c, std::ostream *os)
    {
        *os << c.name;
    }

    class FileSearcherTest : public testing::TestWithParam<SearchCase>
    {
    };

    PathList toPaths(const QStringList &names)
    {
        PathList paths;
        for (const QString &name : names)
            paths.append(Path(name));
        return paths;
    }
}

TEST_P(FileSearcherTest, ReportsFolderAndNames)
{
    const SearchCase &c = GetParam();
    const TestUtils::Sandbox sandbox;
    for (const QString &file : c.filesOnDisk)
        sandbox.writeFile(file, "x");

    const Path savePath {sandbox.filePath(u"save"_s)};
    // An empty path stands for a torrent without a separate download folder.
    const Path downloadPath = c.useDownloadPath ? Path(sandbox.filePath(u"download"_s)) : Path();
    const auto id = BitTorrent::TorrentID::fromString(u"0123456789abcdef0123456789abcdef01234567"_s);

    FileSearcher searcher;
    QSignalSpy spy {&searcher, &FileSearcher::searchFinished};
    searcher.search(id, toPaths(c.names), savePath, downloadPath, c.forceAppendExt);

    // There is no waiting between the search and this check, so the signal has to be emitted
    // before search() returns. The check is fatal because spy.at(0) needs an entry.
    ASSERT_EQ(spy.count(), 1);
    const QList<QVariant> args = spy.at(0);
    EXPECT_EQ(args.at(0).value<BitTorrent::TorrentID>(), id);
    EXPECT_EQ(args.at(1).value<Path>(), (qstrcmp(c.expectedFolder, "save") == 0) ? savePath : downloadPath);
    EXPECT_EQ(args.at(2).value<PathList>(), toPaths(c.expectedNames));
}

// The suffix is added only in some cases. In "FoundInDownloadPath" the missing "c.bin" becomes
// "c.bin.!zD", as forceAppendExt is set. In "OneInSaveStopsTheSearch" it is set too, yet "b.bin"
// stays plain and its suffixed copy in the download folder is not used, because "a.bin" was found
// in the save folder. The function at the end turns the case name into the test name, so names
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FileSearcherTest, testing::Values(
    SearchCase {"NothingNoDownloadPathSuffixing", {}, {u"a.bin"_s, u"d/b.bin"_s}, false, true
        , "save", {u"a.bin.!zD"_s, u"d/b.bin.!zD"_s}},
    SearchCase {"NothingNoDownloadPathNoSuffixing", {}, {u"a.bin"_s}, false, false
        , "save", {u"a.bin"_s}},
    SearchCase {"OneInSaveStopsTheSearch", {u"save/a.bin"_s, u"download/b.bin.!zD"_s}, {u"a.bin"_s, u"b.bin"_s}, true, true
        , "save", {u"a.bin"_s, u"b.bin"_s}},
    SearchCase {"FoundInDownloadPath", {u"download/a.bin"_s, u"download/b.bin.!zD"_s}
        , {u"a.bin"_s, u"b.bin"_s, u"c.bin"_s}, true, true
        , "download", {u"a.bin"_s, u"b.bin.!zD"_s, u"c.bin.!zD"_s}},
    SearchCase {"NothingAnywhereKeepsDownloadPath", {}, {u"a.bin"_s}, true, false
        , "download", {u"a.bin"_s}},
    SearchCase {"EmptyListWithDownloadPath", {}, {}, true, true, "download", {}},
    SearchCase {"CompleteWinsOverSuffixed", {u"save/a.bin"_s, u"save/a.bin.!zD"_s}, {u"a.bin"_s}, false, true
        , "save", {u"a.bin"_s}},
    SearchCase {"SuffixedFoundInSave", {u"save/a.bin.!zD"_s}, {u"a.bin"_s, u"b.bin"_s}, false, false
        , "save", {u"a.bin.!zD"_s, u"b.bin"_s}}
), [](const testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.name); });
