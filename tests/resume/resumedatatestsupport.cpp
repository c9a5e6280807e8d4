/*
 * Sets up the surroundings of the resume-data tests and gives them sample records, a comparison
 * and a blocking load. A global gtest environment keeps a temporary profile alive from before the
 * first test until after the last. A test stores the sample records, reads them back and hands
 * both sides to the comparison. The load turns the store's asynchronous start-up into one call: it
 * connects to the signals, starts the work and collects results until the end is announced, which
 * needs queued signals to be delivered while it waits.
 */
#include "resumedatatestsupport.h"

#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>

#include <sys/stat.h>

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <gtest/gtest.h>

#include "support/tempprofile.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    class ServicesEnvironment final : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            m_profile = std::make_unique<TempProfile>(TempProfile::Options {
                .services = TempProfile::Services::Preferences, .convertPaths = true});
        }

        void TearDown() override
        {
            // Ends the profile as soon as the tests are over, as gtest keeps the environment
            // object itself for longer.
            m_profile.reset();
        }

    private:
        std::unique_ptr<TempProfile> m_profile;
    };

    // Registered during static initialisation, before the tests are run. gtest takes ownership of
    // the object, so it must not be deleted here.
    [[maybe_unused]] ::testing::Environment *const servicesEnvironment
            = ::testing::AddGlobalTestEnvironment(new ServicesEnvironment);
}

int ResumeDataTest::fileMode(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky: 0100600
    // for a regular file becomes 0600. As stat follows links, a link reports the mode of its
    // target.
    return static_cast<int>(status.st_mode & 07777);
}

QList<BitTorrent::LoadTorrentParams> ResumeDataTest::roundTripRecords()
{
    // The numbers 1 to 4 have to give different torrent IDs, because the records share one store
    // and are found again by ID.
    BitTorrent::LoadTorrentParams withMetadata = makeRecord(1, true);

    BitTorrent::LoadTorrentParams withoutMetadata = makeRecord(2, false);

    BitTorrent::LoadTorrentParams stoppedAutomatic = makeRecord(3, true);
    stoppedAutomatic.useAutoTMM = true;
    stoppedAutomatic.savePath = {};
    stoppedAutomatic.downloadPath = {};
    stoppedAutomatic.stopped = true;
    stoppedAutomatic.stopCondition = BitTorrent::Torrent::StopCondition::None;
    stoppedAutomatic.sslParameters = BitTorrent::SSLParameters();
    stoppedAutomatic.tags = {};
    stoppedAutomatic.category.clear();

    BitTorrent::LoadTorrentParams forced = makeRecord(4, true);
    forced.operatingMode = BitTorrent::TorrentOperatingMode::Forced;
    forced.stopCondition = BitTorrent::Torrent::StopCondition::FilesChecked;
    // Two different negative limits, so that a lost sign or a mix-up of the two fields shows.
    forced.ratioLimit = -1;
    forced.seedingTimeLimit = -2;
    forced.shareLimitAction = BitTorrent::ShareLimitAction::RemoveWithContent;
    forced.contentLayout = BitTorrent::TorrentContentLayout::NoSubfolder;
    forced.downloadPath = {};

    return {withMetadata, withoutMetadata, stoppedAutomatic, forced};
}

