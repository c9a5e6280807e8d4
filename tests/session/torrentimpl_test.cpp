/*
 * Runs a session on the real engine and compares three views of a torrent: the torrent object, the
 * engine's handle, and the record read back from the store's folder. A plugin logs the engine's
 * resume-data answers, so a test can count requests and tell answers apart. The pattern in most
 * tests is to change something, then set an unusual upload limit and wait until an answer or a
 * stored record carries that limit. Settings have to be stored before the session starts, and
 * torrent pointers have to be looked up again by ID after a restart, because the session is
 * replaced.
 */
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "resume/bencoderesumedatastorage.h"
#include "sessionfixture.h"
#include "settings/profile.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentdescriptor.h"
#include "torrent/torrentimpl.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace std::chrono_literals;

namespace
{
    // Every resume-data answer of the engine, in the order it was given: its
    // upload limit (which tests use as a marker) and its flags.
    class ResumeAnswerLog final : public lt::plugin
    {
    public:
        // Holds plain copies of two fields, so nothing here depends on the alert after the
        // callback has returned.
        struct Answer
        {
            int uploadLimit;
            lt::torrent_flags_t flags;
        };

        // The engine passes alerts to a plugin that announces alert_feature. Without that flag
        // on_alert() would not be called and every wait on this log would time out.
        lt::feature_flags_t implemented_features() override
        {
            return alert_feature;
        }

        // Called by the engine from its own thread while the tests read the log from theirs, which
        // is why the append is locked. Alerts of other kinds make the cast return null and are
        // skipped.
        void on_alert(const lt::alert *alert) override
        {
            if (const auto *resumeAlert = lt::alert_cast<lt::save_resume_data_alert>(alert))
            {
                const std::lock_guard lock {m_mutex};
                m_answers.push_back({resumeAlert->params.upload_limit, resumeAlert->params.flags});
            }
        }

        // Returns a copy made under the lock, so callers can walk through it while the engine
        // appends further answers.
        std::vector<Answer> answers() const
        {
            const std::lock_guard lock {m_mutex};
            return m_answers;
        }

        // Takes its snapshot through answers() and searches it without holding the lock. Locking
        // here as well would deadlock, because the mutex is not recursive.
        bool hasAnswerWithLimit(const int uploadLimit) const
        {
            const std::vector<Answer> all = answers();
            return std::ranges::any_of(all, [uploadLimit](const Answer &answer) { return answer.uploadLimit == uploadLimit; });
        }

    private:
        // Mutable so that the const readers can lock it.
        mutable std::mutex m_mutex;
        std::vector<Answer> m_answers;
    };

    struct TorrentSource
    {
        // The .torrent bytes. The content lies in a subfolder of `folder` named after the torrent,
        // so `folder` itself serves as the save path when the data is to be found in place.
        QByteArray data;
        QString folder;
    };

    class TorrentImplTest : public SessionFixture
    {
    protected:
        // Both settings are stored between the base set-up and start(), so that the session finds
        // them when it is created. A failed start ends the set-up with a fatal failure, and the
        // test body does not run.
        void SetUp() override
        {
            SessionFixture::SetUp();
            storeSetting(u"BitTorrent/Session/RefreshInterval"_s, 100);
            storeSetting(u"BitTorrent/Session/DefaultSavePath"_s, m_sandbox.filePath(u"downloads"_s));
            ASSERT_TRUE(start());
        }

        // The plugin is attached before the wait for restoring, so it also sees answers given
        // while torrents are being restored. What the engine answered before add_extension() is
        // not in the log.
        bool start()
        {
            m_session = startSession();
            m_answerLog = std::make_shared<ResumeAnswerLog>();
            m_session->nativeSession()->add_extension(m_answerLog);
            return TestUtils::waitFor([this] { return m_session->isRestored(); });
        }

