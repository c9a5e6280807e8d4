#include <memory>
#include <limits>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>

#include "torrent/loadtorrentparams.h"
#include "torrent/torrentextensiondata.h"
#include "sessionfixture.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentimpl.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    // Torrent objects built straight from stored parameters, the way the
    // session builds one for a restored torrent. The engine holds them
    // paused and the session does not know them, so nothing but the test
    // touches them.
    class TorrentObjectTest : public SessionFixture
    {
    protected:
        void SetUp() override
        {
            SessionFixture::SetUp();
            m_session = startSession();
            ASSERT_TRUE(TestUtils::waitFor([this] { return m_session->isRestored(); }));
        }

        // Three files under "content"; each call makes a torrent of its own.
        std::shared_ptr<lt::torrent_info> makeMetadata(const QStringList &urlSeeds = {})
        {
            TorrentFixtures::Spec spec;
            spec.name = u"content"_s;
            spec.files = {{u"a.bin"_s, 20000 + (++m_count)}, {u"sub/b.bin"_s, 30000}, {u"c.bin"_s, 40000}};
            spec.urlSeeds = urlSeeds;
            spec.trackerTiers = {{u"http://127.0.0.1:1/announce"_s}, {u"http://127.0.0.1:2/announce"_s}};
            const QByteArray data = TorrentFixtures::create(spec, m_sandbox.filePath(u"c%1"_s.arg(m_count)));
            return std::make_shared<lt::torrent_info>(lt::span<const char>(data.constData(), data.size()), lt::from_span);
        }

        LoadTorrentParams storedParams(std::shared_ptr<lt::torrent_info> metadata)
        {
            LoadTorrentParams params;
            if (metadata)
                params.nativeParams.ti = std::move(metadata);
            else
                params.nativeParams.info_hashes = makeMetadata()->info_hashes();
            params.nativeParams.save_path = m_sandbox.filePath(u"data"_s).toStdString();
            params.nativeParams.flags = lt::torrent_flags::paused;
            params.savePath = Path(m_sandbox.filePath(u"data"_s));
            return params;
        }

        std::unique_ptr<TorrentImpl> construct(LoadTorrentParams params)
        {
            // Owned by the engine's plug-in of the torrent once it is added.
            params.nativeParams.userdata = lt::client_data_t(new TorrentExtensionData);
            lt::session *engine = m_session->nativeSession();
            const lt::torrent_handle handle = engine->add_torrent(params.nativeParams);
            return std::make_unique<TorrentImpl>(m_session, engine, handle, params);
        }

        SessionImpl *m_session = nullptr;
        TestUtils::Sandbox m_sandbox;
        int m_count = 0;
    };
}

TEST_F(TorrentObjectTest, TakesFilesPrioritiesAndLimitsFromStoredParams)
{
    LoadTorrentParams params = storedParams(makeMetadata());
    params.nativeParams.download_limit = -1;
    params.nativeParams.upload_limit = std::numeric_limits<int>::max();
    params.ratioLimit = 10000;
    const std::unique_ptr<TorrentImpl> unlimited = construct(params);
    EXPECT_EQ(unlimited->filesCount(), 3);
    // Nothing stored: every file is wanted.
    EXPECT_EQ(unlimited->filePriorities(), QList<DownloadPriority>(3, DownloadPriority::Normal));
    EXPECT_EQ(unlimited->downloadLimit(), 0);
    EXPECT_EQ(unlimited->uploadLimit(), 0);
    // No ratio above what a stored record can hold.
    EXPECT_EQ(unlimited->ratioLimit(), 9999);
    EXPECT_EQ(unlimited->filesProgress(), QList<qreal>(3, 0.0));
    // Tracker tiers come in the engine's order.
    const QList<TrackerEntryStatus> trackers = unlimited->trackers();
    ASSERT_EQ(trackers.size(), 2);
    EXPECT_EQ(trackers[1].url, u"http://127.0.0.1:2/announce"_s);
    EXPECT_EQ(trackers[1].tier, 1);

    params = storedParams(makeMetadata({u"http://127.0.0.1:1/z/"_s, u"http://127.0.0.1:1/a/"_s}));
    params.nativeParams.download_limit = 1000;
    params.nativeParams.file_priorities = {lt::top_priority};
    params.nativeParams.flags |= lt::torrent_flags::seed_mode;
    // Stored engine names carry the incomplete suffix and the unwanted folder.
    params.nativeParams.renamed_files[lt::file_index_t {0}] = "content/.unwanted/a.bin";
    params.nativeParams.renamed_files[lt::file_index_t {1}] = "content/sub/b.bin.!zD";
    const std::unique_ptr<TorrentImpl> seeded = construct(params);
    EXPECT_EQ(seeded->downloadLimit(), 1000);
    // A short stored list: the files it does not cover were not wanted.
    EXPECT_EQ(seeded->filePriorities()
            , (QList<DownloadPriority> {DownloadPriority::Maximum, DownloadPriority::Ignored, DownloadPriority::Ignored}));
    EXPECT_EQ(seeded->filesProgress(), QList<qreal>(3, 1.0));
    EXPECT_EQ(seeded->filePaths()
            , (PathList {Path(u"content/a.bin"_s), Path(u"content/sub/b.bin"_s), Path(u"content/c.bin"_s)}));
    // The engine keeps web seeds sorted; so does the torrent.
    EXPECT_EQ(seeded->urlSeeds(), (QList<QUrl> {QUrl(u"http://127.0.0.1:1/a/"_s), QUrl(u"http://127.0.0.1:1/z/"_s)}));
}

TEST_F(TorrentObjectTest, TakesOnlyAStopConditionThatCanStillApply)
{
    using SC = Torrent::StopCondition;
    struct Case
    {
        bool metadata;
        bool stopped;
        SC stored;
        SC expected;
    };
    const Case cases[] {
        {false, false, SC::MetadataReceived, SC::MetadataReceived},
        {false, true, SC::MetadataReceived, SC::None},
        {true, false, SC::MetadataReceived, SC::None},
        // The engine's first status counts as checking, whatever it says later.
        {true, false, SC::FilesChecked, SC::FilesChecked},
        {true, true, SC::FilesChecked, SC::None},
    };
    for (const Case &c : cases)
    {
        LoadTorrentParams params = storedParams(c.metadata ? makeMetadata() : nullptr);
        params.stopped = c.stopped;
        params.stopCondition = c.stored;
        const std::unique_ptr<TorrentImpl> torrent = construct(params);
        EXPECT_EQ(torrent->stopCondition(), c.expected) << c.metadata << c.stopped << static_cast<int>(c.stored);
        EXPECT_EQ(torrent->isStopped(), c.stopped);
        if (!c.stopped && (c.expected != SC::None))
        {
            // Stopping by hand drops the condition and holds the engine torrent.
            torrent->stop();
            EXPECT_EQ(torrent->stopCondition(), SC::None);
            EXPECT_TRUE(torrent->isStopped());
            const lt::torrent_flags_t flags = torrent->nativeHandle().flags();
            EXPECT_TRUE(flags & lt::torrent_flags::paused);
            EXPECT_FALSE(flags & lt::torrent_flags::auto_managed);
        }
        if (!c.metadata)
        {
            EXPECT_EQ(torrent->filesCount(), -1);
            EXPECT_TRUE(torrent->filePaths().isEmpty());
            EXPECT_TRUE(torrent->filePriorities().isEmpty());
        }
    }
}
