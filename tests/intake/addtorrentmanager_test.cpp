/*
 * Drives an AddTorrentManager against a FakeSession and checks what reaches the session, which
 * outcome is reported for which source text, and whether the source file stays on disk. A test
 * calls addTorrent(), inspects m_session.submissions, then plays the session's part by emitting
 * torrentAdded or addTorrentFailed; the fixture turns the manager's own signals into m_added and
 * m_failed. Hashes, magnet links and local files are handed over or rejected inside the call,
 * while HTTP sources come from a test server and need waitFor(). The recording lists last for a
 * whole test, so a loop has to clear one before comparing it in full.
 */
#include <memory>
#include <utility>

#include <QDir>
#include <QList>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include "fakesession.h"
#include "intake/addtorrentmanager.h"
#include "intake/torrentfileguard.h"
#include "settings/settingsstorage.h"
#include "support/logmessages.h"
#include "support/networkprofile.h"
#include "support/printers.h"
#include "support/testhttpserver.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentdescriptor.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    using Params = BitTorrent::AddTorrentParams;

    // Forty hex digits, the text form of a v1 info-hash. Used as a source it brings no metadata
    // with it.
    const QString HASH_V1 = u"0123456789abcdef0123456789abcdef01234567"_s;

    // A small single-file torrent (no content anywhere) whose fields the
    // intake looks at (trackers, URL seeds, the private flag) the test sets.
    TorrentFixtures::Spec torrentNamed(const QString &name = u"content"_s)
    {
        // Equal names give equal specs, and the duplicate cases depend on it:
        // infoHashOf(torrentNamed()) has to be the hash of the file that writeTorrent() writes by
        // default.
        return {.name = name, .files = {{{}, 1}}};
    }

    // One signal received from the manager, flattened to text so that whole lists can be compared.
    // The name is copied when the signal arrives, so a report stays usable after
    // m_session.torrents is cleared.
    struct Report
    {
        QString source;
        QString text; // the reason of a failure, the torrent's name when added
    };

    class AddTorrentManagerTest : public ::testing::Test
    {
    protected:
        AddTorrentManagerTest()
        {
            m_session.setObjectName(u"session"_s);
            makeManager();
        }

        // The body runs before the members are destroyed, so the process has left the sandbox by
        // the time m_files goes. The working folder belongs to the whole process and would
        // otherwise carry over from a test that calls setCurrent() to the next one.
        ~AddTorrentManagerTest() override
        {
            QDir::setCurrent(m_originalFolder);
        }

        void makeManager()
        {
            m_manager = std::make_unique<AddTorrentManager>(nullptr, &m_session);
            // The manager is both sender and context object here, so these connections end with it
            // and m_manager.reset() leaves none behind.
            QObject::connect(m_manager.get(), &AddTorrentManager::torrentAdded, m_manager.get()
                    , [this](const QString &source, BitTorrent::Torrent *torrent)
            {
                m_added.append({source, torrent->name()});
            });
            QObject::connect(m_manager.get(), &AddTorrentManager::addTorrentFailed, m_manager.get()
                    , [this](const QString &source, const QString &reason)
            {
                m_failed.append({source, reason});
            });
        }

        // The returned path serves twice in the tests: as the source text, and later to see
        // whether the file still exists.
        QString writeTorrent(const QString &fileName, const TorrentFixtures::Spec &spec = torrentNamed()) const
        {
            return m_files.writeFile(fileName, TorrentFixtures::createWithoutContent(spec));
        }

        // Builds the same bytes that writeTorrent() stores and reads the hash back from them, so
        // it identifies the torrent in that file as long as both get equal specs. The spec must be
        // loadable, since value() is taken unchecked.
        static BitTorrent::InfoHash infoHashOf(const TorrentFixtures::Spec &spec)
        {
            return BitTorrent::TorrentDescriptor::load(TorrentFixtures::createWithoutContent(spec)).value().infoHash();
        }

        static void setMode(const TorrentFileGuard::AutoDeleteMode mode)
        {
            TorrentFileGuard::setAutoDeleteMode(mode);
        }

        // Reports the session's outcome for the last torrent it was handed.
        FakeTorrent *reportAdded(const QString &name = u"added"_s)
        {
            // Needs a submission to exist: last() may not be called on an empty list, so tests
            // assert first that addTorrent() got through.
            const BitTorrent::InfoHash infoHash = m_session.submissions.last().descriptor.infoHash();
            // The torrent joins the session before the signal goes out, so handlers can already
            // find it. It also stays there, which makes a later add of the same hash a duplicate.
            FakeTorrent *torrent = m_session.addExisting(infoHash, name);
            emit m_session.torrentAdded(torrent);
            return torrent;
        }

        // The order matters because members are destroyed in reverse: m_manager goes before
        // m_session, which it points to, and before m_files, whose files it may still delete on
        // its way out.
        NetworkProfile m_profile;
        TestUtils::Sandbox m_files;
        FakeSession m_session;
        std::unique_ptr<AddTorrentManager> m_manager;
        QList<Report> m_added;
        QList<Report> m_failed;
        // Read while the fixture is being built, before a test body can move into the sandbox.
        const QString m_originalFolder = QDir::currentPath();
    };

    void PrintTo(const Report &report, std::ostream *os)
    {
        *os << "{" << report.source.toStdString() << ", " << report.text.toStdString() << "}";
    }

    // Needed for comparing QList<Report> values. Since both fields count, such a comparison checks
    // the number, the order and the content of the signals at once.
    bool operator==(const Report &left, const Report &right)
    {
        return (left.source == right.source) && (left.text == right.text);
    }
}