        // Replaces the session and starts an empty log. Counts taken earlier do not carry over,
        // and a TorrentImpl pointer from before the call must not be used again.
        bool restart()
        {
            m_session = restartSession();
            m_answerLog = std::make_shared<ResumeAnswerLog>();
            m_session->nativeSession()->add_extension(m_answerLog);
            return TestUtils::waitFor([this] { return m_session->isRestored(); });
        }

        // Files of the given sizes, data/<name>/f<i>.bin, as a v1 torrent.
        TorrentSource makeTorrent(const QString &name, const std::vector<int> &sizes) const
        {
            TorrentFixtures::Spec spec {.name = name};
            // Names follow the index: sizes {100000, 70001} give f0.bin with 100000 bytes and
            // f1.bin with 70001.
            for (std::size_t i = 0; i < sizes.size(); ++i)
                spec.files.append({u"f%1.bin"_s.arg(i), sizes[i]});
            const QString folder = m_sandbox.filePath(u"data"_s);
            return {TorrentFixtures::create(spec, folder), folder};
        }

        // Returns null when the session refuses the torrent or does not announce it in time.
        // Callers assert on the result before they use it.
        TorrentImpl *addTorrent(const TorrentDescriptor &descriptor, const AddTorrentParams &params)
        {
            // The spy is in place before the call, so an announcement made during addTorrent() is
            // caught too. It covers this one addition, which is why its first signal can be taken
            // as the torrent asked for.
            QSignalSpy addedSpy {m_session, &Session::torrentAdded};
            if (!m_session->addTorrent(descriptor, params)
                || !TestUtils::waitFor([&addedSpy] { return !addedSpy.isEmpty(); }))
            {
                return nullptr;
            }
            return static_cast<TorrentImpl *>(addedSpy.first().first().value<Torrent *>());
        }

        // Running, added without checking over its data; null until it seeds.
        TorrentImpl *addSeed(const TorrentSource &source)
        {
            // Reuses the stopped set-up for its manual save path and skipped check, then lets the
            // torrent run.
            AddTorrentParams params = stoppedParams(source.folder, true);
            params.addStopped = false;
            TorrentImpl *torrent = addTorrent(*TorrentDescriptor::load(source.data), params);
            if (!torrent || !TestUtils::waitFor([torrent] { return torrent->isCompleted(); }))
                return nullptr;
            return torrent;
        }

        // Automatic management is off so that savePath is the path really used. With skipChecking
        // the files are taken as complete, so pass false where the data is absent or the check
        // matters.
        static AddTorrentParams stoppedParams(const QString &savePath, const bool skipChecking)
        {
            AddTorrentParams params;
            params.savePath = Path(savePath);
            params.useAutoTMM = false;
            params.skipChecking = skipChecking;
            params.addStopped = true;
            return params;
        }

        // The record the session handed to the store last, once one that
        // passes the test has been written.
        template <typename Predicate>
        static nonstd::expected<LoadTorrentParams, QString> storedRecord(const TorrentID &id, Predicate test)
        {
            // This error is what the caller sees if no load was tried; afterwards each poll
            // overwrites it with its own record or load error.
            nonstd::expected<LoadTorrentParams, QString> record = nonstd::make_unexpected(u"never stored"_s);
            TestUtils::waitFor([&]
            {
                // A store object is opened afresh for each poll, so the record comes from disk and
                // not from the running session's memory.
                const BencodeResumeDataStorage store {specialFolderLocation(SpecialFolder::Data) / Path(u"BT_backup"_s)};
                record = store.load(id);
                return record && test(*record);
            });
            // The result of the wait is not passed on. After a timeout this is the last load,
            // which may be a readable record that did not pass the test, so callers check the
            // fields they care about.
            return record;
        }

        // ... once the engine's answer carrying the given upload limit has been written.
        static nonstd::expected<LoadTorrentParams, QString> storedRecord(const TorrentID &id, const int uploadLimit)
        {
            // An int argument selects this overload, while the lambda passed on here selects the
            // template, so the call does not recurse.
            return storedRecord(id, [uploadLimit](const LoadTorrentParams &record)
            {
                return record.nativeParams.upload_limit == uploadLimit;
            });
        }

