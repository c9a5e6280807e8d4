/*
 * Checks how the session takes in new torrents: when an addition is refused, how the given options
 * end up in the torrent, how files already on disk are found, and how torrents are exported and
 * restored. addTorrent() of the session answers at once whether the torrent was accepted for
 * loading, while the outcome comes later by signal, so the tests create a QSignalSpy before the
 * call and then wait on it. Settings needed at start are stored before the session exists. Some
 * tests also reach past the session into the libtorrent engine, to provoke a refusal or to compare
 * both sides.
 */
#include <algorithm>
#include <functional>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "core/path.h"
#include "settings/profile.h"
#include "support/folderevents.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentimpl.h"
#include "torrentsfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;
using namespace std::chrono_literals;

namespace
{
    class AddTorrentTest : public TorrentsFixture
    {
    protected:
        void SetUp() override
        {
            TorrentsFixture::SetUp();
            // Stored before any session exists, so that it starts with a save path inside the
            // sandbox; the option cases count on downloads being the default.
            storeSetting(sessionKey(u"DefaultSavePath"_s), path(u"downloads"_s));
        }

        // Besides returning the torrent file, this leaves the content itself on disk below
        // content/, which the tests on present files depend on.
        QByteArray torrentData(const TorrentFixtures::Spec &spec) const
        {
            return TorrentFixtures::create(spec, path(u"content"_s));
        }

        // The trackers are not part of the hashed info dictionary, so two calls that differ only
        // in trackers give the same info hash, while another name gives another hash.
        QByteArray multiFileTorrent(const QString &name = u"content"_s, const QList<QStringList> &trackers = {}) const
        {
            TorrentFixtures::Spec spec;
            spec.name = name;
            spec.files = {{u"a.bin"_s, 20000}, {u"sub/b.bin"_s, 30000}, {u"c.bin"_s, 10000}};
            spec.trackerTiers = trackers;
            return torrentData(spec);
        }

        QString path(const QString &relative) const
        {
            return m_content.filePath(relative);
        }

        static QStringList trackerUrls(const Torrent *torrent)
        {
            QStringList urls;
            for (const TrackerEntryStatus &entry : torrent->trackers())
                urls.append(entry.url);
            urls.sort();
            return urls;
        }

        // Adds without the fixture's forced stop, to see the engine flags.
        static TorrentImpl *addAsGiven(SessionImpl *session, const QByteArray &data, const AddTorrentParams &params)
        {
            const auto descriptor = TorrentDescriptor::load(data);
            // Set up before the call, as a spy records only the signals sent after its creation.
            QSignalSpy addedSpy {session, &Session::torrentAdded};
            if (!descriptor || !session->addTorrent(*descriptor, params))
                return nullptr;
            // A true result above means only that loading began; the torrent can be used once
            // torrentAdded has arrived.
            if (!TestUtils::waitFor([&addedSpy] { return !addedSpy.isEmpty(); }))
                return nullptr;
            return static_cast<TorrentImpl *>(addedSpy.first().first().value<Torrent *>());
        }
    };
}