// An empty source is dropped silently: it returns false like a failure, but sends no signal and
// leaves no log line.
TEST_F(AddTorrentManagerTest, EmptySourceDoesNothing)
{
    EXPECT_FALSE(m_manager->addTorrent({}, Params()));
    EXPECT_TRUE(m_session.submissions.isEmpty());
    EXPECT_TRUE(m_failed.isEmpty());
    EXPECT_TRUE(TestUtils::logMessagesContaining(u"torrent"_s).isEmpty());
}

TEST_F(AddTorrentManagerTest, HashesAndMagnetLinksGoToTheSessionWithoutReadingFiles)
{
    // Even with the auto-delete mode at its most eager, a file that happens to
    // carry the source's name is neither read nor deleted.
    setMode(TorrentFileGuard::Always);
    // With the sandbox as working folder, a bare hash or magnet text is also a relative path to
    // the file written for it below. Without this step, code that tried the file first would find
    // nothing and pass unnoticed.
    QDir::setCurrent(m_files.path());

    // arg() with a single value fills only the lowest-numbered marker, here %1, so the %3A and %2F
    // escapes of the tracker URL are left alone.
    const QString magnet = u"magnet:?xt=urn:btih:%1&dn=named&tr=http%3A%2F%2F127.0.0.1%3A1%2Fannounce"_s.arg(HASH_V1);
    // The accepted spellings: 40 hex digits in lower and upper case, 32 Base32 characters, 64 hex
    // digits, and a magnet link.
    const QString sources[] = {
        HASH_V1,
        HASH_V1.toUpper(),
        u"AEBQCFUIN5F2XTZXNMAAACDFGN4JA2QB"_s,
        u"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"_s,
        magnet,
    };
    for (const QString &source : sources)
    {
        SCOPED_TRACE(source.toStdString());
        const QString sameNamedFile = writeTorrent(source);
        m_session.submissions.clear();
        m_added.clear();

        BitTorrent::AddTorrentParams params;
        params.category = u"films"_s;
        ASSERT_TRUE(m_manager->addTorrent(source, params));

        ASSERT_EQ(m_session.submissions.size(), 1);
        const FakeSession::Submission &submission = m_session.submissions.first();
        // The file of the same name does hold metadata, so a descriptor without any shows that the
        // hash text was parsed and the file was not read.
        EXPECT_FALSE(submission.descriptor.info().has_value());
        EXPECT_EQ(submission.descriptor.infoHash(), BitTorrent::TorrentDescriptor::parse(source).value().infoHash());
        EXPECT_EQ(submission.params, params);

        reportAdded();
        EXPECT_EQ(m_added, QList<Report>({{source, u"added"_s}}));
        EXPECT_TRUE(Path(sameNamedFile).exists());
        // The plain hash, its upper-case form and the magnet link name the same torrent. If the
        // one just added stayed in the session, a later round would be rejected as a duplicate.
        m_session.torrents.clear();
    }
    EXPECT_TRUE(m_failed.isEmpty());
}