        // Points to the current session and is replaced by start() and restart(). Lambdas that
        // must work across a restart read it through `this` instead of keeping a copy.
        SessionImpl *m_session = nullptr;
        std::shared_ptr<ResumeAnswerLog> m_answerLog;
        TestUtils::Sandbox m_sandbox;
    };
}

// Counts answers to prove that requests are merged. Three changes made without returning to the
// event loop should give one answer, and two later changes one more, hence answersBefore + 2.
TEST_F(TorrentImplTest, ChangesInOneTurnMakeOneRequestAndTheRecordHoldsThem)
{
    const TorrentSource source = makeTorrent(u"one"_s, {50000});
    TorrentImpl *torrent = addTorrent(*TorrentDescriptor::load(source.data), stoppedParams(source.folder, true));
    ASSERT_NE(torrent, nullptr);

    // Whatever adding asked for is answered before this.
    torrent->setUploadLimit(1111);
    ASSERT_TRUE(TestUtils::waitFor([this] { return m_answerLog->hasAnswerWithLimit(1111); }));
    // The baseline is read once the marker 1111 has come back, so answers caused by adding the
    // torrent are already included and do not disturb the count.
    const std::size_t answersBefore = m_answerLog->answers().size();

    // A failed write would leave the engine torrent in upload-only mode.
    torrent->nativeHandle().set_flags(lt::torrent_flags::upload_mode);
    torrent->setRatioLimit(2.0);
    ASSERT_TRUE(torrent->addTag(Tag(u"kept"_s)));
    torrent->setUploadLimit(2222);
    // Waiting here ends the first batch: the ratio limit, the tag and the limit 2222 must all have
    // gone out with this one answer.
    ASSERT_TRUE(TestUtils::waitFor([this] { return m_answerLog->hasAnswerWithLimit(2222); }));
    // A change after the request went out makes a new one.
    torrent->setSeedingTimeLimit(90);
    torrent->setUploadLimit(3333);
    ASSERT_TRUE(TestUtils::waitFor([this] { return m_answerLog->hasAnswerWithLimit(3333); }));

    const std::vector<ResumeAnswerLog::Answer> answers = m_answerLog->answers();
    ASSERT_EQ(answers.size(), answersBefore + 2);
    // Confirms that the engine really reported upload-only mode. Otherwise the check below, that
    // the record lacks the flag, would prove nothing.
    ASSERT_TRUE(answers.back().flags & lt::torrent_flags::upload_mode);

    const auto record = storedRecord(torrent->id(), 3333);
    ASSERT_TRUE(record) << record.error().toStdString();
    // The flag is dropped on the way from the answer to the record, so the mode does not outlive
    // the session.
    EXPECT_FALSE(record->nativeParams.flags & lt::torrent_flags::upload_mode);
    EXPECT_EQ(record->ratioLimit, 2.0);
    EXPECT_EQ(record->seedingTimeLimit, 90);
    EXPECT_TRUE(record->tags.contains(Tag(u"kept"_s)));
    EXPECT_TRUE(record->stopped);
    EXPECT_FALSE(record->useAutoTMM);
    EXPECT_EQ(record->savePath, Path(source.folder));
}

