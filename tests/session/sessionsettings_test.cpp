/*
 * Checks how session settings travel between the stored profile, the session's getters and its
 * setters. Tests about loading write raw values with storeSetting() before startSession(), because
 * the session loads them as it starts; tests about setters start first and then look into the
 * store with storedSetting(). A restart, or freeInstance() followed by a new start, separates one
 * session's life from the next, so a value that survives it came from the store. Further tests
 * cover what setters do besides storing: log messages and the queue file on disk.
 */
#include <functional>
#include <limits>
#include <utility>

#include <QFile>
#include <QSignalSpy>

#include "core/path.h"
#include "settings/profile.h"
#include "sessionfixture.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    using SessionSettingsTest = SessionFixture;
}

// This test stores nothing beforehand, so the getters have to fall back to built-in defaults.
// Other tests here lean on these values: the refresh interval of 1500 and the ratio of -1 decide
// whether a later setter call counts as a change.
TEST_F(SessionSettingsTest, FreshProfileGivesDefaults)
{
    const SessionImpl *session = startSession();

    EXPECT_EQ(session->defaultSavePath(), specialFolderLocation(SpecialFolder::Downloads));
    EXPECT_EQ(session->tempPath(), specialFolderLocation(SpecialFolder::Downloads) / Path(u"temp"_s));
    EXPECT_TRUE(session->isAutoTMMDisabledByDefault());
    EXPECT_EQ(session->torrentStopCondition(), Torrent::StopCondition::None);
    EXPECT_EQ(session->torrentContentLayout(), TorrentContentLayout::Original);
    EXPECT_EQ(session->shareLimitAction(), ShareLimitAction::Stop);
    EXPECT_EQ(session->torrentContentRemoveOption(), TorrentContentRemoveOption::Delete);
    EXPECT_EQ(session->globalDownloadSpeedLimit(), 0);
    // Speed limits are read in bytes per second, so a default of 10 KiB/s comes back as 10240.
    EXPECT_EQ(session->alternativeGlobalDownloadSpeedLimit(), 10 * 1024);
    EXPECT_EQ(session->maxActiveDownloads(), 3);
    EXPECT_EQ(session->maxActiveTorrents(), 5);
    EXPECT_EQ(session->globalMaxRatio(), -1);
    EXPECT_TRUE(session->announceToAllTiers());
    EXPECT_EQ(session->maxConcurrentHTTPAnnounces(), 50);
    EXPECT_EQ(session->refreshInterval(), 1500);
    EXPECT_EQ(session->saveResumeDataInterval(), 60);
    EXPECT_EQ(session->shutdownTimeout(), -1);
    EXPECT_EQ(session->resumeDataStorageType(), ResumeDataStorageType::Legacy);
    EXPECT_EQ(session->maxConnections(), 500);
    EXPECT_EQ(session->maxUploadsPerTorrent(), 4);
    EXPECT_EQ(session->btProtocol(), BTProtocol::Both);
    EXPECT_TRUE(session->isUTPRateLimited());
    EXPECT_TRUE(session->isPeXEnabled());
    EXPECT_EQ(session->seedChokingAlgorithm(), SeedChokingAlgorithm::FastestUpload);
    EXPECT_EQ(session->i2pAddress(), u"127.0.0.1"_s);
    EXPECT_EQ(session->i2pPort(), 7656);
    EXPECT_EQ(session->asyncIOThreadsCount(), 10);
    EXPECT_EQ(session->checkingMemUsageSize(), 32);
    EXPECT_EQ(session->diskCacheSize(), -1);
    EXPECT_EQ(session->diskQueueSize(), 1048576);
    EXPECT_EQ(session->diskIOReadMode(), DiskIOReadMode::EnableOSCache);
    EXPECT_EQ(session->diskIOWriteMode(), DiskIOWriteMode::EnableOSCache);
    EXPECT_EQ(session->peerToS(), 4);
    EXPECT_EQ(session->socketBacklogSize(), 30);
    // Fixes the separator and the number of entries but not the node names, which may change
    // without touching this test.
    EXPECT_EQ(session->dhtBootstrapNodes().split(u", "_s).size(), 3);
    EXPECT_FALSE(session->isStartPaused());
}