TEST_F(AddTorrentManagerTest, UnparsableMagnetLinkFailsWithoutLookingForAFile)
{
    setMode(TorrentFileGuard::Always);
    QDir::setCurrent(m_files.path());

    // The second link has an upper-case scheme and no hash at all. It still has to be treated as a
    // magnet link, although a file of exactly that name exists.
    for (const QString &source : QStringList {u"magnet:?xt=urn:btih:nothex"_s, u"MAGNET:?dn=no-hash"_s})
    {
        SCOPED_TRACE(source.toStdString());
        const QString sameNamedFile = writeTorrent(source);
        m_failed.clear();

        EXPECT_FALSE(m_manager->addTorrent(source, Params()));

        // The expected reason is taken from the parser itself, so rewording its messages does not
        // break the test. The assertion below keeps two empty strings from passing as a match.
        const QString parseError = BitTorrent::TorrentDescriptor::parse(source).error();
        ASSERT_FALSE(parseError.isEmpty());
        EXPECT_EQ(m_failed, QList<Report>({{source, parseError}}));
        // Comparing the full list also proves that a single log line mentions this source.
        EXPECT_EQ(TestUtils::logMessagesContaining(source)
                , QStringList(u"Failed to add torrent. Source: \"%1\". Reason: \"%2\""_s.arg(source, parseError)));
        EXPECT_TRUE(Path(sameNamedFile).exists());
    }
    EXPECT_TRUE(m_session.submissions.isEmpty());
}

TEST_F(AddTorrentManagerTest, LocalFilesAreReadFromPathsAndFileUrls)
{
    setMode(TorrentFileGuard::IfAdded);

    const QString folder = m_files.path();
    // Slashes are excluded from the encoding so that the folder still reads as a path inside the
    // URL, while a space, for example, becomes %20.
    const QString encodedFolder = QString::fromLatin1(QUrl::toPercentEncoding(folder, "/"));
    struct
    {
        QString fileName;
        QString source;
    } const cases[] = {
        {u"plain.torrent"_s, folder + u"/plain.torrent"},
        {u"with space.torrent"_s, u"FILE://"_s + encodedFolder + u"/with%20space.torrent"},
        {u"lower case.torrent"_s, u"file://"_s + encodedFolder + u"/lower%20case.torrent"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.source.toStdString());
        // Each torrent is named after its file, so the submitted name proves which file was read.
        // The differing names also give differing hashes, which keeps torrents left from earlier
        // rounds from counting as duplicates.
        const Path file {writeTorrent(c.fileName, torrentNamed(c.fileName))};
        m_session.submissions.clear();

        ASSERT_TRUE(m_manager->addTorrent(c.source, Params()));
        ASSERT_EQ(m_session.submissions.size(), 1);
        ASSERT_TRUE(m_session.submissions.first().descriptor.info().has_value());
        EXPECT_EQ(m_session.submissions.first().descriptor.info()->name(), c.fileName);

        // Whoever hears of the new torrent still finds its file in place.
        bool fileWasThere = false;
        const auto connection = QObject::connect(m_manager.get(), &AddTorrentManager::torrentAdded
                , [&file, &fileWasThere] { fileWasThere = file.exists(); });
        reportAdded(c.fileName);
        // The handler refers to locals of this round, so it must be gone before they are.
        QObject::disconnect(connection);

        // Together these two checks pin the order: the file is deleted after torrentAdded has been
        // delivered, yet before reportAdded() returns.
        EXPECT_TRUE(fileWasThere);
        EXPECT_FALSE(file.exists());
        // m_added is not cleared between rounds, so only its newest entry belongs to this one.
        EXPECT_EQ(m_added.last(), (Report {c.source, c.fileName}));
    }
}

namespace
{
    // The ways an add can end. The values index the outcomes array in caseName(), so both lists
    // must keep the same order.
    enum class Outcome
    {
        Added,
        EngineFailed,
        NotATorrent,
        Duplicate,
        Refused
    };

    // One row of the deletion table: a mode and an outcome, then whether the file is expected to
    // exist right after the outcome and again once the manager is destroyed.
    struct DeletionCase
    {
        TorrentFileGuard::AutoDeleteMode mode;
        Outcome outcome;
        bool keptAfterOutcome;
        bool keptAfterManagerGone;
    };

    // Builds the test name from the two enum values. Outcome::Duplicate is 3 and picks
    // "Duplicate", which gives names such as Always_Duplicate. Test names must be unique and
    // limited to letters, digits and underscores, so a pair of mode and outcome may appear once in
    // the table, and a new enumerator needs its entry here.
    std::string caseName(const DeletionCase &c)
    {
        const char *modes[] = {"Never", "IfAdded", "Always"};
        const char *outcomes[] = {"Added", "EngineFailed", "NotATorrent", "Duplicate", "Refused"};
        return std::string(modes[static_cast<int>(c.mode)]) + '_' + outcomes[static_cast<int>(c.outcome)];
    }