TEST_F(AddTorrentTest, RefusedBeforeRestoringWhileLoadingAndAsDuplicate)
{
    const QByteArray data = multiFileTorrent(u"content"_s, {{u"http://own.example/announce"_s}});
    const auto descriptor = TorrentDescriptor::load(data);
    ASSERT_TRUE(descriptor);

    // startSession() returns before the restoring is done, which ends only while waitFor() runs.
    // An addition in between is refused and leaves nothing behind, not even a known hash.
    SessionImpl *session = startSession();
    ASSERT_FALSE(session->isRestored());
    EXPECT_FALSE(session->addTorrent(*descriptor, AddTorrentParams()));
    EXPECT_FALSE(session->isKnownTorrent(descriptor->infoHash()));
    ASSERT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));

    // The second call comes while the first is still loading: refused without a word.
    QSignalSpy addedSpy {session, &Session::torrentAdded};
    AddTorrentParams params;
    params.addStopped = true;
    ASSERT_TRUE(session->addTorrent(*descriptor, params));
    EXPECT_FALSE(session->addTorrent(*descriptor, params));
    // The hash counts as known although the torrent is still loading and has not been announced by
    // a signal yet.
    EXPECT_TRUE(session->isKnownTorrent(descriptor->infoHash()));
    ASSERT_TRUE(TestUtils::waitFor([&addedSpy] { return !addedSpy.isEmpty(); }));
    Torrent *torrent = addedSpy.first().first().value<Torrent *>();
    EXPECT_TRUE(logMessagesContaining(u"Detected an attempt to add a duplicate torrent."_s).isEmpty());

    // The same content announced elsewhere: the same torrent from a new source.
    const auto otherSource = TorrentDescriptor::load(multiFileTorrent(u"content"_s, {{u"http://new.example/announce"_s}}));
    ASSERT_TRUE(otherSource);
    ASSERT_EQ(otherSource->infoHash(), descriptor->infoHash());

    // The result stays false even when the trackers are taken over further below, so the log
    // message is what tells the outcomes apart.
    EXPECT_FALSE(session->addTorrent(*otherSource, params));
    EXPECT_EQ(logMessagesContaining(u"Detected an attempt to add a duplicate torrent. Existing torrent: content. Result: Merging of trackers is disabled"_s).size(), 1);
    EXPECT_EQ(trackerUrls(torrent), (QStringList {u"http://own.example/announce"_s}));

    session->setMergeTrackersEnabled(true);
    EXPECT_FALSE(session->addTorrent(*otherSource, params));
    EXPECT_EQ(logMessagesContaining(u"Detected an attempt to add a duplicate torrent. Existing torrent: content. Result: Trackers are merged from new source"_s).size(), 1);
    EXPECT_TRUE(TestUtils::waitFor([torrent] { return torrent->trackers().size() == 2; }));
    EXPECT_EQ(trackerUrls(torrent), (QStringList {u"http://new.example/announce"_s, u"http://own.example/announce"_s}));
    EXPECT_EQ(session->torrentsCount(), 1);

    // A private torrent keeps its trackers whatever the setting.
    TorrentFixtures::Spec privateSpec;
    privateSpec.name = u"private"_s;
    privateSpec.files = {{u"p.bin"_s, 5000}};
    privateSpec.isPrivate = true;
    const QByteArray privateData = torrentData(privateSpec);
    Torrent *privateTorrent = addTorrent(privateData, params);
    ASSERT_NE(privateTorrent, nullptr);
    // Merging is still enabled from above, so the private flag alone is what stops it here.
    EXPECT_FALSE(session->addTorrent(*TorrentDescriptor::load(privateData), params));
    EXPECT_EQ(logMessagesContaining(u"Result: Trackers cannot be merged because it is a private torrent"_s).size(), 1);
}

TEST_F(AddTorrentTest, DuplicateGivesItsMetadataToAMagnetTorrent)
{
    const QByteArray data = multiFileTorrent();
    const auto descriptor = TorrentDescriptor::load(data);
    ASSERT_TRUE(descriptor);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    const auto magnet = TorrentDescriptor::parse(u"magnet:?xt=urn:btih:"_s + descriptor->infoHash().v1().toString());
    ASSERT_TRUE(magnet);
    // The link carries only the v1 hash and names no peer or tracker, so the torrent has no
    // metadata until the duplicate supplies it.
    Torrent *torrent = addTorrent(*magnet);
    ASSERT_NE(torrent, nullptr);
    ASSERT_FALSE(torrent->hasMetadata());

    QSignalSpy metadataSpy {session, &Session::torrentMetadataReceived};
    EXPECT_FALSE(session->addTorrent(*descriptor, AddTorrentParams()));
    // Refusing to merge the trackers does not hold back the metadata: the log reports the first,
    // the wait below shows the second.
    EXPECT_EQ(logMessagesContaining(u"Result: Merging of trackers is disabled"_s).size(), 1);
    EXPECT_TRUE(TestUtils::waitFor([torrent] { return torrent->hasMetadata(); }));
    EXPECT_EQ(torrent->filePaths(), descriptor->info()->filePaths());
}

