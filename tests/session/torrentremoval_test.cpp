/*
 * Checks what removing a torrent does to its files on disk, its resume file and the session's own
 * records. Each test but the first seeds a small torrent from content in the sandbox and removes
 * it by ID, keeping the content, deleting it or sending it to the trash. The torrent is gone from
 * the session when removeTorrent returns, while the work on the files ends later, so the tests
 * wait for the log message or for the resume file to vanish before they look at the disk.
 */
#include <algorithm>

#include <libtorrent/info_hash.hpp>

#include <QDirIterator>
#include <QSignalSpy>

#include "settings/profile.h"
#include "torrentmodelfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace std::chrono_literals;

namespace
{
    const QList<TorrentFixtures::File> FILES {{u"a.bin"_s, 40000}, {u"sub/b.bin"_s, 30000}};

    class TorrentRemovalTest : public TorrentModelFixture
    {
    protected:
        TorrentImpl *addSeed(SessionImpl *session, const TorrentFixtures::Format format = TorrentFixtures::Format::V1)
        {
            // The content is made in the same folder that the torrent then uses as its save path,
            // so it finds its files in place.
            m_torrentData = TorrentFixtures::create({.name = u"content"_s, .files = FILES, .format = format}, path(u"save"_s));
            return addTorrent(session, m_torrentData, seedParams(path(u"save"_s)));
        }

        QString resumeFile(const TorrentID &id) const
        {
            // The resume file is named after the torrent ID, so it can still be looked for once
            // the torrent is gone.
            return (specialFolderLocation(SpecialFolder::Data) / Path(u"BT_backup/%1.fastresume"_s.arg(id.toString()))).data();
        }

        QByteArray m_torrentData;
    };
}

TEST_F(TorrentRemovalTest, UnknownIDIsRefusedQuietly)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    QSignalSpy aboutToBeRemovedSpy {session, &Session::torrentAboutToBeRemoved};

    EXPECT_FALSE(session->removeTorrent(TorrentID::fromString(u"0123456789abcdef0123456789abcdef01234567"_s)
            , TorrentRemoveOption::RemoveContent));
    EXPECT_TRUE(aboutToBeRemovedSpy.isEmpty());
}

TEST_F(TorrentRemovalTest, KeepContentLeavesTheFilesAndForgetsTheTorrent)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *torrent = addSeed(session, TorrentFixtures::Format::Hybrid);
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();
    const InfoHash infoHash = torrent->infoHash();
    // The resume file has to exist first, or its absence at the end would prove nothing.
    ASSERT_TRUE(TestUtils::waitFor([this, id] { return exists(resumeFile(id)); }));

    QSignalSpy aboutToBeRemovedSpy {session, &Session::torrentAboutToBeRemoved};
    EXPECT_TRUE(session->removeTorrent(id, TorrentRemoveOption::KeepContent));
    ASSERT_EQ(aboutToBeRemovedSpy.size(), 1);
    // The pointer is only compared, not followed, because the torrent has been removed by now.
    EXPECT_EQ(aboutToBeRemovedSpy.first().first().value<Torrent *>(), torrent);
    EXPECT_FALSE(session->removeTorrent(id, TorrentRemoveOption::KeepContent));
    EXPECT_EQ(session->getTorrent(id), nullptr);
    // A hybrid torrent can also be looked up by its v1 hash alone, so that entry must be gone too.
    EXPECT_EQ(session->findTorrent(InfoHash(lt::info_hash_t(static_cast<lt::info_hash_t>(infoHash).v1))), nullptr);
    // The second, refused removal must not log again.
    EXPECT_EQ(logMessagesContaining(u"Torrent removed. Torrent: \"content\""_s).size(), 1);

    EXPECT_TRUE(TestUtils::waitFor([this, id] { return !exists(resumeFile(id)); }));
    EXPECT_TRUE(exists(path(u"save/content/a.bin"_s)));
    EXPECT_TRUE(exists(path(u"save/content/sub/b.bin"_s)));
    EXPECT_TRUE(logMessagesContaining(u"Torrent content removed"_s).isEmpty());
}

TEST_F(TorrentRemovalTest, RemoveContentDeletesOnlyTheTorrentsFiles)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *torrent = addSeed(session);
    ASSERT_NE(torrent, nullptr);
    const QString neighbour = m_sandbox.writeFile(u"save/neighbour.txt"_s, "mine");
    const QString userFile = m_sandbox.writeFile(u"save/content/notes.txt"_s, "mine too");

    EXPECT_TRUE(session->removeTorrent(torrent->id(), TorrentRemoveOption::RemoveContent));
    ASSERT_TRUE(TestUtils::waitForLog(u"Torrent content removed. Torrent: \"content\""_s));
    EXPECT_FALSE(exists(path(u"save/content/a.bin"_s)));
    // The folder "sub" held nothing but b.bin, so it goes together with that file.
    EXPECT_FALSE(exists(path(u"save/content/sub"_s)));
    // A folder that still holds a file of the user's stays.
    EXPECT_TRUE(exists(userFile));
    EXPECT_TRUE(exists(neighbour));
}

TEST_F(TorrentRemovalTest, TrashModePutsTheFilesIntoTheUsersTrash)
{
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    // On Linux the user's trash lies in the folder "Trash" under this path, so the files end up in
    // the sandbox and not in the trash of whoever runs the test.
    qputenv("XDG_DATA_HOME", path(u"data"_s).toLocal8Bit());
    storeSetting(sessionKey(u"TorrentContentRemoveOption"_s), u"MoveToTrash"_s);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->torrentContentRemoveOption(), TorrentContentRemoveOption::MoveToTrash);
    TorrentImpl *torrent = addSeed(session);
    ASSERT_NE(torrent, nullptr);

    EXPECT_TRUE(session->removeTorrent(torrent->id(), TorrentRemoveOption::RemoveContent));
    const bool removed = TestUtils::waitForLog(u"Torrent content removed. Torrent: \"content\""_s);
    // A null array means that the variable was not set at all, which differs from set but empty.
    // It is put back before the result is asserted, because a failed ASSERT leaves the test at
    // once.
    if (previousDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previousDataHome);
    ASSERT_TRUE(removed);

    EXPECT_FALSE(exists(path(u"save/content"_s)));
    QList<QByteArray> trashed;
    QDirIterator iter {path(u"data/Trash/files"_s), QDir::Files, QDirIterator::Subdirectories};
    while (iter.hasNext())
        trashed.append(TestUtils::readAll(iter.next()));
    // Neither the names in the trash nor the order of the iterator are relied on: both lists are
    // sorted and only the contents are compared.
    std::sort(trashed.begin(), trashed.end());
    QList<QByteArray> expected {TorrentFixtures::content(0, 40000), TorrentFixtures::content(1, 30000)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(trashed, expected);
    // The trash keeps one info file for each item put into it. Two of them show that the files
    // went in one by one; the folder as a whole would have left one.
    EXPECT_EQ(QDir(path(u"data/Trash/info"_s)).entryList(QDir::Files).size(), 2);
}

TEST_F(TorrentRemovalTest, RemovedTorrentsDoNotComeBackAfterRestart)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    TorrentImpl *torrent = addSeed(session);
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();
    ASSERT_TRUE(session->removeTorrent(id, TorrentRemoveOption::KeepContent));

    // Nothing waits for the resume file to vanish first, so a removal still under way must also
    // hold over the restart.
    session = restartRestoredSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->torrentsCount(), 0);
}