    void PrintTo(const DeletionCase &c, std::ostream *os)
    {
        *os << caseName(c);
    }

    class AutoDeleteTest : public AddTorrentManagerTest
            , public ::testing::WithParamInterface<DeletionCase>
    {
    };
}

TEST_P(AutoDeleteTest, SourceFileIsDeletedOnlyAsTheModeAndOutcomeSay)
{
    const DeletionCase c = GetParam();
    setMode(c.mode);

    // Valid bencode, a dictionary whose info key holds the integer 1, but not a torrent. Loading
    // therefore fails on the meaning of the content and not on its syntax.
    const QString source = (c.outcome == Outcome::NotATorrent)
            ? m_files.writeFile(u"broken.torrent"_s, "d4:infoi1ee")
            : writeTorrent(u"source.torrent"_s);
    if (c.outcome == Outcome::Duplicate)
        m_session.addExisting(infoHashOf(torrentNamed()), u"existing"_s);
    // A refusing FakeSession still records the submission; only its return value changes.
    m_session.accepts = (c.outcome != Outcome::Refused);

    const bool started = m_manager->addTorrent(source, Params());
    // True means that the outcome will follow as a signal. An engine failure counts as started
    // because it comes after the session has accepted the torrent.
    EXPECT_EQ(started, (c.outcome == Outcome::Added) || (c.outcome == Outcome::EngineFailed));

    if (c.outcome == Outcome::Added)
    {
        reportAdded();
    }
    else if (c.outcome == Outcome::EngineFailed)
    {
        emit m_session.addTorrentFailed(m_session.submissions.last().descriptor.infoHash(), u"engine says no"_s);
        EXPECT_EQ(m_failed, QList<Report>({{source, u"engine says no"_s}}));
        // The session has logged the engine's failure already.
        EXPECT_TRUE(TestUtils::logMessagesContaining(u"Failed to add torrent"_s).isEmpty());
    }
    else if (c.outcome == Outcome::Refused)
    {
        // This wording depends on the fake's defaults: the session is restored and does not know
        // the hash. Other states give other reasons, as AddTheSessionTurnsDownFailsWithAReason
        // shows.
        EXPECT_EQ(m_failed, QList<Report>({{source, u"The session refused the torrent"_s}}));
    }
    EXPECT_EQ(Path(source).exists(), c.keptAfterOutcome);

    // The second checkpoint catches a deletion that was still pending. The pointer is null from
    // here on, so nothing after this may use the manager.
    m_manager.reset();
    EXPECT_EQ(Path(source).exists(), c.keptAfterManagerGone);
}

// Three modes times five outcomes, 15 rows without a gap. The rows for Always differ among the
// failures: a file whose add failed in the engine outlives the manager, while one that was a
// duplicate or refused does not.
INSTANTIATE_TEST_SUITE_P(ModesAndOutcomes, AutoDeleteTest, ::testing::Values(
        DeletionCase {TorrentFileGuard::Never, Outcome::Added, true, true},
        DeletionCase {TorrentFileGuard::Never, Outcome::EngineFailed, true, true},
        DeletionCase {TorrentFileGuard::Never, Outcome::NotATorrent, true, true},
        DeletionCase {TorrentFileGuard::Never, Outcome::Duplicate, true, true},
        DeletionCase {TorrentFileGuard::Never, Outcome::Refused, true, true},
        DeletionCase {TorrentFileGuard::IfAdded, Outcome::Added, false, false},
        DeletionCase {TorrentFileGuard::IfAdded, Outcome::EngineFailed, true, true},
        DeletionCase {TorrentFileGuard::IfAdded, Outcome::NotATorrent, true, true},
        DeletionCase {TorrentFileGuard::IfAdded, Outcome::Duplicate, true, true},
        DeletionCase {TorrentFileGuard::IfAdded, Outcome::Refused, true, true},
        DeletionCase {TorrentFileGuard::Always, Outcome::Added, false, false},
        DeletionCase {TorrentFileGuard::Always, Outcome::EngineFailed, true, true},
        // A file that is no torrent is never deleted, so no source text can get
        // an arbitrary file removed.
        DeletionCase {TorrentFileGuard::Always, Outcome::NotATorrent, true, true},
        // Loaded but not added: the guard waits and acts when the manager goes.
        DeletionCase {TorrentFileGuard::Always, Outcome::Duplicate, true, false},
        DeletionCase {TorrentFileGuard::Always, Outcome::Refused, true, false})
        , [](const ::testing::TestParamInfo<DeletionCase> &info) { return caseName(info.param); });