// Two cases in which the record must differ from the engine's answer: a flag that the engine has
// dropped, and paths that must be left empty.
TEST_F(TorrentImplTest, RecordKeepsWhatTheEngineAnswerLacks)
{
    // Added in seed mode before the metadata is known: the engine forgets
    // the mode, the record must not.
    const TorrentSource source = makeTorrent(u"magnet"_s, {40000});
    // Parsing the bare v1 hash gives a descriptor without metadata, though the content itself lies
    // in the source folder.
    const auto magnet = TorrentDescriptor::parse(TorrentDescriptor::load(source.data)->infoHash().v1().toString());
    ASSERT_TRUE(magnet);
    TorrentImpl *withoutMetadata = addTorrent(*magnet, stoppedParams(source.folder, true));
    ASSERT_NE(withoutMetadata, nullptr);
    ASSERT_FALSE(withoutMetadata->hasMetadata());
    withoutMetadata->setUploadLimit(4444);
    const auto magnetRecord = storedRecord(withoutMetadata->id(), 4444);
    ASSERT_TRUE(magnetRecord) << magnetRecord.error().toStdString();
    EXPECT_TRUE(magnetRecord->nativeParams.flags & lt::torrent_flags::seed_mode);

    // Under automatic management the paths follow the category, not the record.
    const TorrentSource managedSource = makeTorrent(u"managed"_s, {30000});
    AddTorrentParams managedParams = stoppedParams({}, false);
    managedParams.savePath = {};
    managedParams.useAutoTMM = true;
    TorrentImpl *managed = addTorrent(*TorrentDescriptor::load(managedSource.data), managedParams);
    ASSERT_NE(managed, nullptr);
    managed->setUploadLimit(5555);
    const auto managedRecord = storedRecord(managed->id(), 5555);
    ASSERT_TRUE(managedRecord) << managedRecord.error().toStdString();
    EXPECT_TRUE(managedRecord->useAutoTMM);
    // Empty paths in the record are the intended state here. A path written out would pin the
    // torrent to today's folder although its category decides.
    EXPECT_TRUE(managedRecord->savePath.isEmpty());
    EXPECT_TRUE(managedRecord->downloadPath.isEmpty());
}

// Stores a full set of pieces, takes the files away and restarts. The record written in the
// missing-files state must still name every piece, or the progress would be lost for good when the
// files return.
TEST_F(TorrentImplTest, PiecesRecordedBeforeFilesWentMissingAreKept)
{
    const TorrentSource source = makeTorrent(u"content"_s, {100000, 70001});
    TorrentImpl *torrent = addTorrent(*TorrentDescriptor::load(source.data), stoppedParams(source.folder, true));
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();
    const int piecesCount = torrent->piecesCount();
    // The engine names the pieces only once it has taken in the torrent's
    // resume data; until then its answers carry none (and seed mode).
    int uploadLimit = 1000;
    ASSERT_TRUE(TestUtils::waitFor([&]
    {
        // Each round uses a new limit, starting at 1001, so it waits for an answer to its own
        // request. Reusing a value could match an older record that was written before the pieces
        // were known.
        torrent->setUploadLimit(++uploadLimit);
        const auto before = storedRecord(id, uploadLimit);
        return before && (before->nativeParams.have_pieces.count() == piecesCount);
    }));

    // The content folder is moved, not deleted, and this happens before the restart, so the
    // restored torrent meets the missing files.
    ASSERT_TRUE(QDir().rename(source.folder + u"/content"_s, source.folder + u"/moved"_s));
    ASSERT_TRUE(restart());
    torrent = static_cast<TorrentImpl *>(m_session->getTorrent(id));
    ASSERT_NE(torrent, nullptr);
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->hasMissingFiles(); }));

    torrent->setUploadLimit(++uploadLimit);
    const auto after = storedRecord(id, uploadLimit);
    ASSERT_TRUE(after) << after.error().toStdString();
    EXPECT_EQ(after->nativeParams.have_pieces.count(), piecesCount);
}

// The torrent object outlives its engine counterpart here. Both the direct request and the one
// caused by a changed option must come to nothing without throwing.
TEST_F(TorrentImplTest, RequestForAGoneEngineTorrentIsDropped)
{
    const TorrentSource source = makeTorrent(u"gone"_s, {20000});
    TorrentImpl *torrent = addTorrent(*TorrentDescriptor::load(source.data), stoppedParams(source.folder, true));
    ASSERT_NE(torrent, nullptr);

    // As after a reload that took the engine torrent away and failed to add it again.
    const lt::torrent_handle handle = torrent->nativeHandle();
    m_session->nativeSession()->remove_torrent(handle);
    ASSERT_TRUE(TestUtils::waitFor([&handle] { return !handle.is_valid(); }));

    EXPECT_NO_THROW(torrent->requestResumeData());
    torrent->setRatioLimit(3.0);
    // Gives work put off until the event loop a chance to run inside the test, where a failure
    // would still be noticed.
    QCoreApplication::processEvents();
}