// Puts a raw value in the store, starts a session on it and compares what the getter makes of it.
// Correction belongs to reading: an out-of-range number, an unknown name or a number held as text
// becomes usable while the store keeps the original.
TEST_F(SessionSettingsTest, StoredValuesAreNormalisedWhenLoaded)
{
    struct Case
    {
        QString key;
        QVariant stored;
        // Returns a QVariant so that getters of different types fit in one table. Enumerations are
        // wrapped with QVariant::fromValue() on both sides, which makes them compare as the same
        // type.
        std::function<QVariant (const SessionImpl *)> getter;
        QVariant expected;
    };
    // Limits do not share one rule: 0 connections becomes -1, while 0 active uploads stays 0. A
    // speed is stored in KiB/s and read in bytes per second, so the text 7 gives 7 * 1024 = 7168.
    // Enumeration names are case sensitive: TCP is recognised, but tcp falls back to Both. Banned
    // addresses come back sorted as text, which puts one ending in 10 before one ending in 2.
    const QList<Case> cases {
        {sessionKey(u"MaxConnections"_s), 0, [](auto *s) { return s->maxConnections(); }, -1},
        {sessionKey(u"MaxUploads"_s), -7, [](auto *s) { return s->maxUploads(); }, -1},
        {sessionKey(u"MaxActiveDownloads"_s), -5, [](auto *s) { return s->maxActiveDownloads(); }, -1},
        {sessionKey(u"MaxActiveUploads"_s), 0, [](auto *s) { return s->maxActiveUploads(); }, 0},
        {sessionKey(u"GlobalMaxRatio"_s), -3.5, [](auto *s) { return s->globalMaxRatio(); }, -1.0},
        {sessionKey(u"GlobalDLSpeedLimit"_s), -4, [](auto *s) { return s->globalDownloadSpeedLimit(); }, 0},
        {sessionKey(u"GlobalUPSpeedLimit"_s), u"7"_s, [](auto *s) { return s->globalUploadSpeedLimit(); }, 7 * 1024},
        {sessionKey(u"ShareLimitAction"_s), u"Default"_s, [](auto *s) { return QVariant::fromValue(s->shareLimitAction()); }, QVariant::fromValue(ShareLimitAction::Stop)},
        {sessionKey(u"ShareLimitAction"_s), u"EnableSuperSeeding"_s, [](auto *s) { return QVariant::fromValue(s->shareLimitAction()); }, QVariant::fromValue(ShareLimitAction::EnableSuperSeeding)},
        {sessionKey(u"BTProtocol"_s), u"tcp"_s, [](auto *s) { return QVariant::fromValue(s->btProtocol()); }, QVariant::fromValue(BTProtocol::Both)},
        {sessionKey(u"BTProtocol"_s), u"TCP"_s, [](auto *s) { return QVariant::fromValue(s->btProtocol()); }, QVariant::fromValue(BTProtocol::TCP)},
        {sessionKey(u"TorrentStopCondition"_s), u"FilesChecked"_s, [](auto *s) { return QVariant::fromValue(s->torrentStopCondition()); }, QVariant::fromValue(Torrent::StopCondition::FilesChecked)},
        {sessionKey(u"DiskIOType"_s), u""_s, [](auto *s) { return QVariant::fromValue(s->diskIOType()); }, QVariant::fromValue(DiskIOType::Default)},
        {sessionKey(u"AsyncIOThreadsCount"_s), 0, [](auto *s) { return s->asyncIOThreadsCount(); }, 1},
        {sessionKey(u"HashingThreadsCount"_s), 5000, [](auto *s) { return s->hashingThreadsCount(); }, 1024},
        {sessionKey(u"CheckingMemUsageSize"_s), 0, [](auto *s) { return s->checkingMemUsageSize(); }, 1},
        {sessionKey(u"DiskCacheSize"_s), 40000000, [](auto *s) { return s->diskCacheSize(); }, 33554431},
        {sessionKey(u"DHTBootstrapNodes"_s), u""_s, [](auto *s) { return s->dhtBootstrapNodes().isEmpty(); }, false},
        {u"State/BannedIPs"_s, QStringList {u"10.0.0.2"_s, u"10.0.0.10"_s, u"1.2.3.4"_s}
            , [](auto *s) { return s->bannedIPs(); }, QStringList {u"1.2.3.4"_s, u"10.0.0.10"_s, u"10.0.0.2"_s}},
        {sessionKey(u"TempPath"_s), u"/tmp//x/"_s, [](auto *s) { return s->tempPath().data(); }, u"/tmp/x"_s},
    };

    for (const Case &c : cases)
    {
        // All rows fail at the same source line, so the trace names the key and the stored value.
        SCOPED_TRACE(c.key.toStdString() + " = " + c.stored.toString().toStdString());
        // Has to come before startSession(), since the row checks what loading makes of the value.
        storeSetting(c.key, c.stored);
        const SessionImpl *session = startSession();
        EXPECT_EQ(c.getter(session), c.expected);
        // Ends this session so that the next row gets a new one, which loads that row's value.
        Session::freeInstance();
        // The stored value itself is not rewritten.
        EXPECT_EQ(storedSetting(c.key), c.stored);
        // Some keys appear in two rows and the loop shares one profile, so a leftover value would
        // reach the next session.
        removeSetting(c.key);
    }
}