TEST_F(AddTorrentManagerTest, DuplicatesHaveTrackersMergedOnlyWhenAllowedAndPublic)
{
    const QStringList trackers {u"http://127.0.0.1:1/announce"_s, u"http://127.0.0.1:2/announce"_s};
    const QStringList urlSeeds {u"http://127.0.0.1:3/seed"_s};
    TorrentFixtures::Spec publicTorrent = torrentNamed();
    // Two tiers of one tracker each. The merged trackers are later compared as a flat list, so
    // tier order has to survive.
    publicTorrent.trackerTiers = {{trackers[0]}, {trackers[1]}};
    publicTorrent.urlSeeds = urlSeeds;
    TorrentFixtures::Spec privateTorrent = publicTorrent;
    privateTorrent.isPrivate = true;

    // These texts are the expected reasons and also steer the checks: trackers and URL seeds are
    // expected on the existing torrent only where the result equals merged.
    const QString merged = u"Trackers are merged from new source"_s;
    const QString disabled = u"Merging of trackers is disabled"_s;
    const QString isPrivate = u"Trackers cannot be merged because it is a private torrent"_s;

    struct
    {
        bool fromFile; // else a magnet link with the same hash and the trackers
        TorrentFixtures::Spec torrent;
        // Set on the FakeTorrent independently of the source's own flag, so a private file can
        // meet an existing torrent that is public, as in the fourth row.
        bool existingIsPrivate;
        bool mergeEnabled;
        QString result;
    } const cases[] = {
        {true, publicTorrent, false, false, disabled},
        {true, publicTorrent, false, true, merged},
        {true, publicTorrent, true, true, isPrivate},
        {true, privateTorrent, false, true, isPrivate},
        {false, publicTorrent, false, false, disabled},
        {false, publicTorrent, false, true, merged},
        // A magnet link is judged by the existing torrent's flag alone.
        {false, privateTorrent, false, true, merged},
        {false, publicTorrent, true, true, isPrivate},
    };
    // Row 6, counted from 0, as an example: the magnet link carries the private torrent's hash,
    // both trackers and the seed, the existing torrent is public and merging is on. The result is
    // merged, with two trackers and one URL seed added and no metadata given.
    for (int i = 0; i < std::ssize(cases); ++i)
    {
        SCOPED_TRACE(i);
        const auto &c = cases[i];
        const BitTorrent::InfoHash infoHash = infoHashOf(c.torrent);
        // The four values must go into one arg() call, which fills the markers in a single pass.
        // With chained calls, escapes such as %3A and %2F in a tracker already inserted would be
        // taken for markers 3 and 2.
        const QString source = c.fromFile
                ? writeTorrent(u"dup%1.torrent"_s.arg(i), c.torrent)
                : u"magnet:?xt=urn:btih:%1&tr=%2&tr=%3&ws=%4"_s.arg(infoHash.v1().toString()
                        , QString::fromLatin1(QUrl::toPercentEncoding(trackers[0]))
                        , QString::fromLatin1(QUrl::toPercentEncoding(trackers[1]))
                        , QString::fromLatin1(QUrl::toPercentEncoding(urlSeeds[0])));
        m_session.torrents.clear();
        m_session.submissions.clear();
        m_failed.clear();
        m_session.mergeTrackers = c.mergeEnabled;
        FakeTorrent *existing = m_session.addExisting(infoHash, u"the existing one"_s, c.existingIsPrivate);

        EXPECT_FALSE(m_manager->addTorrent(source, Params()));

        EXPECT_TRUE(m_session.submissions.isEmpty());
        // Even a successful merge arrives as a failure with the merge result as its reason, since
        // no new torrent came of the call.
        EXPECT_EQ(m_failed, QList<Report>({{source, c.result}}));
        // Rows 4, 5 and 7 build the same magnet text, so log lines of earlier rounds match as well
        // and only the newest counts. Should there be none, value(-1) yields an empty string and
        // the check fails without reading out of range.
        const QStringList logged = TestUtils::logMessagesContaining(source);
        EXPECT_EQ(logged.value(logged.size() - 1)
                , u"Detected an attempt to add a duplicate torrent. Source: %1. Existing torrent: %2. Result: %3"_s
                        .arg(source, u"the existing one"_s, c.result));
        // Metadata goes to the existing torrent whatever the merging decision.
        EXPECT_EQ(existing->givenMetadata.size(), c.fromFile ? 1 : 0);

        QStringList addedTrackers;
        for (const BitTorrent::TrackerEntry &entry : existing->addedTrackers)
            addedTrackers.append(entry.url);
        QStringList addedUrlSeeds;
        for (const QUrl &url : existing->addedUrlSeeds)
            addedUrlSeeds.append(url.toString());
        EXPECT_EQ(addedTrackers, (c.result == merged) ? trackers : QStringList());
        EXPECT_EQ(addedUrlSeeds, (c.result == merged) ? urlSeeds : QStringList());
    }
}