namespace
{
    struct OptionsCase
    {
        // Becomes part of the test's name, so it must be unique among the cases and keep to the
        // characters GoogleTest allows there, such as letters and digits.
        const char *name;
        bool singleFile;
        // Called with addStopped already set to true, so a case that wants a running torrent has
        // to clear it.
        std::function<void (AddTorrentParams &, const QString &sandbox)> setUp;
        // Gets the sandbox path because the expected absolute paths are known only at run time.
        std::function<void (const TorrentImpl *, const QString &sandbox)> check;
    };

    class AddOptionsTest : public AddTorrentTest, public testing::WithParamInterface<OptionsCase>
    {
    };

    // Asks the engine itself instead of the session's view of the torrent, because the queue acts
    // on these flags.
    lt::torrent_flags_t engineFlags(const TorrentImpl *torrent)
    {
        return torrent->nativeHandle().flags();
    }
}

TEST_P(AddOptionsTest, ResolvedIntoTheTorrent)
{
    const OptionsCase &c = GetParam();
    const QString sandbox = m_content.path();
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    TorrentFixtures::Spec spec;
    if (c.singleFile)
    {
        spec.name = u"a.mkv"_s;
        // An empty relative path makes a torrent of one bare file called a.mkv, without a root
        // folder.
        spec.files = {{QString(), 30000}};
    }
    else
    {
        spec.files = {{u"a.bin"_s, 20000}, {u"sub/b.bin"_s, 30000}, {u"c.bin"_s, 10000}};
    }

    // Automatic management thus applies when a case gives no paths; a case that gives a save path
    // must still end up without it.
    session->setAutoTMMDisabledByDefault(false);
    AddTorrentParams params;
    params.addStopped = true;
    c.setUp(params, sandbox);
    // The fixture's addTorrent() would force a stop, and the cases about the queue could not see a
    // running torrent.
    TorrentImpl *torrent = addAsGiven(session, torrentData(spec), params);
    ASSERT_NE(torrent, nullptr);
    c.check(torrent, sandbox);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddOptionsTest, testing::Values(
    OptionsCase {"SubfolderLayoutOnASingleFile", true
        , [](AddTorrentParams &p, const QString &) { p.contentLayout = TorrentContentLayout::Subfolder; }
        , [](const TorrentImpl *t, const QString &) {
            // The new folder is the file name without its extension, a.mkv giving a, and the
            // torrent takes that name too.
            EXPECT_EQ(t->filePaths(), (PathList {Path(u"a/a.mkv"_s)}));
            EXPECT_EQ(t->name(), u"a"_s);
        }},
    OptionsCase {"NoSubfolderLayoutDropsTheRoot", false
        , [](AddTorrentParams &p, const QString &) { p.contentLayout = TorrentContentLayout::NoSubfolder; }
        , [](const TorrentImpl *t, const QString &) {
            EXPECT_EQ(t->filePaths(), (PathList {Path(u"a.bin"_s), Path(u"sub/b.bin"_s), Path(u"c.bin"_s)}));
        }},
    OptionsCase {"FewerPrioritiesLeaveTheRestNormal", false
        , [](AddTorrentParams &p, const QString &) { p.filePriorities = {DownloadPriority::Ignored, DownloadPriority::High}; }
        , [](const TorrentImpl *t, const QString &) {
            // Two priorities are given for three files: a.bin is ignored, sub/b.bin is high, and
            // c.bin, left without a value, falls back to Normal.
            EXPECT_EQ(t->filePriorities(), (QList<DownloadPriority> {DownloadPriority::Ignored, DownloadPriority::High, DownloadPriority::Normal}));
        }},
    OptionsCase {"NoPathsMeansAutomaticManagement", false
        , [](AddTorrentParams &, const QString &) {}
        , [](const TorrentImpl *t, const QString &sandbox) {
            EXPECT_TRUE(t->isAutoTMMEnabled());
            EXPECT_EQ(t->savePath(), Path(sandbox + u"/downloads"_s));
        }},
    OptionsCase {"RelativeSavePathGoesBelowTheDefault", false
        , [](AddTorrentParams &p, const QString &) { p.savePath = Path(u"rel"_s); }
        , [](const TorrentImpl *t, const QString &sandbox) {
            EXPECT_FALSE(t->isAutoTMMEnabled());
            // The relative path is resolved against DefaultSavePath, so rel becomes downloads/rel
            // in the sandbox.
            EXPECT_EQ(t->savePath(), Path(sandbox + u"/downloads/rel"_s));
            EXPECT_TRUE(t->downloadPath().isEmpty());
        }},
    OptionsCase {"GivenDownloadPathIsUsedWithoutTheTempSetting", false
        , [](AddTorrentParams &p, const QString &sandbox) {
            p.savePath = Path(sandbox + u"/abs"_s);
            p.downloadPath = Path(u"part"_s);
        }
        , [](const TorrentImpl *t, const QString &sandbox) {
            EXPECT_EQ(t->savePath(), Path(sandbox + u"/abs"_s));
            // The relative download path is resolved against the default download folder, which is
            // temp below the default save path: part becomes downloads/temp/part.
            EXPECT_EQ(t->downloadPath(), Path(sandbox + u"/downloads/temp/part"_s));
        }},
    OptionsCase {"DownloadPathRefusedExplicitly", false
        , [](AddTorrentParams &p, const QString &sandbox) {
            p.savePath = Path(sandbox + u"/abs"_s);
            p.downloadPath = Path(sandbox + u"/part"_s);
            // The explicit false wins over the path given on the line before.
            p.useDownloadPath = false;
        }
        , [](const TorrentImpl *t, const QString &) { EXPECT_TRUE(t->downloadPath().isEmpty()); }},
    OptionsCase {"NormalAddIsLeftToTheQueue", false
        , [](AddTorrentParams &p, const QString &) { p.addStopped = false; }
        , [](const TorrentImpl *t, const QString &) {
            // Only auto_managed is checked: libtorrent's queue may pause or resume such a torrent
            // by itself, so its paused flag can change at any time.
            EXPECT_TRUE(engineFlags(t) & lt::torrent_flags::auto_managed);
        }},
    OptionsCase {"ForcedAddRunsOutsideTheQueue", false
        , [](AddTorrentParams &p, const QString &) { p.addStopped = false; p.addForced = true; }
        , [](const TorrentImpl *t, const QString &) {
            EXPECT_TRUE(t->isForced());
            // Without auto_managed the queue leaves the torrent alone, and without paused it runs
            // at once.
            EXPECT_FALSE(engineFlags(t) & lt::torrent_flags::auto_managed);
            EXPECT_FALSE(engineFlags(t) & lt::torrent_flags::paused);
        }},
    OptionsCase {"ForcedButStoppedStaysPaused", false
        , [](AddTorrentParams &p, const QString &) { p.addForced = true; }
        , [](const TorrentImpl *t, const QString &) {
            // addStopped is still true from the test body and wins over addForced. auto_managed
            // must be off as well, or the queue could start the torrent.
            EXPECT_TRUE(t->isStopped());
            EXPECT_FALSE(engineFlags(t) & lt::torrent_flags::auto_managed);
            EXPECT_TRUE(engineFlags(t) & lt::torrent_flags::paused);
        }},
    OptionsCase {"MetadataReceivedConditionBecomesAStop", false
        , [](AddTorrentParams &p, const QString &) {
            p.addStopped = false;
            p.stopCondition = Torrent::StopCondition::MetadataReceived;
        }
        , [](const TorrentImpl *t, const QString &) {
            // A torrent file brings its metadata along, so the condition is met at the time of
            // adding: it turns into a stop and is cleared.
            EXPECT_TRUE(t->isStopped());
            EXPECT_EQ(t->stopCondition(), Torrent::StopCondition::None);
        }}
), [](const testing::TestParamInfo<OptionsCase> &info) { return std::string(info.param.name); });

