/*
 * Runs real libtorrent sessions on the custom disk back ends and looks at the files left on disk.
 * The torrent's second file is registered under an incomplete name, and the tests place data under
 * its complete name before a check, a move or a recheck. The back end should then rename that
 * file, so that the engine finds its pieces. Session work is asynchronous, so each step is awaited
 * through the torrent state or an alert before the disk is inspected.
 */
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <span>

#include <QFile>

#include <gtest/gtest.h>

#include "engine/customdiskiothread.h"
#include "support/loopbackpeer.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const int PIECE_SIZE = 16 * 1024;
    // Two files of two pieces each, so every piece belongs to one file.
    const TorrentFixtures::Spec SPEC {.name = u"t"_s, .files = {{u"a.bin"_s, 2 * PIECE_SIZE}, {u"b.bin"_s, 2 * PIECE_SIZE}}
            , .pieceLength = PIECE_SIZE};
    // The content of the file at index 1, b.bin. It must equal what the torrent was made from, or
    // its pieces would fail the hash check.
    const QByteArray TESTED_DATA = TorrentFixtures::content(1, 2 * PIECE_SIZE);
    // The same name is spelled out in the paths the tests build, so change them together.
    const std::string TESTED_INCOMPLETE_NAME = "t/b.bin.!zD";

    // Only the disk back end differs between the sessions; the network settings stay the same.
    lt::session_params sessionParams(lt::disk_io_constructor_type constructor)
    {
        lt::session_params params {TestUtils::loopbackSettings()};
        params.disk_io_constructor = std::move(constructor);
        return params;
    }

    // Returns null on timeout. The alert belongs to the session and stays valid only until the
    // next pop_alerts(), so use the result before popping again. Alerts of other types that arrive
    // meanwhile are dropped.
    template <typename AlertType>
    const AlertType *waitForAlert(lt::session &session, std::vector<lt::alert *> &alerts)
    {
        const AlertType *found = nullptr;
        TestUtils::waitFor([&]
        {
            session.wait_for_alert(lt::milliseconds(20));
            session.pop_alerts(&alerts);
            for (const lt::alert *alert : alerts)
            {
                if (const auto *typed = lt::alert_cast<AlertType>(alert))
                    found = typed;
            }
            // Waiting stops at the batch that holds the match, because another pop would
            // invalidate the pointer.
            return found != nullptr;
        });
        return found;
    }

    // A newly added torrent starts in one of these states, so leaving both means that the initial
    // check is over.
    bool isChecking(const lt::torrent_status::state_t state)
    {
        return (state == lt::torrent_status::checking_resume_data)
            || (state == lt::torrent_status::checking_files);
    }

    class CustomDiskIOThreadTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The torrent is created once per test, and m_info is then shared by all the torrents
            // that test adds.
            m_info = TorrentFixtures::nativeInfo(TorrentFixtures::create(SPEC, m_source.path()));
        }

        lt::add_torrent_params addParams(const QString &savePath) const
        {
            lt::add_torrent_params params;
            params.ti = m_info;
            params.save_path = savePath.toStdString();
            // With the rename in place from the start, libtorrent itself asks only for the
            // incomplete name. Finding b.bin is left to the custom back end.
            params.renamed_files[lt::file_index_t {1}] = TESTED_INCOMPLETE_NAME;
            return params;
        }

        TestUtils::Sandbox m_source;
        TestUtils::Sandbox m_save;
        std::shared_ptr<lt::torrent_info> m_info;
    };
}

TEST_F(CustomDiskIOThreadTest, CheckGivesCompleteFilesTheirIncompleteName)
{
    // Different from the real data in both size and content, so the test can tell which file
    // survived.
    const QByteArray stale(100, 'z');
    struct Case
    {
        const char *name;
        bool completePresent;
        bool incompletePresent;
        // One entry per file, in torrent order. An empty list leaves both files wanted, and a list
        // of one entry says nothing about b.bin.
        std::vector<lt::download_priority_t> priorities;
        QByteArray expectedIncomplete;  // empty: no file under the incomplete name
        bool expectCompleteKept;
    };
    // The first row is the main case that the other back ends run as well, so it has to stay
    // first.
    const std::vector<Case> cases {
        {"complete file only", true, false, {}, TESTED_DATA, false},
        {"both files: stale incomplete replaced", true, true, {}, TESTED_DATA, false},
        {"incomplete file only", false, true, {}, stale, false},
        {"neither file", false, false, {}, {}, false},
        {"unwanted file left alone", true, false, {lt::default_priority, lt::dont_download}, {}, true},
        {"file beyond the priorities counts as wanted", true, false, {lt::default_priority}, TESTED_DATA, false},
    };

    // Every case on the default back end; the main case on the other two.
    const std::vector<std::pair<lt::disk_io_constructor_type, std::size_t>> backends {
        {customDefaultDiskIOConstructor, cases.size()},
        {customMMapDiskIOConstructor, 1},
        {customPosixDiskIOConstructor, 1},
    };
    // One session serves all the cases of a back end, so each case must remove its torrent again.
    for (const auto &[constructor, caseCount] : backends)
    {
        lt::session session {sessionParams(constructor)};
        for (const Case &c : std::span(cases).first(caseCount))
        {
            SCOPED_TRACE(c.name);
            TestUtils::Sandbox save;
            const QString completePath = save.filePath(u"t/b.bin"_s);
            const QString incompletePath = save.filePath(u"t/b.bin.!zD"_s);
            // The files must be in place before add_torrent(), which starts the check that looks
            // for them.
            if (c.completePresent)
                save.writeFile(u"t/b.bin"_s, TESTED_DATA);
            if (c.incompletePresent)
                save.writeFile(u"t/b.bin.!zD"_s, stale);

            lt::add_torrent_params params = addParams(save.path());
            params.file_priorities = c.priorities;
            const lt::torrent_handle handle = session.add_torrent(params);
            // The renaming happens during the check, so the disk is inspected only after it has
            // ended.
            ASSERT_TRUE(TestUtils::waitFor([&] { return !isChecking(handle.status({}).state); }));

            EXPECT_EQ(QFile::exists(incompletePath), !c.expectedIncomplete.isEmpty());
            // When no file is expected, both sides are empty.
            EXPECT_EQ(TestUtils::readAll(incompletePath), c.expectedIncomplete);
            EXPECT_EQ(QFile::exists(completePath), c.expectCompleteKept);
            // The engine found the data: both pieces of the tested file are there.
            if (c.expectedIncomplete == TESTED_DATA)
            {
                // b.bin fills two whole pieces. a.bin is never written, so it adds none to the
                // count.
                EXPECT_EQ(handle.status(lt::torrent_handle::query_pieces).num_pieces, 2);
            }
            session.remove_torrent(handle);
            // Removal is asynchronous, and the next case adds the same torrent, so wait until the
            // session has let go of this one.
            ASSERT_TRUE(TestUtils::waitFor([&] { return session.get_torrents().empty(); }));
        }
    }
}