TEST_F(AddTorrentManagerTest, OutcomesOfOtherTorrentsAreIgnored)
{
    ASSERT_TRUE(m_manager->addTorrent(HASH_V1, Params()));

    // A torrent the session reports on its own, while the add of HASH_V1 is still waiting for its
    // outcome.
    FakeTorrent *stranger = m_session.addExisting(infoHashOf(torrentNamed()), u"restored"_s);
    emit m_session.torrentAdded(stranger);
    emit m_session.addTorrentFailed(infoHashOf(torrentNamed(u"other"_s)), u"whatever"_s);
    EXPECT_TRUE(m_added.isEmpty());
    EXPECT_TRUE(m_failed.isEmpty());

    // Each outcome is reported once: a later report for the same hash is ignored.
    reportAdded();
    // The list now holds the stranger first and the torrent from reportAdded() last, so back() is
    // the one for HASH_V1.
    emit m_session.torrentAdded(m_session.torrents.back().get());
    emit m_session.addTorrentFailed(m_session.torrents.back()->infoHash(), u"late"_s);
    EXPECT_EQ(m_added, QList<Report>({{HASH_V1, u"added"_s}}));
    EXPECT_TRUE(m_failed.isEmpty());
}

namespace
{
    class RemoteSourceTest : public AddTorrentManagerTest
    {
    protected:
        RemoteSourceTest()
        {
            // The sandbox doubles as the server's folder, so a file written as x.torrent is
            // reachable under /x.torrent.
            m_server.serveFolder(m_files.path());
            m_server.route("/redirect", TestHttpServer::redirectFromQuery());
        }

        TestHttpServer m_server;
    };
}

TEST_F(RemoteSourceTest, NetworkCallersCannotNameLocalFilesOrSockets)
{
    setMode(TorrentFileGuard::Always);
    const QString file = writeTorrent(u"local.torrent"_s);
    const QString refusal = u"Only magnet links, info-hashes and HTTP(S) URLs are accepted from this source"_s;

    for (const QString &source : QStringList {file, u"file://"_s + file, u"unix+http://%2Frun%2Fsock/"_s
            , u"data:application/x-bittorrent;base64,ZGU="_s})
    {
        SCOPED_TRACE(source.toStdString());
        m_failed.clear();
        // The origin argument makes the difference: LocalFilesAreReadFromPathsAndFileUrls leaves
        // it out, and there a path and a file URL are accepted.
        EXPECT_FALSE(m_manager->addTorrent(source, Params(), AddTorrentManager::SourceOrigin::Remote));
        EXPECT_EQ(m_failed, QList<Report>({{source, refusal}}));
    }
    EXPECT_TRUE(Path(file).exists());
    EXPECT_TRUE(m_session.submissions.isEmpty());

    m_failed.clear();
    ASSERT_TRUE(m_server.isListening());
    // The hash and the magnet link are submitted during the call, the download later, hence the
    // wait for three. The first two name the same torrent, but FakeSession does not turn
    // submissions into torrents, so neither is a duplicate.
    for (const QString &source : QStringList {HASH_V1, u"magnet:?xt=urn:btih:%1"_s.arg(HASH_V1), m_server.url(u"/local.torrent"_s)})
        EXPECT_TRUE(m_manager->addTorrent(source, Params(), AddTorrentManager::SourceOrigin::Remote));
    EXPECT_TRUE(TestUtils::waitFor([this] { return m_session.submissions.size() == 3; }));
    EXPECT_TRUE(m_failed.isEmpty());
}