TEST_F(TorrentImplTest, FirstAndLastPiecesComeFirstAgainAfterARestart)
{
    // 200 pieces, then a small file in a piece of its own; no data on disk.
    const TorrentSource source = makeTorrent(u"edges"_s, {200 * 16 * 1024, 1000});
    // The files were needed to make the metadata and are removed afterwards, so the check on
    // adding finds nothing and all pieces are still to be downloaded.
    ASSERT_TRUE(QDir(source.folder).removeRecursively());
    TorrentImpl *torrent = addTorrent(*TorrentDescriptor::load(source.data), stoppedParams(source.folder, false));
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();

    torrent->prioritizeFiles({DownloadPriority::High, DownloadPriority::Ignored});
    torrent->setFirstLastPiecePriority(true);
    ASSERT_TRUE(TestUtils::waitFor([torrent]
    {
        return torrent->nativeHandle().get_file_priorities().at(1) == lt::dont_download;
    }));
    // Makes sure that the priorities have reached the disk before the restart, since the marker is
    // set after the engine has taken them in.
    torrent->setUploadLimit(1000);
    ASSERT_TRUE(storedRecord(id, 1000));

    // Pairs of piece and engine priority. The wanted file spans pieces 0 to 199: its first two and
    // last two are raised to 7, the ones between, such as 2, 100 and 197, keep 6, and piece 200
    // belongs to the ignored file and gets 0.
    const std::vector<std::pair<int, int>> expected {{0, 7}, {1, 7}, {2, 6}, {100, 6}, {197, 6}, {198, 7}, {199, 7}, {200, 0}};
    // Looks the torrent up on each call, so the same lambda serves before and after the restart.
    // With no torrent it returns an empty list, which cannot equal the eight expected pairs.
    const auto piecePriorities = [this, &id, &expected]
    {
        std::vector<std::pair<int, int>> found;
        const auto *restored = static_cast<TorrentImpl *>(m_session->getTorrent(id));
        if (!restored)
            return found;
        const std::vector<lt::download_priority_t> native = restored->nativeHandle().get_piece_priorities();
        for (const auto &[piece, priority] : expected)
        {
            // A piece beyond the end of the engine's list is shown as -1, which makes a short list
            // a plain mismatch instead of an access out of bounds.
            found.emplace_back(piece, (piece < static_cast<int>(native.size()))
                    ? static_cast<int>(static_cast<std::uint8_t>(native[piece])) : -1);
        }
        return found;
    };
    ASSERT_TRUE(TestUtils::waitFor([&] { return piecePriorities() == expected; }));

    ASSERT_TRUE(restart());
    torrent = static_cast<TorrentImpl *>(m_session->getTorrent(id));
    ASSERT_NE(torrent, nullptr);
    EXPECT_TRUE(torrent->hasFirstLastPiecePriority());
    EXPECT_EQ(torrent->filePriorities(), (QList<DownloadPriority> {DownloadPriority::High, DownloadPriority::Ignored}));
    // The engine takes the stored file priorities in after the torrent object exists.
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->nativeHandle().get_file_priorities().at(1) == lt::dont_download; }));
    EXPECT_TRUE(TestUtils::waitFor([&] { return piecePriorities() == expected; }));
    // Repeats the comparison so that a failure prints the priorities found, which the wait above
    // cannot do.
    EXPECT_EQ(piecePriorities(), expected);
}

