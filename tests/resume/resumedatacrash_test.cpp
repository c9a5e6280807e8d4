/*
 * Kills a separate writer process at random moments and checks that the store it leaves behind
 * still loads. A round starts the writer at a given generation, follows the lines it prints to
 * learn the last generation reported as written, kills it, then reopens the store in this process
 * and compares queue and torrents with that number. The rounds of a test share one store path, so
 * a later writer works on what the previous kill left.
 */
#include <chrono>

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "resume/bencoderesumedatastorage.h"
#include "resume/dbresumedatastorage.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "resumedatatestsupport.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const int KILLS = 5;

    class ResumeDataCrashTest : public ::testing::TestWithParam<QString>
    {
    protected:
        std::unique_ptr<BitTorrent::ResumeDataStorage> openStore(const Path &path) const
        {
            if (GetParam() == u"db")
                return std::make_unique<BitTorrent::DBResumeDataStorage>(path);
            return std::make_unique<BitTorrent::BencodeResumeDataStorage>(path);
        }

        // Every torrent comes back whole, from the last generation known to be
        // written or from the one that was being written.
        void expectWrittenGeneration(const Path &path, const int written) const
        {
            const auto storage = openStore(path);
            const QList<BitTorrent::TorrentID> registered = storage->registeredTorrents();
            EXPECT_TRUE((registered == ResumeDataTest::crashTestQueue(written))
                    || (registered == ResumeDataTest::crashTestQueue(written + 1)));

            ASSERT_EQ(registered.size(), ResumeDataTest::CRASH_TEST_TORRENTS);
            for (const BitTorrent::TorrentID &id : registered)
            {
                const BitTorrent::LoadResumeDataResult result = storage->load(id);
                ASSERT_TRUE(result) << result.error().toStdString();
                // Torrents are judged one by one: with 7 reported, some may be at generation 7 and
                // others already at 8.
                EXPECT_TRUE((result->name == u"generation %1"_s.arg(written))
                        || (result->name == u"generation %1"_s.arg(written + 1))) << result->name.toStdString();
                EXPECT_TRUE(result->nativeParams.ti);
            }
        }
    };
}

TEST_P(ResumeDataCrashTest, ReloadAfterKillFindsOldOrNewRecord)
{
    const TestUtils::Sandbox sandbox;
    const Path storePath {sandbox.filePath((GetParam() == u"db") ? u"torrents.db"_s : u"BT_backup"_s)};
    const QString profilePath = sandbox.filePath(u"profile"_s);

    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(::testing::Message() << "random seed " << seed);
    QRandomGenerator random {seed};

    int firstGeneration = 1;
    for (int kill = 0; kill < KILLS; ++kill)
    {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QString::fromUtf8(RESUMEDATA_WRITER)
                , {GetParam(), storePath.data(), profilePath, QString::number(firstGeneration)});
        ASSERT_TRUE(writer.waitForStarted());

        int written = 0;
        const auto readOutput = [&writer, &written]
        {
            while (writer.canReadLine())
            {
                // canReadLine holds back a line without its line break, so "written 12" cut off
                // after the 1 is not taken for generation 1.
                const QByteArray line = writer.readLine().trimmed();
                if (line.startsWith("written "))
                    written = line.mid(8).toInt();
            }
        };

        // At least one generation is on disk; then the kill comes at a random
        // moment of the following writes.
        ASSERT_TRUE(TestUtils::waitFor([&] { readOutput(); return (written > 0); }));
        const QDeadlineTimer killAt {std::chrono::milliseconds(random.bounded(1, 200))};
        TestUtils::waitFor([&] { readOutput(); return killAt.hasExpired(); });
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished());
        // Lines printed between the last poll and the kill are still in the pipe. Without them the
        // number would be too low, and a store that is further ahead would fail the comparison.
        readOutput();

        SCOPED_TRACE(::testing::Message() << "kill " << kill << " after generation " << written);
        expectWrittenGeneration(storePath, written);
        // An ASSERT in the helper leaves only the helper, so the test has to stop the rounds
        // itself.
        if (HasFatalFailure())
            return;

        // With 7 reported the store may hold 7 or 8. The next writer starts at 9, a number that no
        // earlier round can have left on disk.
        firstGeneration = written + 2;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, ResumeDataCrashTest, ::testing::Values(u"folder"_s, u"db"_s)
        , [](const ::testing::TestParamInfo<QString> &info) { return info.param.toStdString(); });