TEST_F(RemoteSourceTest, DownloadedTorrentIsAddedUnderItsUrlWithItsOptions)
{
    ASSERT_TRUE(m_server.isListening());
    writeTorrent(u"good.torrent"_s, torrentNamed(u"from the web"_s));
    const QString url = m_server.url(u"/good.torrent"_s);

    BitTorrent::AddTorrentParams params;
    params.category = u"films"_s;
    params.addStopped = true;
    ASSERT_TRUE(m_manager->addTorrent(url, params));
    // Checked before waiting for the download, when the start message is the one line that names
    // the URL.
    EXPECT_EQ(TestUtils::logMessagesContaining(url)
            , QStringList(u"Downloading torrent... Source: \"%1\""_s.arg(url)));

    ASSERT_TRUE(TestUtils::waitFor([this] { return !m_session.submissions.isEmpty(); }));
    ASSERT_TRUE(m_session.submissions.first().descriptor.info().has_value());
    EXPECT_EQ(m_session.submissions.first().descriptor.info()->name(), u"from the web"_s);
    // The options have to survive the time between the call and the end of the download.
    EXPECT_EQ(m_session.submissions.first().params, params);

    reportAdded(u"from the web"_s);
    EXPECT_EQ(m_added, QList<Report>({{url, u"from the web"_s}}));

    // Downloaded again once it is there: a duplicate, named by the URL.
    ASSERT_TRUE(m_manager->addTorrent(url, Params()));
    ASSERT_TRUE(TestUtils::waitFor([this] { return !m_failed.isEmpty(); }));
    // The reason follows from FakeSession::mergeTrackers being false by default. The call itself
    // returned true, because a duplicate shows only once the torrent has been downloaded.
    EXPECT_EQ(m_failed, QList<Report>({{url, u"Merging of trackers is disabled"_s}}));
    EXPECT_EQ(m_session.submissions.size(), 1);
}

TEST_F(RemoteSourceTest, RedirectToMagnetLinkIsAddedUnderTheRequestedUrl)
{
    ASSERT_TRUE(m_server.isListening());
    const QString magnet = u"magnet:?xt=urn:btih:%1&dn=redirected"_s.arg(HASH_V1);
    // The magnet link is encoded as a whole so that its own & and = stay inside the value of the
    // to parameter.
    const QString url = m_server.url(u"/redirect?to="_s + QString::fromLatin1(QUrl::toPercentEncoding(magnet)));

    ASSERT_TRUE(m_manager->addTorrent(url, Params()));
    ASSERT_TRUE(TestUtils::waitFor([this] { return !m_session.submissions.isEmpty(); }));
    EXPECT_EQ(m_session.submissions.first().descriptor.infoHash(), BitTorrent::TorrentDescriptor::parse(magnet).value().infoHash());

    reportAdded(u"redirected"_s);
    EXPECT_EQ(m_added, QList<Report>({{url, u"redirected"_s}}));
}

TEST_F(RemoteSourceTest, DownloadFailuresAreReportedAgainstTheUrl)
{
    ASSERT_TRUE(m_server.isListening());
    m_files.writeFile(u"garbage.torrent"_s, "this is no torrent");
    // A name of 2000 characters alone pushes this file past the limit of 1024 set below, while the
    // 18 bytes of garbage.torrent stay under it and get as far as the parser.
    writeTorrent(u"big.torrent"_s, torrentNamed(QString(2000, u'n')));
    SettingsStorage::instance()->storeValueImpl(u"BitTorrent/TorrentFileSizeLimit"_s, 1024);

    const QString badMagnet = u"magnet:?xt=urn:btih:nothex"_s;
    struct
    {
        QString path;
        // Compared as a prefix, because the size message goes on after the opening bracket.
        QString reasonStart;
    } const cases[] = {
        {u"absent.torrent"_s, u"The remote content was not found at the server (404)"_s},
        {u"garbage.torrent"_s, BitTorrent::TorrentDescriptor::load("this is no torrent").error()},
        {u"big.torrent"_s, u"The file size ("_s},
        {u"redirect?to="_s + QString::fromLatin1(QUrl::toPercentEncoding(badMagnet))
                , BitTorrent::TorrentDescriptor::parse(badMagnet).error()},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.path.toStdString());
        const QString url = m_server.url(u'/' + c.path);
        m_failed.clear();

        ASSERT_TRUE(m_manager->addTorrent(url, Params()));
        ASSERT_TRUE(TestUtils::waitFor([this] { return !m_failed.isEmpty(); }));
        ASSERT_EQ(m_failed.size(), 1);
        EXPECT_EQ(m_failed.first().source, url);
        EXPECT_TRUE(m_failed.first().text.startsWith(c.reasonStart)) << m_failed.first().text.toStdString();
        // Any text starts with an empty prefix, so this check still demands a reason if the
        // parser's expected error were empty.
        EXPECT_FALSE(m_failed.first().text.isEmpty());
        EXPECT_EQ(TestUtils::logMessagesContaining(u"Failed to add torrent. Source: \"%1\""_s.arg(url))
                , QStringList(u"Failed to add torrent. Source: \"%1\". Reason: \"%2\""_s.arg(url, m_failed.first().text)));
    }
    EXPECT_TRUE(m_session.submissions.isEmpty());
}

