#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "resume/interruptedrenamerecovery.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    const QList<TorrentFixtures::File> FILES {{u"a.bin"_s, 1000}, {u"sub/b.bin"_s, 2000}};

    enum class Found
    {
        AtOldName,
        AtNewName,
        Nowhere,
        AtBoth
    };
}

// What a kill around a rename leaves, and the name the torrent and the disk
// agree on after the next start.
TEST(InterruptedRenameRecoveryTest, TorrentAndDiskAgreeOnTheName)
{
    struct Case
    {
        const char *name;
        Found found;
        QString newName;
        bool expectNewName;
    };
    const QList<Case> cases {
        {"the engine had not renamed yet: the rename is finished", Found::AtOldName, u"t/sub/c.bin"_s, true},
        {"into a folder that does not exist yet", Found::AtOldName, u"t/new/deeper/c.bin"_s, true},
        {"the engine had renamed it", Found::AtNewName, u"t/c.bin"_s, true},
        {"no data yet", Found::Nowhere, u"t/c.bin"_s, true},
        {"the new name is taken by another file", Found::AtBoth, u"t/c.bin"_s, false},
        {"a name out of the torrent's folder is not followed", Found::AtOldName, u"../outside.bin"_s, false},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const TestUtils::Sandbox folder;
        const QByteArray torrent = TorrentFixtures::create({.name = u"t"_s, .files = FILES}, folder.path());
        const QString oldName = u"t/sub/b.bin"_s;
        const QByteArray content = TestUtils::readAll(folder.filePath(oldName));
        if (c.found == Found::AtNewName)
        {
            ASSERT_TRUE(QFile::rename(folder.filePath(oldName), folder.filePath(c.newName)));
        }
        else if (c.found == Found::Nowhere)
        {
            ASSERT_TRUE(QFile::remove(folder.filePath(oldName)));
        }
        else if (c.found == Found::AtBoth)
        {
            folder.writeFile(c.newName, "the user's own");
        }

        LoadTorrentParams record;
        record.nativeParams.ti = TorrentFixtures::nativeInfo(torrent);
        record.nativeParams.save_path = folder.path().toStdString();
        const lt::file_storage &files = record.nativeParams.ti->files();
        int nativeIndex = -1;
        for (const lt::file_index_t index : files.file_range())
        {
            if (QString::fromStdString(files.file_path(index)) == oldName)
                nativeIndex = static_cast<int>(index);
        }
        ASSERT_GE(nativeIndex, 0);
        record.renamesInProgress = {{nativeIndex, Path(oldName), Path(c.newName)}};
        InterruptedRenameRecovery::recover(record);

        EXPECT_TRUE(record.renamesInProgress.isEmpty());
        const auto renamed = record.nativeParams.renamed_files.find(lt::file_index_t {nativeIndex});
        const QString expected = c.expectNewName ? c.newName : oldName;
        if (QString(c.newName).startsWith(u".."_s))
        {
            EXPECT_EQ(renamed, record.nativeParams.renamed_files.end());
        }
        else
        {
            ASSERT_NE(renamed, record.nativeParams.renamed_files.end());
            EXPECT_EQ(QString::fromStdString(renamed->second), expected);
        }
        if (c.found != Found::Nowhere)
        {
            EXPECT_EQ(TestUtils::readAll(folder.filePath(expected)), content);
        }
        if (c.found == Found::AtBoth)
        {
            EXPECT_EQ(TestUtils::readAll(folder.filePath(c.newName)), "the user's own");
        }
        if (c.expectNewName && (c.found == Found::AtOldName))
        {
            EXPECT_FALSE(QFile::exists(folder.filePath(oldName)));
        }
        // The other file is not touched.
        EXPECT_EQ(TestUtils::readAll(folder.filePath(u"t/a.bin"_s)), TorrentFixtures::content(0, FILES[0].size));
        EXPECT_FALSE(QFile::exists(QFileInfo(folder.path()).dir().filePath(u"outside.bin"_s)));
    }
}
