#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "resume/interruptedmoverecovery.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    const QList<TorrentFixtures::File> FILES {{u"a.bin"_s, 1000}, {u"sub/b.bin"_s, 2000}, {u"c.bin"_s, 3000}};

    enum class Place
    {
        Source,
        Destination,
        // Whole at the source, cut off at the destination.
        Copying
    };
}

// What a kill in the middle of a move leaves, and where the content is after
// the next start.
TEST(InterruptedMoveRecoveryTest, PutsTheContentInOnePlace)
{
    struct Case
    {
        const char *name;
        QList<Place> places;  // of each file
        QList<int> keptFiles;  // at the destination before the move, with other content
        bool expectDestination;
    };
    const QList<Case> cases {
        {"nothing moved yet", {Place::Source, Place::Source, Place::Source}, {}, false},
        {"first file being copied", {Place::Copying, Place::Source, Place::Source}, {}, false},
        {"first file arrived, second being copied", {Place::Destination, Place::Copying, Place::Source}, {}, false},
        {"every file arrived", {Place::Destination, Place::Destination, Place::Destination}, {}, true},
        {"every file arrived but one kept there", {Place::Destination, Place::Destination, Place::Source}, {2}, false},
        {"a kept file is not taken for a partial copy", {Place::Source, Place::Source, Place::Source}, {0}, false},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const TestUtils::Sandbox source;
        const TestUtils::Sandbox destination;
        const QByteArray torrent = TorrentFixtures::create({.name = u"t"_s, .files = FILES}, source.path());
        for (int i = 0; i < FILES.size(); ++i)
        {
            const QString relativePath = u"t/"_s + FILES[i].path;
            const QByteArray content = TorrentFixtures::content(i, FILES[i].size);
            if (c.keptFiles.contains(i))
                destination.writeFile(relativePath, "the user's own");
            else if (c.places[i] == Place::Copying)
                destination.writeFile(relativePath, content.first(FILES[i].size / 3));
            else if (c.places[i] == Place::Destination)
            {
                ASSERT_TRUE(QDir().mkpath(QFileInfo(destination.filePath(relativePath)).path())
                        && QFile::rename(source.filePath(relativePath), destination.filePath(relativePath)));
            }
        }

        LoadTorrentParams record;
        record.nativeParams.ti = TorrentFixtures::nativeInfo(torrent);
        record.nativeParams.save_path = source.path().toStdString();
        record.savePath = Path(source.path());
        record.moveInProgress = {Path(source.path()), Path(destination.path()), StorageMoveContext::ChangeSavePath
                , c.keptFiles};
        InterruptedMoveRecovery::recover(record);

        EXPECT_TRUE(record.moveInProgress.destination.isEmpty());
        const QString expected = c.expectDestination ? destination.path() : source.path();
        const QString other = c.expectDestination ? source.path() : destination.path();
        EXPECT_EQ(record.nativeParams.save_path, expected.toStdString());
        EXPECT_EQ(record.savePath, Path(expected));
        for (int i = 0; i < FILES.size(); ++i)
        {
            SCOPED_TRACE(FILES[i].path.toStdString());
            const QString relativePath = u"/t/"_s + FILES[i].path;
            EXPECT_EQ(TestUtils::readAll(expected + relativePath), TorrentFixtures::content(i, FILES[i].size));
            if (c.keptFiles.contains(i))
                EXPECT_EQ(TestUtils::readAll(destination.path() + relativePath), "the user's own");
            else
                EXPECT_FALSE(QFile::exists(other + relativePath));
        }
    }
}