TEST_F(AddTorrentTest, FailedAddIsReportedAndLeavesNoTrace)
{
    const QByteArray data = multiFileTorrent();
    const auto descriptor = TorrentDescriptor::load(data);
    ASSERT_TRUE(descriptor);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    // The engine already holds the torrent behind the session's back, so it
    // refuses the session's request.
    lt::add_torrent_params native;
    native.ti = TorrentFixtures::nativeInfo(data);
    native.save_path = path(u"elsewhere"_s).toStdString();
    QSignalSpy alertsSpy {session, &SessionImpl::addTorrentAlertsReceived};
    // The handle is kept for the removal at the end; until then this info hash is taken inside the
    // engine.
    const lt::torrent_handle foreign = session->nativeSession()->add_torrent(native);
    // Waits for the engine's answer to this direct addition, so that it cannot be mixed up with
    // the answer to the session's request below.
    ASSERT_TRUE(TestUtils::waitFor([&alertsSpy] { return !alertsSpy.isEmpty(); }));

    QSignalSpy loadFailedSpy {session, &Session::loadTorrentFailed};
    QSignalSpy addFailedSpy {session, &Session::addTorrentFailed};
    AddTorrentParams params;
    params.skipChecking = true;
    params.addStopped = true;
    // Accepted, as the session itself knows no such torrent; the engine's refusal comes later,
    // through the signals.
    ASSERT_TRUE(session->addTorrent(*descriptor, params));
    ASSERT_TRUE(TestUtils::waitFor([&addFailedSpy] { return !addFailedSpy.isEmpty(); }));
    ASSERT_EQ(loadFailedSpy.count(), 1);
    EXPECT_EQ(addFailedSpy.first().at(0).value<InfoHash>(), descriptor->infoHash());
    // Both signals must carry the same reason, one as its second argument and the other as its
    // first.
    EXPECT_EQ(addFailedSpy.first().at(1).toString(), loadFailedSpy.first().at(0).toString());
    EXPECT_EQ(logMessagesContaining(u"Failed to load torrent. Reason: \""_s).size(), 1);
    EXPECT_FALSE(session->isKnownTorrent(descriptor->infoHash()));
    EXPECT_EQ(session->torrentsCount(), 0);

    // Once the engine lets go, the same torrent is accepted.
    session->nativeSession()->remove_torrent(foreign);
    // remove_torrent() works asynchronously, and adding before it is done would meet the old entry
    // again.
    ASSERT_TRUE(TestUtils::waitFor([session] { return session->nativeSession()->get_torrents().empty(); }));
    EXPECT_NE(addTorrent(*descriptor, params), nullptr);
}