TEST_F(RemoteSourceTest, SameUrlTwiceIsDownloadedTwiceAndTheLaterOptionsGoFirst)
{
    ASSERT_TRUE(m_server.isListening());
    writeTorrent(u"twice.torrent"_s);
    const QString url = m_server.url(u"/twice.torrent"_s);

    BitTorrent::AddTorrentParams first;
    first.category = u"first"_s;
    BitTorrent::AddTorrentParams second;
    second.category = u"second"_s;
    ASSERT_TRUE(m_manager->addTorrent(url, first));
    ASSERT_TRUE(m_manager->addTorrent(url, second));

    ASSERT_TRUE(TestUtils::waitFor([this] { return m_session.submissions.size() == 2; }));
    // The download that finishes first takes the options of the second call, and the other one is
    // submitted with default options.
    EXPECT_EQ(m_session.submissions[0].params.category, u"second"_s);
    EXPECT_EQ(m_session.submissions[1].params, Params());
    EXPECT_TRUE(TestUtils::waitFor([this] { return m_server.requests().size() == 2; }));
    EXPECT_TRUE(m_failed.isEmpty());
}

// Whoever waits for the outcome of an add the session turns down hears of it,
// with the reason, as of any other failure.
TEST_F(RemoteSourceTest, AddTheSessionTurnsDownFailsWithAReason)
{
    ASSERT_TRUE(m_server.isListening());
    writeTorrent(u"other-url.torrent"_s);
    const QString url = m_server.url(u"/other-url.torrent"_s);
    // Covers both sources used below, the served file and the bare hash, so that the loading case
    // applies to each.
    const QList<BitTorrent::InfoHash> beingAdded {infoHashOf(torrentNamed())
            , BitTorrent::TorrentDescriptor::parse(HASH_V1).value().infoHash()};

    // The rows follow the order of precedence: an unfinished restore is named first, then a
    // torrent that is being added, and the general refusal remains for a session that is restored
    // and does not know the hash.
    struct
    {
        bool restored;
        bool loading;
        QString reason;
    } const cases[] = {
        {false, false, u"The session is still restoring its torrents"_s},
        {true, true, u"The torrent is already being added"_s},
        {true, false, u"The session refused the torrent"_s},
    };
    m_session.accepts = false;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.reason.toStdString());
        m_session.restored = c.restored;
        // A loading hash is known to the session but not returned by findTorrent(), so it is not
        // handled as a duplicate with trackers to merge.
        m_session.loading = c.loading ? beingAdded : QList<BitTorrent::InfoHash> {};
        for (const QString &source : {url, HASH_V1})
        {
            m_failed.clear();
            const bool started = m_manager->addTorrent(source, Params(), AddTorrentManager::SourceOrigin::Remote);
            // For the URL the call returns once the download has begun, and the refusal follows by
            // signal. The hash is offered to the session at once, so the same refusal already
            // shows in the return value.
            EXPECT_EQ(started, (source == url));
            ASSERT_TRUE(TestUtils::waitFor([this] { return !m_failed.isEmpty(); }));
            EXPECT_EQ(m_failed, QList<Report>({{source, c.reason}}));
            // The search text includes the reason, so lines logged for the same source in earlier
            // rounds are not counted.
            EXPECT_EQ(TestUtils::logMessagesContaining(u"Failed to add torrent. Source: \"%1\". Reason: \"%2\""_s
                    .arg(source, c.reason)).size(), 1);
        }
    }
    EXPECT_TRUE(m_added.isEmpty());
}
