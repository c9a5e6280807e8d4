#include <QDir>
#include <QFile>

#include "core/exceptions.h"
#include "support/logmessages.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentimpl.h"
#include "torrentsfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    const QList<TorrentFixtures::File> FILES {{u"a.bin"_s, 30000}, {u"sub/deep/b.bin"_s, 20000}, {u"sub/c.bin"_s, 10000}};

    class TorrentRenamesTest : public TorrentsFixture
    {
    protected:
        void SetUp() override
        {
            TorrentsFixture::SetUp();
            storeSetting(sessionKey(u"RefreshInterval"_s), 100);
        }

        // A torrent seeded from its content in place.
        Torrent *addSeed()
        {
            m_torrentData = TorrentFixtures::create({.name = u"content"_s, .files = FILES}, seedPath(QString()));
            AddTorrentParams params;
            params.savePath = Path(seedPath(QString()));
            params.useAutoTMM = false;
            params.skipChecking = true;
            return addTorrent(m_torrentData, params);
        }

        QString seedPath(const QString &relative) const
        {
            return m_content.filePath(u"seed/"_s + relative);
        }

        static bool waitForPath(const Torrent *torrent, const int index, const QString &path)
        {
            return TestUtils::waitFor([torrent, index, &path] { return torrent->filePath(index) == Path(path); });
        }

        QByteArray m_torrentData;
    };
}

// The data moves on disk, folders left empty go, and the new names are
// what the torrent has after a restart.
TEST_F(TorrentRenamesTest, RenamedFileAndFolderMoveOnDiskAndSurviveARestart)
{
    startRestoredSession();
    Torrent *torrent = addSeed();
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();

    torrent->renameFile(Path(u"content/a.bin"_s), Path(u"content/moved/a2.bin"_s));
    ASSERT_TRUE(waitForPath(torrent, 0, u"content/moved/a2.bin"_s));
    torrent->renameFolder(Path(u"content/sub"_s), Path(u"content/other"_s));
    ASSERT_TRUE(waitForPath(torrent, 1, u"content/other/deep/b.bin"_s));
    ASSERT_TRUE(waitForPath(torrent, 2, u"content/other/c.bin"_s));

    EXPECT_EQ(TestUtils::readAll(seedPath(u"content/moved/a2.bin"_s)), TorrentFixtures::content(0, 30000));
    EXPECT_EQ(TestUtils::readAll(seedPath(u"content/other/deep/b.bin"_s)), TorrentFixtures::content(1, 20000));
    EXPECT_EQ(TestUtils::readAll(seedPath(u"content/other/c.bin"_s)), TorrentFixtures::content(2, 10000));
    EXPECT_FALSE(QFile::exists(seedPath(u"content/a.bin"_s)));
    EXPECT_FALSE(QFile::exists(seedPath(u"content/sub"_s)));
    EXPECT_TRUE(QFile::exists(seedPath(u"content"_s)));

    SessionImpl *session = restartSession();
    ASSERT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));
    torrent = session->getTorrent(id);
    ASSERT_NE(torrent, nullptr);
    const PathList expected {Path(u"content/moved/a2.bin"_s), Path(u"content/other/deep/b.bin"_s), Path(u"content/other/c.bin"_s)};
    EXPECT_EQ(torrent->filePaths(), expected);
    ASSERT_TRUE(TestUtils::waitFor([torrent, &expected] { return torrent->actualFilePaths() == expected; }));
}

// The engine's refusal is logged and the name stays.
TEST_F(TorrentRenamesTest, RefusedRenameKeepsTheName)
{
    startRestoredSession();
    Torrent *torrent = addSeed();
    ASSERT_NE(torrent, nullptr);
    // A folder with something in it cannot be replaced by a file.
    m_content.writeFile(u"seed/content/blocker/keep.txt"_s, "keep");

    torrent->renameFile(Path(u"content/a.bin"_s), Path(u"content/blocker"_s));
    ASSERT_TRUE(TestUtils::waitForLog(u"File rename failed. Torrent: \"content\", file: \"content/a.bin\", reason: \""_s));
    EXPECT_EQ(torrent->filePath(0), Path(u"content/a.bin"_s));
    EXPECT_EQ(TestUtils::readAll(seedPath(u"content/a.bin"_s)), TorrentFixtures::content(0, 30000));

    // Nothing is left outstanding: the next rename goes through.
    torrent->renameFile(Path(u"content/a.bin"_s), Path(u"content/a3.bin"_s));
    EXPECT_TRUE(waitForPath(torrent, 0, u"content/a3.bin"_s));
}

// An incomplete file keeps its suffix on disk under its new name.
TEST_F(TorrentRenamesTest, IncompleteFileKeepsItsSuffix)
{
    storeSetting(sessionKey(u"AddExtensionToIncompleteFiles"_s), true);
    startRestoredSession();
    AddTorrentParams params;
    params.savePath = Path(m_content.filePath(u"dl"_s));
    params.useAutoTMM = false;
    Torrent *torrent = addTorrent(TorrentFixtures::createWithoutContent({.name = u"content"_s, .files = FILES}), params);
    ASSERT_NE(torrent, nullptr);
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->actualFilePath(0) == Path(u"content/a.bin.!zD"_s); }));

    torrent->renameFile(Path(u"content/a.bin"_s), Path(u"content/b.bin"_s));

    ASSERT_TRUE(waitForPath(torrent, 0, u"content/b.bin"_s));
    EXPECT_EQ(torrent->actualFilePath(0), Path(u"content/b.bin.!zD"_s));
}