// For each layout, checks which paths the torrent reports relative to its save path. A torrent
// without a root folder has an empty root path, and its content path depends on whether it holds
// one file or several.
TEST_F(TorrentImplTest, ContentPathsFollowTheLayout)
{
    struct Case
    {
        // Serves as trace text, torrent name and part of the save folder's name, so it must differ
        // between cases.
        const char *name;
        std::vector<int> sizes;
        TorrentContentLayout layout;
        QString rootPath;      // relative to the save path
        QString contentPath;   // relative to the save path
    };
    const std::vector<Case> cases {
        {"tree", {1000, 2000}, TorrentContentLayout::Original, u"tree"_s, u"tree"_s},
        {"flat", {1000, 2000}, TorrentContentLayout::NoSubfolder, {}, {}},
        {"single", {1000}, TorrentContentLayout::NoSubfolder, {}, u"f0.bin"_s},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const TorrentSource source = makeTorrent(QString::fromLatin1(c.name), c.sizes);
        const QString savePath = m_sandbox.filePath(u"save-"_s + QString::fromLatin1(c.name));
        AddTorrentParams params = stoppedParams(savePath, false);
        params.contentLayout = c.layout;
        TorrentImpl *torrent = addTorrent(*TorrentDescriptor::load(source.data), params);
        ASSERT_NE(torrent, nullptr);
        ASSERT_TRUE(TestUtils::waitFor([torrent] { return !torrent->actualFilePaths().isEmpty(); }));

        const Path base {savePath};
        EXPECT_EQ(torrent->actualStorageLocation(), base);
        EXPECT_EQ(torrent->rootPath(), c.rootPath.isEmpty() ? Path() : (base / Path(c.rootPath)));
        // An empty entry stands for the save path itself: two files without a common folder give
        // `base`, while a single file gives `base/f0.bin`.
        EXPECT_EQ(torrent->contentPath(), c.contentPath.isEmpty() ? base : (base / Path(c.contentPath)));
        EXPECT_EQ(torrent->actualFilePaths(), torrent->filePaths());
    }
}

// With the unfinished file ignored, the torrent counts as finished and its record says so. Wanting
// that file again must clear the stored seed status, or a later start would treat the torrent as
// complete.
TEST_F(TorrentImplTest, WantingAnUnfinishedFileAgainEndsTheSeedStatus)
{
    // The first file is 3 * 16384 = 49152 bytes. With pieces of 16 KiB it ends on a piece border,
    // so it can be completed without the second file's data.
    const TorrentSource source = makeTorrent(u"partial"_s, {3 * 16 * 1024, 30000});
    ASSERT_TRUE(QFile::remove(source.folder + u"/partial/f1.bin"_s));
    AddTorrentParams params = stoppedParams(source.folder, false);
    params.filePriorities = {DownloadPriority::Normal, DownloadPriority::Ignored};
    TorrentImpl *torrent = addTorrent(*TorrentDescriptor::load(source.data), params);
    ASSERT_NE(torrent, nullptr);
    torrent->start();
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->isFinished(); }));
    torrent->stop();

    torrent->setUploadLimit(1000);
    const auto finished = storedRecord(torrent->id(), 1000);
    ASSERT_TRUE(finished) << finished.error().toStdString();
    ASSERT_TRUE(finished->hasSeedStatus);

    // The engine takes the priorities in later; its answer brings the save.
    torrent->prioritizeFiles({DownloadPriority::Normal, DownloadPriority::Normal});
    // Normal is 1 on the engine's scale. The record is awaited by these values and not by an
    // upload limit, because an earlier answer could still carry the old priorities.
    const std::vector<lt::download_priority_t> bothWanted {lt::download_priority_t {1}, lt::download_priority_t {1}};
    const auto wanted = storedRecord(torrent->id(), [&bothWanted](const LoadTorrentParams &record)
    {
        return record.nativeParams.file_priorities == bothWanted;
    });
    ASSERT_TRUE(wanted) << wanted.error().toStdString();
    EXPECT_EQ(wanted->nativeParams.file_priorities, bothWanted);
    EXPECT_FALSE(wanted->hasSeedStatus);
}

