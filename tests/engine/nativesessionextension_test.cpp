/*
 * Runs a real libtorrent session on loopback settings with the extension plugged in and watches
 * what the extension does to it. The tests cover its listening state, the way it holds a torrent
 * that leaves file checking, and the record it fills when one is attached as client data. The
 * session works asynchronously, so changes of state are polled with waitFor() before they are
 * checked.
 */
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <gtest/gtest.h>

#include "engine/nativesessionextension.h"
#include "support/loopbackpeer.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentextensiondata.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    bool isChecking(const lt::torrent_status::state_t state)
    {
        return (state == lt::torrent_status::checking_resume_data)
            || (state == lt::torrent_status::checking_files);
    }

    class NativeSessionExtensionTest : public ::testing::Test
    {
    protected:
        NativeSessionExtensionTest()
            : m_session {lt::session_params {TestUtils::loopbackSettings()}}
        {
            auto extension = std::make_shared<NativeSessionExtension>();
            // The session shares ownership of the plug-in, so this raw pointer stays valid as long
            // as m_session exists.
            m_extension = extension.get();
            m_session.add_extension(extension);

            // The torrent is created from data in m_source, so adding it with that path finds its
            // file, while m_empty offers nothing to check.
            m_info = TorrentFixtures::nativeInfo(TorrentFixtures::create(
                    {.name = u"t"_s, .files = {{u"f.bin"_s, 40000}}}, m_source.path()));
        }

        lt::add_torrent_params addParams(const QString &savePath) const
        {
            lt::add_torrent_params params;
            params.ti = m_info;
            params.save_path = savePath.toStdString();
            return params;
        }

        TestUtils::Sandbox m_source;
        TestUtils::Sandbox m_empty;
        lt::session m_session;
        NativeSessionExtension *m_extension = nullptr;
        std::shared_ptr<lt::torrent_info> m_info;
    };
}

TEST_F(NativeSessionExtensionTest, ListeningStateFollowsStatisticsReports)
{
    ASSERT_TRUE(TestUtils::waitFor([&] { return m_session.is_listening(); }));
    // The engine listens already, but nothing has been reported yet.
    EXPECT_FALSE(m_extension->isSessionListening());

    // Asks the session for a statistics report, which arrives later; only then does the
    // extension's flag change, hence the wait.
    m_session.post_session_stats();
    EXPECT_TRUE(TestUtils::waitFor([&] { return m_extension->isSessionListening(); }));
}

TEST_F(NativeSessionExtensionTest, TorrentIsHeldWhenItLeavesFileChecking)
{
    struct Case
    {
        const char *name;
        bool dataPresent;  // present data makes the engine check the files
        bool expectHeld;
    };
    const std::vector<Case> cases {
        {"checked files", true, true},
        {"nothing to check", false, false},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        lt::add_torrent_params params = addParams(c.dataPresent ? m_source.path() : m_empty.path());
        params.flags |= lt::torrent_flags::auto_managed;
        params.flags &= ~lt::torrent_flags::paused;
        const lt::torrent_handle handle = m_session.add_torrent(params);
        // The empty flag set asks for no optional status fields; the state is filled in
        // regardless.
        ASSERT_TRUE(TestUtils::waitFor([&] { return !isChecking(handle.status({}).state); }));

        const lt::torrent_flags_t flags = handle.flags();
        EXPECT_EQ(static_cast<bool>(flags & lt::torrent_flags::paused), c.expectHeld);
        // Held means paused and no longer auto-managed. Both matter, because the session's queue
        // may resume a paused torrent that is still auto-managed.
        EXPECT_EQ(static_cast<bool>(flags & lt::torrent_flags::auto_managed), !c.expectHeld);
        // Both cases use the same info-hash. If the torrent stayed, the next add_torrent() would
        // return the existing one with its old flags.
        m_session.remove_torrent(handle);
    }
}

TEST_F(NativeSessionExtensionTest, FillsTheRecordAttachedToTheTorrent)
{
    lt::add_torrent_params params = addParams(m_empty.path());
    params.trackers = {"http://127.0.0.1:1/announce"};
    params.url_seeds = {"http://127.0.0.1:2/seed"};
    auto *record = new TorrentExtensionData;  // the plug-in owns it from now on
    params.userdata = lt::client_data_t(record);

    const lt::torrent_handle handle = m_session.add_torrent(params);
    ASSERT_TRUE(handle.is_valid());

    // Read without waiting: the record has to be filled by the time add_torrent() returns.
    EXPECT_EQ(record->status->info_hashes, m_info->info_hashes());
    ASSERT_EQ(record->trackers.size(), 1u);
    EXPECT_EQ(record->trackers.front().url, "http://127.0.0.1:1/announce");
    EXPECT_EQ(record->urlSeeds, std::set<std::string> {"http://127.0.0.1:2/seed"});
}

TEST_F(NativeSessionExtensionTest, IgnoresClientDataOfAnotherType)
{
    int notARecord = 42;
    lt::add_torrent_params params = addParams(m_source.path());
    // client_data_t remembers the type of the pointer it was given, so a request for another type
    // yields null.
    params.userdata = lt::client_data_t(&notARecord);

    const lt::torrent_handle handle = m_session.add_torrent(params);
    ASSERT_TRUE(TestUtils::waitFor([&] { return !isChecking(handle.status({}).state); }));
    // The state watch works without a record.
    EXPECT_TRUE(handle.flags() & lt::torrent_flags::paused);

    m_session.remove_torrent(handle);
    // The check below means something only once the torrent is gone, since a wrong release would
    // happen on its removal.
    ASSERT_TRUE(TestUtils::waitFor([&] { return m_session.get_torrents().empty(); }));
    // Neither written to nor freed as if it were a record.
    EXPECT_EQ(notARecord, 42);
}