namespace
{
    // The data lies in place already: the engine's check, started at once,
    // finds all of it without any peer.
    bool completesWithoutPeers(SessionImpl *session, const QByteArray &data, const QString &savePath)
    {
        AddTorrentParams params;
        params.savePath = Path(savePath);
        params.addStopped = false;
        // Forced, so the check does not have to wait for a place in the queue.
        params.addForced = true;
        const auto descriptor = TorrentDescriptor::load(data);
        QSignalSpy addedSpy {session, &Session::torrentAdded};
        if (!descriptor || !session->addTorrent(*descriptor, params)
            || !TestUtils::waitFor([&addedSpy] { return !addedSpy.isEmpty(); }))
        {
            return false;
        }
        const Torrent *torrent = addedSpy.first().first().value<Torrent *>();
        // With no peer to download from, 1.0 is reached only if the engine was pointed to the
        // folder and the names under which the data lies.
        return TestUtils::waitFor([torrent] { return torrent->progress() == 1.0; });
    }
}

TEST_F(AddTorrentTest, PresentFilesAreFoundBeforeTheEngineChecks)
{
    // Complete data in the download path, nothing in the save path.
    storeSetting(sessionKey(u"TempPathEnabled"_s), true);
    // torrentData() writes the files to this same folder, so the download path holds all 60000
    // bytes, while the save path used below holds none.
    storeSetting(sessionKey(u"TempPath"_s), path(u"content"_s));
    const QByteArray data = multiFileTorrent();
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(completesWithoutPeers(session, data, path(u"done"_s)));
}

TEST_F(AddTorrentTest, PartFilesWithTheSuffixAreFound)
{
    storeSetting(sessionKey(u"AddExtensionToIncompleteFiles"_s), true);
    const QByteArray data = multiFileTorrent();
    for (const QString &name : {u"a.bin"_s, u"sub/b.bin"_s, u"c.bin"_s})
    {
        // The first content is the folder passed to create(), the second is the torrent's own root
        // folder.
        const QString filePath = path(u"content/content/"_s + name);
        // Renamed after the torrent was made from the files, so the data still matches its hashes
        // but can be found only under the suffixed names.
        ASSERT_TRUE(QFile::rename(filePath, filePath + u".!zD"_s));
    }
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(completesWithoutPeers(session, data, path(u"content"_s)));
}