// Covers the two ends at which piece figures are special: everything present, and nothing known
// about the content.
TEST_F(TorrentImplTest, PieceFiguresOfASeedAndOfATorrentWithoutMetadata)
{
    // The empty file in the middle occupies no bytes, yet it must have its own entry: a fraction
    // of -1 for availability and a progress of 1.0.
    const TorrentSource source = makeTorrent(u"seeded"_s, {40000, 0, 30000});
    TorrentImpl *seed = addSeed(source);
    ASSERT_NE(seed, nullptr);
    // A seed keeps no availability figures.
    EXPECT_TRUE(seed->pieceAvailability().isEmpty());
    EXPECT_EQ(seed->availableFileFractions(), QList<qreal>(3, -1.0));
    EXPECT_EQ(seed->downloadingPieces(), QBitArray(seed->piecesCount()));
    EXPECT_EQ(seed->filesProgress(), QList<qreal>(3, 1.0));

    // The hash belongs to no content made here, so the torrent stays without metadata. Its lists
    // are then empty and the number of files is -1, not 0.
    const auto magnet = TorrentDescriptor::parse(u"magnet:?xt=urn:btih:%1"_s.arg(u"0123456789abcdef0123456789abcdef01234567"_s));
    ASSERT_TRUE(magnet);
    TorrentImpl *withoutMetadata = addTorrent(*magnet, stoppedParams(source.folder, false));
    ASSERT_NE(withoutMetadata, nullptr);
    EXPECT_TRUE(withoutMetadata->downloadingPieces().isNull());
    EXPECT_TRUE(withoutMetadata->availableFileFractions().isEmpty());
    EXPECT_TRUE(withoutMetadata->filesProgress().isEmpty());
    EXPECT_TRUE(withoutMetadata->contentPath().isEmpty());
    EXPECT_EQ(withoutMetadata->filesCount(), -1);
}

// The setters act on the engine while the getters read the last status report, so a change shows
// with a delay. Local peer discovery is left alone and serves as the counter-check.
TEST_F(TorrentImplTest, EngineFlagsShowAfterTheNextRefresh)
{
    const TorrentSource source = makeTorrent(u"flags"_s, {20000});
    TorrentImpl *torrent = addTorrent(*TorrentDescriptor::load(source.data), stoppedParams(source.folder, true));
    ASSERT_NE(torrent, nullptr);

    torrent->setDHTDisabled(true);
    torrent->setPEXDisabled(true);
    torrent->setSuperSeeding(true);
    // Read in the same turn as the setter, before a refresh can be processed, so the old value is
    // still expected.
    EXPECT_FALSE(torrent->superSeeding());
    EXPECT_TRUE(TestUtils::waitFor([torrent] { return torrent->superSeeding() && torrent->isDHTDisabled() && torrent->isPEXDisabled(); }));
    EXPECT_FALSE(torrent->isLSDDisabled());

    // Upload-only mode after a failed write is an error with a fixed sentence.
    torrent->nativeHandle().set_flags(lt::torrent_flags::upload_mode);
    ASSERT_TRUE(TestUtils::waitFor([torrent] { return torrent->hasError(); }));
    EXPECT_TRUE(torrent->error().startsWith(u"Couldn't write to file. Reason: \""_s));
    EXPECT_TRUE(torrent->error().endsWith(u"\". Torrent is now in \"upload only\" mode."_s));
}

// Priorities set on a torrent that was added as complete must be in the record and come back in
// the same order. The wait for the limit 1000 puts the record on disk before the session is
// replaced.
TEST_F(TorrentImplTest, FilePrioritiesOfATorrentInSeedModeSurviveARestart)
{
    const TorrentSource source = makeTorrent(u"seedmode"_s, {20000, 30000, 1000});
    TorrentImpl *torrent = addSeed(source);
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();

    const QList<DownloadPriority> priorities {DownloadPriority::High, DownloadPriority::Normal, DownloadPriority::Ignored};
    torrent->prioritizeFiles(priorities);
    torrent->setUploadLimit(1000);
    const auto record = storedRecord(id, 1000);
    ASSERT_TRUE(record) << record.error().toStdString();

    ASSERT_TRUE(restart());
    torrent = static_cast<TorrentImpl *>(m_session->getTorrent(id));
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(torrent->filePriorities(), priorities);
}