TEST_F(CustomDiskIOThreadTest, MoveKeepingExistingFilesAdoptsCompleteFileAtDestination)
{
    struct Case
    {
        const char *name;
        lt::move_flags_t flags;
        bool expectAdopted;
    };
    // Only the flag that keeps existing files adopts the one at the destination. With the other
    // two it stays under its complete name.
    const std::vector<Case> cases {
        {"dont_replace", lt::move_flags_t::dont_replace, true},
        {"always_replace_files", lt::move_flags_t::always_replace_files, false},
        {"fail_if_exist", lt::move_flags_t::fail_if_exist, false},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        TestUtils::Sandbox origin;
        TestUtils::Sandbox destination;
        // The origin stays empty, so a file under the incomplete name at the destination can only
        // be this one, renamed.
        destination.writeFile(u"t/b.bin"_s, TESTED_DATA);

        lt::session session {sessionParams(customDefaultDiskIOConstructor)};
        const lt::torrent_handle handle = session.add_torrent(addParams(origin.path()));
        ASSERT_TRUE(TestUtils::waitFor([&] { return !isChecking(handle.status({}).state); }));

        handle.move_storage(destination.path().toStdString(), c.flags);
        std::vector<lt::alert *> alerts;
        // Either outcome ends the wait, since a refused move reports a different alert from a
        // completed one. waitForAlert() looks for one type only and would run into its timeout.
        const bool moveEnded = TestUtils::waitFor([&]
        {
            session.wait_for_alert(lt::milliseconds(20));
            session.pop_alerts(&alerts);
            for (const lt::alert *alert : alerts)
            {
                if (lt::alert_cast<lt::storage_moved_alert>(alert) || lt::alert_cast<lt::storage_moved_failed_alert>(alert))
                    return true;
            }
            return false;
        });
        ASSERT_TRUE(moveEnded);

        // Adoption is a rename, not a copy: exactly one of the two names may exist afterwards.
        EXPECT_EQ(QFile::exists(destination.filePath(u"t/b.bin.!zD"_s)), c.expectAdopted);
        EXPECT_EQ(QFile::exists(destination.filePath(u"t/b.bin"_s)), !c.expectAdopted);
    }
}

TEST_F(CustomDiskIOThreadTest, RecheckAfterMoveWorksAtNewLocation)
{
    TestUtils::Sandbox origin;
    TestUtils::Sandbox destination;

    lt::session session {sessionParams(customPosixDiskIOConstructor)};
    const lt::torrent_handle handle = session.add_torrent(addParams(origin.path()));
    ASSERT_TRUE(TestUtils::waitFor([&] { return !isChecking(handle.status({}).state); }));

    // This flag does not adopt files, and the destination is still empty, so the move cannot
    // produce the expected result by itself.
    handle.move_storage(destination.path().toStdString(), lt::move_flags_t::always_replace_files);
    std::vector<lt::alert *> alerts;
    // The move must have succeeded before the file is written below, or the file might be present
    // while the move still runs.
    ASSERT_NE(waitForAlert<lt::storage_moved_alert>(session, alerts), nullptr);

    // The complete file appears at the new location only now; the recheck
    // must look for it there, not at the old save path.
    destination.writeFile(u"t/b.bin"_s, TESTED_DATA);
    handle.force_recheck();
    // Just after the request the state may not yet show checking, so the state alone could end the
    // wait too early. The piece count is 0 until the recheck finds b.bin, and then becomes 2.
    ASSERT_TRUE(TestUtils::waitFor([&]
    {
        const lt::torrent_status status = handle.status(lt::torrent_handle::query_pieces);
        return !isChecking(status.state) && (status.num_pieces == 2);
    }));
    EXPECT_EQ(TestUtils::readAll(destination.filePath(u"t/b.bin.!zD"_s)), TESTED_DATA);
    EXPECT_FALSE(QFile::exists(destination.filePath(u"t/b.bin"_s)));
}