TEST_F(AddTorrentTest, FileSearchTakesTheSuffixSettingOfTheMomentOfAdding)
{
    storeSetting(sessionKey(u"AddExtensionToIncompleteFiles"_s), true);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    // A long search of another torrent keeps the searching thread busy, so
    // the added torrent's search runs well after the setting changed below.
    const auto other = TorrentDescriptor::load(multiFileTorrent(u"other"_s));
    ASSERT_TRUE(other && other->info());
    session->findIncompleteFiles(*other->info(), Path(path(u"nowhere"_s)), Path(path(u"nowhere either"_s))
            , PathList(100000, Path(u"missing.bin"_s)));

    const auto descriptor = TorrentDescriptor::load(multiFileTorrent());
    ASSERT_TRUE(descriptor);
    AddTorrentParams params;
    // No file lies here, so the suffix on the names can come only from the setting and not from
    // files that were found.
    params.savePath = Path(path(u"empty"_s));
    params.useAutoTMM = false;
    params.addStopped = true;
    QSignalSpy addedSpy {session, &Session::torrentAdded};
    ASSERT_TRUE(session->addTorrent(*descriptor, params));
    // Comes after the torrent was accepted and while its search still waits: the value at the
    // moment of acceptance has to count.
    session->setAddExtensionToIncompleteFilesEnabled(false);
    ASSERT_TRUE(TestUtils::waitFor([&addedSpy] { return !addedSpy.isEmpty(); }));

    const auto *torrent = addedSpy.first().first().value<Torrent *>();
    // Asserted so that the loop below cannot pass by having nothing to look at.
    ASSERT_EQ(torrent->filesCount(), 3);
    for (int i = 0; i < torrent->filesCount(); ++i)
        EXPECT_TRUE(torrent->actualFilePath(i).data().endsWith(u".!zD"_s)) << torrent->actualFilePath(i).data().toStdString();
}

TEST_F(AddTorrentTest, NewTorrentsAreExportedUnderAFreeName)
{
    const QString exportDir = path(u"export/new"_s);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    session->setTorrentExportDirectory(Path(exportDir));

    AddTorrentParams params;
    // Both / and : become spaces in the file name, giving a b c.torrent; a slash left in place
    // would point into a subfolder.
    params.name = u"a/b:c"_s;
    ASSERT_NE(addTorrent(multiFileTorrent(u"one"_s), params), nullptr);
    EXPECT_TRUE(QFile::exists(exportDir + u"/a b c.torrent"_s));

    // The name goes in as it is, placeholders and all.
    m_content.writeFile(u"export/new/50%1.torrent"_s, "taken");
    // A taken name gets a number appended: 50%1.torrent exists, so 50%1 1.torrent is next. If the
    // name served as a pattern for QString::arg(), its own %1 would be replaced by the number.
    params.name = u"50%1"_s;
    const QByteArray data = multiFileTorrent(u"two"_s);
    Torrent *torrent = addTorrent(data, params);
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(TestUtils::readAll(exportDir + u"/50%1.torrent"_s), "taken");
    const auto exported = TorrentDescriptor::load(TestUtils::readAll(exportDir + u"/50%1 1.torrent"_s));
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->infoHash(), torrent->infoHash());

    // Restored torrents are not exported again.
    const Path backup = specialFolderLocation(SpecialFolder::Data) / Path(u"BT_backup/%1.torrent"_s.arg(torrent->id().toString()));
    // The restart reads the torrents back from BT_backup, so this record must be on disk before
    // the session ends.
    ASSERT_TRUE(TestUtils::waitFor([&backup] { return backup.exists(); }));
    session = restartSession();
    ASSERT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));
    EXPECT_EQ(session->torrentsCount(), 2);
    // The first export, the file with the text taken and the renamed second export make 3;
    // exporting again under a free name would raise the number.
    EXPECT_EQ(QDir(exportDir).entryList(QDir::Files).size(), 3);
}

