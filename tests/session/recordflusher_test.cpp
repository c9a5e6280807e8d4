/*
 * Checks when a record flusher answers callers that wait for their resume data to be on disk.
 * Three records are stored back to back, each followed by its own waiting callback, and the
 * callback itself looks for its file, so an answer that came too early shows up as a false in the
 * list. A second case runs the flusher with no storage set.
 */
#include <QFile>

#include <gtest/gtest.h>

#include "resume/bencoderesumedatastorage.h"
#include "session/recordflusher.h"
#include "support/tempprofile.h"
#include "support/testutils.h"
#include "torrent/loadtorrentparams.h"
#include "torrent/torrentid.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    LoadTorrentParams recordOf(const char digit)
    {
        LoadTorrentParams record;
        // sha1_hash reads exactly 20 bytes from the pointer, so the digit is repeated 20 times.
        // 'a', 'b' and 'c' give three distinct ids and with them three file names.
        record.nativeParams.info_hashes.v1 = lt::sha1_hash(std::string(20, digit).c_str());
        record.nativeParams.save_path = "/srv/data";
        return record;
    }
}

// A caller that comes while a flush is outstanding is told only once the
// writes it made are on disk too, not with the flush that was under way.
TEST(RecordFlusherTest, EachCallerWaitsForItsOwnWrites)
{
    const TempProfile profile {TempProfile::Services::Preferences};
    const TestUtils::Sandbox folder;
    BencodeResumeDataStorage storage {Path(folder.filePath(u"BT_backup"_s))};
    RecordFlusher flusher;
    flusher.setStorage(&storage);

    QList<TorrentID> ids;
    QList<bool> foundWhenTold;
    for (const char digit : {'a', 'b', 'c'})
    {
        const LoadTorrentParams record = recordOf(digit);
        const TorrentID id = TorrentID::fromInfoHash(record.nativeParams.info_hashes);
        ids.append(id);
        storage.store(id, record);
        flusher.afterWritten([&foundWhenTold, path = folder.filePath(u"BT_backup/"_s + id.toString() + u".fastresume")](int)
        {
            foundWhenTold.append(QFile::exists(path));
        });
    }

    ASSERT_TRUE(TestUtils::waitFor([&foundWhenTold] { return foundWhenTold.size() == 3; }));
    EXPECT_EQ(foundWhenTold, (QList<bool> {true, true, true}));
}

TEST(RecordFlusherTest, WithoutAStoreProceedsAtOnce)
{
    RecordFlusher flusher;
    bool told = false;
    flusher.afterWritten([&told](int) { told = true; });
    EXPECT_TRUE(told);
}
