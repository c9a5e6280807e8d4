#include <chrono>
#include <thread>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QFile>

#include "core/exceptions.h"
#include "settings/profile.h"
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

    // The metadata keeps the names it was made with: the renames are the
    // torrent's, not its metadata's.
    const PathList listed {Path(u"content/a.bin"_s), Path(u"content/sub/deep/b.bin"_s), Path(u"content/sub/c.bin"_s)};
    const auto metadataOf = [](const Torrent *t)
    {
        const nonstd::expected<QByteArray, QString> exported = t->exportToBuffer();
        return exported ? TorrentDescriptor::load(exported.value()).value().info().value().filePaths() : PathList();
    };
    EXPECT_EQ(torrent->info().filePaths(), listed);
    EXPECT_EQ(metadataOf(torrent), listed);

    SessionImpl *session = restartSession();
    ASSERT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));
    torrent = session->getTorrent(id);
    ASSERT_NE(torrent, nullptr);
    const PathList expected {Path(u"content/moved/a2.bin"_s), Path(u"content/other/deep/b.bin"_s), Path(u"content/other/c.bin"_s)};
    EXPECT_EQ(torrent->filePaths(), expected);
    ASSERT_TRUE(TestUtils::waitFor([torrent, &expected] { return torrent->actualFilePaths() == expected; }));
    EXPECT_EQ(torrent->info().filePaths(), listed);
    EXPECT_EQ(metadataOf(torrent), listed);
}

// A stored record may name more files than the torrent has: past its last
// file the names belong to no file, and the torrent comes back as it was.
TEST_F(TorrentRenamesTest, StoredNamesPastTheLastFileAreIgnored)
{
    startRestoredSession();
    Torrent *torrent = addSeed();
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();
    const PathList paths = torrent->filePaths();
    const QString record = (specialFolderLocation(SpecialFolder::Data)
            / Path(u"BT_backup/%1.fastresume"_s.arg(id.toString()))).data();
    ASSERT_TRUE(TestUtils::waitFor([torrent, &record]
    {
        return QFile::exists(record) && !static_cast<const TorrentImpl *>(torrent)->needSaveResumeData();
    }));
    Session::freeInstance();

    const QByteArray stored = TestUtils::readAll(record);
    lt::entry resumeData {lt::bdecode(lt::span<const char>(stored.constData(), stored.size()))};
    lt::entry::list_type names;
    for (const Path &path : paths)
        names.emplace_back(path.toString().toStdString());
    names.emplace_back("content/beyond.bin");
    names.emplace_back("content/further.bin");
    resumeData["mapped_files"] = names;
    QByteArray edited;
    lt::bencode(std::back_inserter(edited), resumeData);
    QFile file {record};
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(edited), edited.size());
    file.close();

    SessionImpl *session = restartSession();
    ASSERT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));
    torrent = session->getTorrent(id);
    ASSERT_NE(torrent, nullptr);
    EXPECT_TRUE(torrent->hasMetadata());
    EXPECT_EQ(torrent->filePaths(), paths);
    EXPECT_EQ(torrent->info().filePaths(), paths);
}

// A change that makes the torrent check its file names (here a priority
// change) while a rename is under way keeps the new name: in the moment
// after the engine renamed the file and before its report is handled, the
// old name is not taken as the wanted one (which renamed the file back).
TEST_F(TorrentRenamesTest, FileNamesCheckedWhileARenameIsUnderWayKeepTheNewName)
{
    startRestoredSession();
    Torrent *torrent = addSeed();
    ASSERT_NE(torrent, nullptr);
    const lt::torrent_handle handle = static_cast<TorrentImpl *>(torrent)->nativeHandle();
    const auto engineHasName = [&handle](const std::string &name)
    {
        const std::shared_ptr<const lt::torrent_info> info = handle.torrent_file();
        for (const lt::file_index_t index : info->files().file_range())
        {
            if (info->files().file_path(index) == name)
                return true;
        }
        return false;
    };

    // The engine is watched without handling events, so that its report
    // cannot be taken in meanwhile; a try that misses the moment (the
    // report came in the same turn as the rename) renames again.
    bool caught = false;
    QString name = u"content/a.bin"_s;
    for (int attempt = 0; !caught && (attempt < 5); ++attempt)
    {
        const QString newName = u"content/moved/a%1.bin"_s.arg(attempt);
        torrent->renameFile(Path(name), Path(newName));
        ASSERT_TRUE(TestUtils::waitFor([&]
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            while (std::chrono::steady_clock::now() < until)
            {
                if (engineHasName(newName.toStdString()))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        }));
        caught = (torrent->filePath(0) == Path(name));
        if (caught)
            torrent->prioritizeFiles(torrent->filePriorities());
        name = newName;
    }
    ASSERT_TRUE(caught);

    // Renames are sent in order: once this one shows, any sent before it has been answered.
    torrent->renameFile(Path(u"content/sub/c.bin"_s), Path(u"content/sub/c2.bin"_s));
    ASSERT_TRUE(waitForPath(torrent, 2, u"content/sub/c2.bin"_s));
    ASSERT_TRUE(waitForPath(torrent, 0, name));
    EXPECT_EQ(TestUtils::readAll(seedPath(name)), TorrentFixtures::content(0, 30000));
    EXPECT_FALSE(QFile::exists(seedPath(u"content/a.bin"_s)));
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