namespace
{
    // Gives both files of a record another ID, as a copy or by renaming. QFile overwrites nothing,
    // so neither target may exist yet. The return type has to be void for ASSERT_TRUE to compile.
    void copyRecord(const Path &folder, const TorrentID &from, const TorrentID &to, const bool keepSource)
    {
        for (const QString &extension : {u".fastresume"_s, u".torrent"_s})
        {
            const QString source = (folder / Path(from.toString() + extension)).data();
            const QString target = (folder / Path(to.toString() + extension)).data();
            ASSERT_TRUE(keepSource ? QFile::copy(source, target) : QFile::rename(source, target)) << source.toStdString();
        }
    }
}

TEST_F(AddTorrentTest, HybridSavedUnderItsOlderIDIsRestoredOnceUnderItsNewID)
{
    TorrentFixtures::Spec spec;
    spec.format = TorrentFixtures::Format::Hybrid;
    spec.files = {{u"a.bin"_s, 40000}, {u"b.bin"_s, 20000}};
    const QByteArray data = torrentData(spec);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);
    AddTorrentParams params;
    params.skipChecking = true;
    params.savePath = Path(path(u"content"_s));
    Torrent *torrent = addTorrent(data, params);
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();
    // The hybrid torrent's ID differs from the one made from its v1 hash, so one torrent has two
    // possible record names.
    const TorrentID v1ID = TorrentID::fromSHA1Hash(torrent->infoHash().v1());
    ASSERT_NE(id, v1ID);
    // Known by the ID of its v1 hash as well.
    EXPECT_EQ(session->findTorrent(InfoHash(lt::info_hash_t(static_cast<lt::sha1_hash>(torrent->infoHash().v1())))), torrent);

    const Path backup = specialFolderLocation(SpecialFolder::Data) / Path(u"BT_backup"_s);
    const auto recordExists = [&backup](const TorrentID &recordID)
    {
        return (backup / Path(recordID.toString() + u".fastresume")).exists();
    };
    // Both files are waited for, as copyRecord() fails if either is missing.
    ASSERT_TRUE(TestUtils::waitFor([&] { return recordExists(id) && (backup / Path(id.toString() + u".torrent")).exists(); }));

    // Saved under both IDs, then only under the older one: either way one
    // torrent under the new ID, saved there, and the older record goes.
    for (const bool keepNewRecord : {true, false})
    {
        SCOPED_TRACE(keepNewRecord ? "both records" : "older record only");
        // The session is gone before the files are touched, so it cannot write to them meanwhile.
        // The first pass must leave the record of id in place, since the second one renames it.
        Session::freeInstance();
        copyRecord(backup, id, v1ID, keepNewRecord);
        // Watching starts after the copying, so the recorded changes are those that follow the
        // restart.
        TestUtils::FolderEvents events {{backup.data()}};
        session = restartSession();
        ASSERT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));
        EXPECT_EQ(session->torrentsCount(), 1);
        EXPECT_NE(session->getTorrent(id), nullptr);
        EXPECT_TRUE(TestUtils::waitFor([&] { return recordExists(id) && !recordExists(v1ID); }));

        // The new record is on disk before the older one goes.
        const qsizetype removed = events.indexOf(TestUtils::FolderEvents::Kind::Disappeared
                , (backup / Path(v1ID.toString() + u".fastresume")).data());
        EXPECT_GE(removed, 0);
        // With both records kept, the new one is there from the start, so its appearance can be
        // placed in order only in the second pass.
        if (!keepNewRecord)
        {
            const qsizetype stored = events.indexOf(TestUtils::FolderEvents::Kind::Appeared
                    , (backup / Path(id.toString() + u".fastresume")).data());
            EXPECT_GE(stored, 0);
            // In this order, an interruption between the two steps still leaves a record to
            // restore from.
            EXPECT_LT(stored, removed);
        }
    }
}