// Runs setters and looks at what lands in the store rather than at what the getter returns, which
// shows that correction happens before writing.
TEST_F(SessionSettingsTest, SettersNormaliseAndStore)
{
    // One session serves all rows, so their effects add up: a later row on the same key starts
    // from what the earlier one left, and the checks after the loop see the last value.
    SessionImpl *session = startSession();

    struct Case
    {
        const char *name;
        std::function<void (SessionImpl *)> set;
        QString key;
        QVariant expectedStored;
    };
    // Some rows call a setter twice because an unchanged value is not written. The ratio is -1 by
    // default, so it goes to 2.5 first; -0.5 then becomes -1 as a real change and is stored.
    // Speeds are divided by 1024 for the store: 2047 gives 1, and the largest int, 2147483647,
    // gives 2097151. A single byte is raised to 1, since 0 would mean no limit. The resume
    // interval stops at 35791 because 35791 * 60000 = 2147460000 fits in an int and 35792 * 60000
    // does not.
    const QList<Case> cases {
        {"connections 0 means no limit", [](auto *s) { s->setMaxConnections(0); }, sessionKey(u"MaxConnections"_s), -1},
        {"connections per torrent 0", [](auto *s) { s->setMaxConnectionsPerTorrent(0); }, sessionKey(u"MaxConnectionsPerTorrent"_s), -1},
        {"active downloads 0 stays", [](auto *s) { s->setMaxActiveDownloads(0); }, sessionKey(u"MaxActiveDownloads"_s), 0},
        {"active downloads below -1", [](auto *s) { s->setMaxActiveDownloads(-5); }, sessionKey(u"MaxActiveDownloads"_s), -1},
        {"1 byte/s is 1 KiB/s", [](auto *s) { s->setGlobalDownloadSpeedLimit(1); }, sessionKey(u"GlobalDLSpeedLimit"_s), 1},
        {"rounded down to KiB/s", [](auto *s) { s->setGlobalDownloadSpeedLimit(2047); }, sessionKey(u"GlobalDLSpeedLimit"_s), 1},
        {"negative speed is no limit", [](auto *s) { s->setGlobalUploadSpeedLimit(5000); s->setGlobalUploadSpeedLimit(-1); }, sessionKey(u"GlobalUPSpeedLimit"_s), 0},
        {"checking memory at least 1", [](auto *s) { s->setCheckingMemUsageSize(-3); }, sessionKey(u"CheckingMemUsageSize"_s), 1},
        {"disk cache capped", [](auto *s) { s->setDiskCacheSize(50000000); }, sessionKey(u"DiskCacheSize"_s), 33554431},
        {"tracker list URL trimmed", [](auto *s) { s->setAdditionalTrackersURL(u"  http://127.0.0.1/list \n"_s); }
            , sessionKey(u"AdditionalTrackersURL"_s), u"http://127.0.0.1/list"_s},
        {"ratio below zero", [](auto *s) { s->setGlobalMaxRatio(2.5); s->setGlobalMaxRatio(-0.5); }, sessionKey(u"GlobalMaxRatio"_s), -1.0},
        {"enumeration by key name", [](auto *s) { s->setDiskIOWriteMode(DiskIOWriteMode::WriteThrough); }, sessionKey(u"DiskIOWriteMode"_s), u"WriteThrough"_s},
        {"enumeration saturated into its values", [](auto *s) { s->setSeedChokingAlgorithm(static_cast<SeedChokingAlgorithm>(9)); }
            , sessionKey(u"SeedChokingAlgorithm"_s), u"AntiLeech"_s},
        {"file pool at least 1", [](auto *s) { s->setFilePoolSize(-1); }, sessionKey(u"FilePoolSize"_s), 1},
        {"refresh interval at least 100 ms", [](auto *s) { s->setRefreshInterval(0); }, sessionKey(u"RefreshInterval"_s), 100},
        {"resume data interval within the timer", [](auto *s) { s->setSaveResumeDataInterval(std::numeric_limits<int>::max()); }
            , sessionKey(u"SaveResumeDataInterval"_s), 35791},
        {"percent at most 100", [](auto *s) { s->setPeerTurnover(250); }, sessionKey(u"PeerTurnover"_s), 100},
        {"disk queue within the engine's int", [](auto *s) { s->setDiskQueueSize(qint64(1) << 40); }
            , sessionKey(u"DiskQueueSize"_s), qint64 {std::numeric_limits<int>::max()}},
        {"speed within the engine's int", [](auto *s) { s->setAlternativeGlobalDownloadSpeedLimit(std::numeric_limits<int>::max()); }
            , sessionKey(u"AlternativeGlobalDLSpeedLimit"_s), 2097151},
        {"port out of range ignored", [](auto *s) { s->setI2PPort(7000); s->setI2PPort(70000); s->setI2PPort(0); s->setI2PPort(-1); }
            , sessionKey(u"I2P/Port"_s), 7000},
        {"listening port 0 is random, -1 is ignored", [](auto *s) { s->setPort(0); s->setPort(-1); s->setPort(65536); }
            , sessionKey(u"Port"_s), 0},
        {"path as text", [](auto *s) { s->setTorrentExportDirectory(Path(u"/srv//export/"_s)); }, sessionKey(u"TorrentExportDirectory"_s), u"/srv/export"_s},
    };

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        c.set(session);
        EXPECT_EQ(storedSetting(c.key), c.expectedStored);
    }

    // The last download row passed 2047 and stored 1, which reads back as 1 * 1024. The lost 1023
    // bytes are gone in the running session too, not just after a restart.
    EXPECT_EQ(session->globalDownloadSpeedLimit(), 1024);
    EXPECT_EQ(session->globalUploadSpeedLimit(), 0);
    EXPECT_EQ(session->seedChokingAlgorithm(), SeedChokingAlgorithm::AntiLeech);
    // A new session has to turn the stored names AntiLeech and WriteThrough back into the same
    // enumeration values.
    session = restartSession();
    EXPECT_EQ(session->seedChokingAlgorithm(), SeedChokingAlgorithm::AntiLeech);
    EXPECT_EQ(session->diskIOWriteMode(), DiskIOWriteMode::WriteThrough);
}