void ResumeDataTest::expectSameRecord(const BitTorrent::LoadTorrentParams &expected
        , const BitTorrent::LoadTorrentParams &actual)
{
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.category, expected.category);
    EXPECT_EQ(actual.tags, expected.tags);
    EXPECT_EQ(actual.useAutoTMM, expected.useAutoTMM);
    EXPECT_EQ(actual.savePath, expected.savePath);
    EXPECT_EQ(actual.downloadPath, expected.downloadPath);
    EXPECT_EQ(actual.contentLayout, expected.contentLayout);
    EXPECT_EQ(actual.operatingMode, expected.operatingMode);
    EXPECT_EQ(actual.firstLastPiecePriority, expected.firstLastPiecePriority);
    EXPECT_EQ(actual.hasSeedStatus, expected.hasSeedStatus);
    EXPECT_EQ(actual.stopped, expected.stopped);
    EXPECT_EQ(actual.stopCondition, expected.stopCondition);
    // Compared with false and not with the expected record: a loaded torrent must not ask for the
    // top of the queue.
    EXPECT_FALSE(actual.addToTopOfQueue);
    EXPECT_DOUBLE_EQ(actual.ratioLimit, expected.ratioLimit);
    EXPECT_EQ(actual.seedingTimeLimit, expected.seedingTimeLimit);
    EXPECT_EQ(actual.inactiveSeedingTimeLimit, expected.inactiveSeedingTimeLimit);
    EXPECT_EQ(actual.shareLimitAction, expected.shareLimitAction);
    EXPECT_TRUE(actual.sslParameters == expected.sslParameters);

    const lt::add_torrent_params &e = expected.nativeParams;
    const lt::add_torrent_params &a = actual.nativeParams;
    EXPECT_EQ(a.save_path, e.save_path);
    EXPECT_EQ(a.info_hashes, e.info_hashes);
    EXPECT_EQ(a.trackers, e.trackers);
    EXPECT_EQ(a.total_uploaded, e.total_uploaded);
    EXPECT_EQ(a.total_downloaded, e.total_downloaded);
    EXPECT_EQ(a.added_time, e.added_time);
    // The only one of libtorrent's flags that is compared; a difference in another flag goes
    // unnoticed here.
    EXPECT_EQ(bool(a.flags & lt::torrent_flags::sequential_download), bool(e.flags & lt::torrent_flags::sequential_download));
    // Has to be an ASSERT: with metadata on the expected side only, the lines below would
    // dereference a null pointer.
    ASSERT_EQ(bool(a.ti), bool(e.ti));
    if (e.ti)
    {
        EXPECT_EQ(a.ti->info_hashes(), e.ti->info_hashes());
        EXPECT_EQ(a.ti->comment(), e.ti->comment());
        EXPECT_EQ(a.ti->creator(), e.ti->creator());
        EXPECT_EQ(a.ti->creation_date(), e.ti->creation_date());
        EXPECT_EQ(a.ti->num_files(), e.ti->num_files());
    }
}

QList<BitTorrent::LoadedResumeData> ResumeDataTest::loadAll(BitTorrent::ResumeDataStorage &storage
        , QList<BitTorrent::TorrentID> *announced)
{
    bool started = false;
    bool finished = false;
    // Declared after the two flags and so destroyed before them. That cuts the connections and
    // discards calls still queued, which would otherwise write to variables that are gone.
    QObject context;
    QObject::connect(&storage, &BitTorrent::ResumeDataStorage::loadStarted, &context
            , [&started, announced](const QList<BitTorrent::TorrentID> &torrents)
    {
        started = true;
        if (announced)
            *announced = torrents;
    }, Qt::QueuedConnection);
    // Queued to the context object, the lambdas run in the calling thread, so plain bools are
    // enough even if the store emits from another one.
    QObject::connect(&storage, &BitTorrent::ResumeDataStorage::loadFinished, &context
            , [&finished] { finished = true; }, Qt::QueuedConnection);

    storage.loadAll();

    QList<BitTorrent::LoadedResumeData> loaded;
    const bool done = TestUtils::waitFor([&]
    {
        // Fetches before it returns the flag, so the call that ends the wait has also taken what
        // was ready when loadFinished was handled.
        loaded.append(storage.fetchLoadedResumeData());
        return finished;
    });
    // EXPECT instead of ASSERT, which cannot be used in a function that returns a value. After a
    // timeout the caller still gets what has arrived.
    EXPECT_TRUE(done);
    EXPECT_TRUE(started);
    loaded.append(storage.fetchLoadedResumeData());
    return loaded;
}