TEST_F(AddTorrentTest, HybridIsRefusedWhileItsVersion1MagnetLoads)
{
    TorrentFixtures::Spec spec;
    spec.format = TorrentFixtures::Format::Hybrid;
    spec.files = {{u"a.bin"_s, 40000}};
    const auto hybrid = TorrentDescriptor::load(torrentData(spec));
    ASSERT_TRUE(hybrid);
    // The magnet knows only the v1 hash, while the hybrid has a v1 and a v2 hash, so the match has
    // to be found through the v1 hash.
    const auto magnet = TorrentDescriptor::parse(u"magnet:?xt=urn:btih:"_s + hybrid->infoHash().v1().toString());
    ASSERT_TRUE(magnet);
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    AddTorrentParams params;
    params.addStopped = true;
    ASSERT_TRUE(session->addTorrent(*magnet, params));
    // Follows directly on the first call, with no wait between them, so the magnet is still
    // loading.
    EXPECT_FALSE(session->addTorrent(*hybrid, params));
    EXPECT_TRUE(logMessagesContaining(u"Detected an attempt to add a duplicate torrent."_s).isEmpty());
    EXPECT_TRUE(TestUtils::waitFor([session] { return session->torrentsCount() == 1; }));
}

TEST_F(AddTorrentTest, ABurstOfAdditionsReachesTheEngineInTurnsAndWhole)
{
    SessionImpl *session = startRestoredSession();
    ASSERT_NE(session, nullptr);

    // One torrent in the middle is refused by the engine, which holds it
    // already: its answer lets the next ones go all the same.
    const int count = 130;
    const int refused = 60;
    QList<TorrentDescriptor> descriptors;
    QByteArray refusedData;
    for (int i = 0; i < count; ++i)
    {
        // Name and size both depend on i, so the 130 info hashes differ and the session meets no
        // duplicate among them.
        const QByteArray data = torrentData({.name = u"burst%1.bin"_s.arg(i), .files = {{{}, 1000 + i}}});
        const auto descriptor = TorrentDescriptor::load(data);
        ASSERT_TRUE(descriptor);
        descriptors.append(*descriptor);
        // The raw data of number 60 is kept because the engine's own copy of the torrent is built
        // from it.
        if (i == refused)
            refusedData = data;
    }
    lt::add_torrent_params foreign;
    foreign.ti = TorrentFixtures::nativeInfo(refusedData);
    foreign.save_path = path(u"elsewhere"_s).toStdString();
    QSignalSpy alertsSpy {session, &SessionImpl::addTorrentAlertsReceived};
    session->nativeSession()->add_torrent(foreign);
    ASSERT_TRUE(TestUtils::waitFor([&alertsSpy] { return !alertsSpy.isEmpty(); }));

    QSignalSpy addedSpy {session, &Session::torrentAdded};
    QSignalSpy addFailedSpy {session, &Session::addTorrentFailed};
    AddTorrentParams params;
    params.skipChecking = true;
    params.addStopped = true;
    // Nothing is waited for inside the loop, so the requests pile up before their answers are
    // handled.
    for (const TorrentDescriptor &descriptor : descriptors)
        ASSERT_TRUE(session->addTorrent(descriptor, params));

    // The engine was handed only a few of them so far; the others wait as
    // loading torrents, known to the session.
    EXPECT_LE(session->nativeSession()->get_torrents().size(), 51U);
    // The 51 above include the torrent the engine held before, which leaves at most 50 handed over
    // by the session. The remaining ones must be known all the same, or they could be added twice.
    EXPECT_TRUE(std::all_of(descriptors.cbegin(), descriptors.cend()
            , [session](const TorrentDescriptor &descriptor) { return session->isKnownTorrent(descriptor.infoHash()); }));

    // Added and failed are counted together, 129 and 1, because 130 additions would never be
    // reached.
    ASSERT_TRUE(TestUtils::waitFor([&] { return (addedSpy.count() + addFailedSpy.count()) == count; }));
    EXPECT_EQ(addFailedSpy.count(), 1);
    EXPECT_EQ(session->torrentsCount(), count - 1);
    // The 129 torrents of the session and the one added directly make 130.
    EXPECT_EQ(session->nativeSession()->get_torrents().size(), static_cast<std::size_t>(count));
}