// A number outside the enumeration is moved to the nearest end: 3 becomes UTP and -1 becomes Both.
TEST_F(SessionSettingsTest, ProtocolOutsideItsRangeIsSaturated)
{
    SessionImpl *session = startSession();
    session->setBTProtocol(BTProtocol::TCP);
    // The order makes each call a change, from TCP to UTP to Both. This matters because a setter
    // given the current value writes nothing, and the store is checked after each call.
    for (const auto &[value, expected] : {std::pair {3, BTProtocol::UTP}, std::pair {-1, BTProtocol::Both}})
    {
        session->setBTProtocol(static_cast<BTProtocol>(value));
        EXPECT_EQ(session->btProtocol(), expected) << value;
        EXPECT_EQ(storedSetting(sessionKey(u"BTProtocol"_s)), (expected == BTProtocol::UTP) ? u"UTP"_s : u"Both"_s);
    }
}

// A setter compares the new value with the one in effect, which here is the default, and must
// leave the store alone when they are equal. Defaults that were never changed thus stay out of the
// profile.
TEST_F(SessionSettingsTest, UnchangedValueIsNotStored)
{
    SessionImpl *session = startSession();
    // A value the store does not hold yet: an unchanged setter must not write it.
    session->setMaxUploads(20);
    session->setRefreshInterval(1500);
    // hasKey() can tell an absent key from one that holds the default, which comparing values
    // could not.
    EXPECT_FALSE(SettingsStorage::instance()->hasKey(sessionKey(u"MaxUploads"_s)));
    EXPECT_FALSE(SettingsStorage::instance()->hasKey(sessionKey(u"RefreshInterval"_s)));

    session->setDHTBootstrapNodes(u""_s);
    EXPECT_EQ(storedSetting(sessionKey(u"DHTBootstrapNodes"_s)), u""_s);
    EXPECT_FALSE(session->dhtBootstrapNodes().isEmpty());
}

// A session that finds no stored ports picks two itself and stores them, so that later starts use
// the same ones.
TEST_F(SessionSettingsTest, FreshProfileGetsTwoDistinctRandomPortsThatAreKept)
{
    // Both keys must be absent before the start; a stored port of 0 or above would be kept and
    // nothing would be picked.
    removeSetting(sessionKey(u"Port"_s));
    removeSetting(sessionKey(u"SSL/Port"_s));
    const SessionImpl *session = startSession();

    const int port = session->port();
    const int sslPort = session->sslPort();
    // The lower bound keeps the choice out of the range 0 to 1023, which many systems reserve for
    // privileged processes.
    EXPECT_GE(port, 1024);
    EXPECT_LE(port, 65535);
    EXPECT_GE(sslPort, 1024);
    EXPECT_LE(sslPort, 65535);
    EXPECT_NE(port, sslPort);
    // The picked number must be in the store already while the session runs, without any setter
    // call.
    EXPECT_EQ(storedSetting(sessionKey(u"Port"_s)).toInt(), port);
    EXPECT_EQ(storedSetting(sessionKey(u"SSL/Port"_s)).toInt(), sslPort);

    // Equal numbers after a restart show that the ports were loaded and not picked again.
    session = restartSession();
    EXPECT_EQ(session->port(), port);
    EXPECT_EQ(session->sslPort(), sslPort);
}

// A negative stored port asks for a replacement, and each of the two ports is judged separately.
// With 6881 and -1 the first is kept and the second is picked; with -1 and 7000 it is the other
// way round.
TEST_F(SessionSettingsTest, OnlyNegativePortsAreReplaced)
{
    struct Case
    {
        QVariant port;
        QVariant sslPort;
    };
    // A taken port is fine here: nothing needs to listen for this check.
    for (const Case &c : {Case {0, 0}, Case {6881, -1}, Case {-1, 7000}})
    {
        SCOPED_TRACE(c.port.toString().toStdString() + "/" + c.sslPort.toString().toStdString());
        storeSetting(sessionKey(u"Port"_s), c.port);
        storeSetting(sessionKey(u"SSL/Port"_s), c.sslPort);
        const SessionImpl *session = startSession();
        // The test is for 0 or above, because 0 is a valid stored value and has to come back as 0,
        // even for both ports at once.
        if (c.port.toInt() >= 0)
            EXPECT_EQ(session->port(), c.port.toInt());
        else
            EXPECT_GE(session->port(), 1024);
        // A picked SSL port has no known value to compare with, so the check is that it does not
        // collide with the other port.
        if (c.sslPort.toInt() >= 0)
            EXPECT_EQ(session->sslPort(), c.sslPort.toInt());
        else
            EXPECT_NE(session->sslPort(), session->port());
        // The ports are loaded at the start, so the next pair needs a new session.
        Session::freeInstance();
    }
}

// Separates two getters: isStartPaused() reports the stored wish for the next start, and
// isPaused() the state of the running session.
TEST_F(SessionSettingsTest, StartPausedIsReadThroughTheStore)
{
    SessionImpl *session = startSession();
    EXPECT_FALSE(session->isPaused());

    // Writes past the session's own setter. The getter sees the new value at once, so it reads the
    // store and keeps no copy from the start.
    storeSetting(sessionKey(u"StartPaused"_s), true);
    EXPECT_TRUE(session->isStartPaused());
    session->setStartPaused(false);
    EXPECT_EQ(storedSetting(sessionKey(u"StartPaused"_s)), false);

    session->setStartPaused(true);
    // The stored wish takes effect here, as the new session starts out paused.
    session = restartSession();
    EXPECT_TRUE(session->isPaused());
}

// Setters of protocol switches report the state they reach. Most checks count messages, so both a
// missing report and a repeated one are noticed.
TEST_F(SessionSettingsTest, ProtocolSwitchesLogTheirNewState)
{
    SessionImpl *session = startSession();
    // Counts over the whole log so far, so the expected numbers are running totals and not the
    // effect of the last call alone.
    const auto countOf = [this](const QString &text) { return logMessagesContaining(text).size(); };

    session->setDHTEnabled(true);
    // The second call changes nothing and must not add a message, which keeps the count at 1.
    session->setDHTEnabled(true);
    EXPECT_EQ(countOf(u"Distributed Hash Table (DHT) support: ON"_s), 1);

    session->setLSDEnabled(false);
    EXPECT_EQ(countOf(u"Local Peer Discovery support: OFF"_s), 1);

    session->setAnonymousModeEnabled(true);
    EXPECT_EQ(countOf(u"Anonymous mode: ON"_s), 1);

    // Taken as a baseline, since the same text may already have been logged before this point. The
    // checks below expect one more after the first switch to off and two more after the second.
    const qsizetype encryptionOffBefore = countOf(u"Encryption support: OFF"_s);
    // A number past the modes is the last one, off.
    session->setEncryption(5);
    EXPECT_EQ(session->encryption(), 2);
    EXPECT_EQ(countOf(u"Encryption support: OFF"_s), encryptionOffBefore + 1);
    // Leaves the off state first; otherwise the following call with 2 would be no change and would
    // log nothing.
    session->setEncryption(1);
    EXPECT_EQ(countOf(u"Encryption support: FORCED"_s), 1);
    session->setEncryption(2);
    EXPECT_EQ(countOf(u"Encryption support: OFF"_s), encryptionOffBefore + 2);

    // Started with PeX on: every request to switch it off warns, switching back does not.
    const QString restartWarning = u"Restart is required to toggle Peer Exchange (PeX) support"_s;
    // Unlike the DHT switch above, the repeated call counts: two requests give two warnings
    // although the second changes nothing.
    session->setPeXEnabled(false);
    session->setPeXEnabled(false);
    EXPECT_EQ(countOf(restartWarning), 2);
    EXPECT_EQ(storedSetting(sessionKey(u"PeXEnabled"_s)), false);
    session->setPeXEnabled(true);
    EXPECT_EQ(countOf(restartWarning), 2);
}

// Switching queueing off must also clear the order saved on disk, or a later session could take up
// positions from an outdated file.
TEST_F(SessionSettingsTest, QueueingSwitchedOffEmptiesTheStoredQueue)
{
    const QString queueFile = (specialFolderLocation(SpecialFolder::Data) / Path(u"BT_backup/queue"_s)).data();
    // Holds the source file for the copy. QFile::copy() refuses to overwrite, so the assertion on
    // it also requires that no queue file exists yet.
    TestUtils::Sandbox scratch;
    SessionImpl *session = startSession();
    // Makes sure queueing is on, so that switching it off below is a real change.
    session->setQueueingSystemEnabled(true);
    // A stale queue that switching queueing off must replace.
    ASSERT_TRUE(QFile::copy(scratch.writeFile(u"queue"_s, QByteArray(40, 'a') + '\n'), queueFile));

    session->setQueueingSystemEnabled(false);
    EXPECT_EQ(storedSetting(sessionKey(u"QueueingSystemEnabled"_s)), false);
    // The store writes on its own thread; freeing the session waits for it.
    Session::freeInstance();
    QFile file {queueFile};
    // The file has to exist still: the queue is replaced by an empty one, not deleted. Trimming
    // allows for a closing line break.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().trimmed().isEmpty());
}
