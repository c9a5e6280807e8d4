/*
 * Tests the watched folders table from start to restart: where it is loaded from, how it is stored
 * as JSON, and what happens to torrents found in a folder. The fixture starts a watcher over a
 * fake session and records its signals, while helpers read and write the configuration file
 * directly. A test prepares the file or the older setting before it calls startWatcher(), because
 * the table is loaded by the time that returns. Restarts are played by destroying the watcher and
 * starting another over the same profile.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "core/tag.h"
#include "fakesession.h"
#include "intake/torrentfileswatcher.h"
#include "settings/preferences.h"
#include "settings/profile.h"
#include "settings/settingsstorage.h"
#include "support/logmessages.h"
#include "support/networkprofile.h"
#include "support/printers.h"
#include "support/testutils.h"
#include "support/torrentfixtures.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    using Options = TorrentFilesWatcher::WatchedFolderOptions;
    using Folders = QHash<Path, Options>;

    const QString LEGACY_KEY = u"Preferences/Downloads/ScanDirsV2"_s;

    class WatcherTest : public ::testing::Test
    {
    protected:
        static Path confPath()
        {
            return specialFolderLocation(SpecialFolder::Config) / Path(u"watched_folders.json"_s);
        }

        // A missing or unreadable file gives an empty array, the same as an empty file.
        static QByteArray readConf()
        {
            QFile file {confPath().data()};
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }

        static void writeConf(const QByteArray &data)
        {
            // The file may be written before any watcher has run, so its folder might not exist
            // yet.
            QDir().mkpath(confPath().parentPath().data());
            QFile file {confPath().data()};
            // A fatal assertion leaves only this helper; the calling test goes on.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(data);
        }

        // Signals are connected once the watcher is built, so the lists hold changes made by later
        // calls, not anything emitted during construction.
        void startWatcher()
        {
            m_watcher = std::make_unique<TorrentFilesWatcher>(&m_session);
            QObject::connect(m_watcher.get(), &TorrentFilesWatcher::watchedFolderSet, m_watcher.get()
                    , [this](const Path &path, const Options &) { m_setFolders.append(path); });
            QObject::connect(m_watcher.get(), &TorrentFilesWatcher::watchedFolderRemoved, m_watcher.get()
                    , [this](const Path &path) { m_removedFolders.append(path); });
        }

        Path absolute(const QString &relative) const
        {
            return Path(m_files.filePath(relative));
        }

        NetworkProfile m_profile;
        TestUtils::Sandbox m_files;
        // Declared before m_watcher, which holds its address, so it is destroyed after the
        // watcher.
        FakeSession m_session;
        std::unique_ptr<TorrentFilesWatcher> m_watcher;
        QList<Path> m_setFolders;
        QList<Path> m_removedFolders;
    };

    // The options an older entry with a save folder turns into: a fixed path, with automatic
    // management explicitly off instead of left unset.
    Options savingInto(const Path &savePath)
    {
        Options options;
        options.addTorrentParams.savePath = savePath;
        options.addTorrentParams.useAutoTMM = false;
        return options;
    }
}

TEST_F(WatcherTest, FirstStartWritesAnEmptyTable)
{
    startWatcher();
    EXPECT_TRUE(m_watcher->folders().isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(readConf()).object(), QJsonObject());
}

TEST_F(WatcherTest, LegacySettingIsImportedOnce)
{
    const Path a = absolute(u"a"_s);
    const Path b = absolute(u"b"_s);
    const Path c = absolute(u"c"_s);
    const Path d = absolute(u"d"_s);
    // The older format maps a folder to a number or a path: 0 saves into the watched folder
    // itself, 1 uses the default options, and a string names the save folder. So a saves into a, b
    // gets plain options, c saves into d, and the relative entry is dropped with a log message.
    SettingsStorage::instance()->storeValue(LEGACY_KEY, QVariantMap {
        {a.data(), 0}, {b.data(), 1}, {c.data(), d.data()}, {u"relative/e"_s, 0}
    });

    startWatcher();
    const Folders expected {{a, savingInto(a)}, {b, Options()}, {c, savingInto(d)}};
    EXPECT_EQ(m_watcher->folders(), expected);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Watched folder Path"_s)
            , QStringList {u"Watched folder Path cannot be relative."_s});
    // The key is removed after the import, so the second start can only get the table from the
    // file.
    EXPECT_FALSE(SettingsStorage::instance()->hasKey(LEGACY_KEY));

    // Next time the file holds the table.
    m_watcher.reset();
    startWatcher();
    EXPECT_EQ(m_watcher->folders(), expected);
}

TEST_F(WatcherTest, TableSurvivesARestart)
{
    startWatcher();
    Options films;
    films.addTorrentParams.category = u"films"_s;
    films.addTorrentParams.tags.insert(Tag(u"watched"_s));
    films.addTorrentParams.addStopped = true;
    films.recursive = true;
    m_watcher->setWatchedFolder(absolute(u"films"_s), films);
    m_watcher->setWatchedFolder(absolute(u"music"_s), savingInto(absolute(u"saved"_s)));
    // Set and removed again, so that both signals are seen and the entry must be missing from the
    // stored table.
    m_watcher->setWatchedFolder(absolute(u"gone"_s), Options());
    m_watcher->removeWatchedFolder(absolute(u"gone"_s));
    EXPECT_EQ(m_setFolders, (QList<Path> {absolute(u"films"_s), absolute(u"music"_s), absolute(u"gone"_s)}));
    EXPECT_EQ(m_removedFolders, QList<Path> {absolute(u"gone"_s)});

    const QJsonObject stored = QJsonDocument::fromJson(readConf()).object();
    // QJsonObject returns its keys sorted, so films comes before music whatever the order of the
    // calls.
    EXPECT_EQ(stored.keys(), (QStringList {absolute(u"films"_s).data(), absolute(u"music"_s).data()}));
    EXPECT_EQ(stored.value(absolute(u"films"_s).data()).toObject().keys()
            , (QStringList {u"add_torrent_params"_s, u"recursive"_s}));

    const Folders before = m_watcher->folders();
    // The old watcher has to be gone first: assigning a new one directly would build it while the
    // old one still lives.
    m_watcher.reset();
    startWatcher();
    EXPECT_EQ(m_watcher->folders(), before);
}

TEST_F(WatcherTest, FileMembersAreTakenOneByOne)
{
    // A bad member does not spoil the others: the number 5 is no options object, so that folder
    // gets defaults, and the relative path is skipped with a message. QJsonObject sorts its names,
    // so the one ending in a slash comes after the one without and its options stay.
    const QByteArray data = QJsonDocument(QJsonObject {
        {absolute(u"plain"_s).data(), 5},
        {u"relative/folder"_s, QJsonObject {{u"recursive"_s, true}}},
        // Two names for one folder: the later name wins.
        {absolute(u"twice"_s).data(), QJsonObject {{u"recursive"_s, false}}},
        {absolute(u"twice"_s).data() + u'/', QJsonObject {{u"recursive"_s, true}
            , {u"add_torrent_params"_s, QJsonObject {{u"category"_s, u"second"_s}}}}},
    }).toJson();
    writeConf(data);

    startWatcher();
    Options twice;
    twice.recursive = true;
    twice.addTorrentParams.category = u"second"_s;
    EXPECT_EQ(m_watcher->folders(), (Folders {{absolute(u"plain"_s), Options()}, {absolute(u"twice"_s), twice}}));
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Watched folder Path"_s)
            , QStringList {u"Watched folder Path cannot be relative."_s});
    // Loading alone writes nothing.
    EXPECT_EQ(readConf(), data);
}

TEST_F(WatcherTest, RefusedOrUnknownFolderChangesNothing)
{
    startWatcher();
    m_watcher->setWatchedFolder(absolute(u"kept"_s), Options());
    // With the file gone, any write would bring it back, which the last check of this test would
    // notice.
    ASSERT_TRUE(QFile::remove(confPath().data()));
    m_setFolders.clear();

    // The prefix ":/" is Qt's notation for embedded resources; such a path is refused with the
    // same message as a relative one.
    const std::pair<QString, QString> refused[] = {
        {QString(), u"Watched folder Path cannot be empty."_s},
        {u"relative/folder"_s, u"Watched folder Path cannot be relative."_s},
        {u":/resource"_s, u"Watched folder Path cannot be relative."_s},
    };
    for (const auto &[path, message] : refused)
    {
        SCOPED_TRACE(path.toStdString());
        try
        {
            m_watcher->setWatchedFolder(Path(path), Options());
            // Reached only if no exception came; it records the failure and lets the remaining
            // paths run.
            ADD_FAILURE() << "accepted";
        }
        catch (const InvalidArgument &err)
        {
            EXPECT_EQ(err.message(), message);
        }
    }
    // Removing a folder that is not in the table neither throws nor emits a signal.
    m_watcher->removeWatchedFolder(absolute(u"unknown"_s));

    EXPECT_EQ(m_watcher->folders().keys(), QList<Path> {absolute(u"kept"_s)});
    EXPECT_TRUE(m_setFolders.isEmpty());
    EXPECT_TRUE(m_removedFolders.isEmpty());
    EXPECT_FALSE(confPath().exists());
}

namespace
{
    // One way for the configuration file to be unusable, with the log text it should cause; the
    // label becomes the test name.
    struct UnreadableCase
    {
        const char *label;
        QByteArray data;  // empty: a folder stands in the file's place
        QString warning;
    };

    class UnreadableFileTest : public WatcherTest, public ::testing::WithParamInterface<UnreadableCase>
    {
    protected:
        void writeUnreadable()
        {
            // A folder under the file's name exists but cannot be opened for reading as a file,
            // which plays a load error.
            if (GetParam().data.isEmpty())
                ASSERT_TRUE(QDir().mkpath(confPath().data()));
            else
                writeConf(GetParam().data);
        }

        // A folder cannot be opened either and gives an empty array, which equals the empty data
        // of the folder case.
        QByteArray contentAt(const Path &path) const
        {
            QFile file {path.data()};
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
    };
}

TEST_P(UnreadableFileTest, FileIsSetAsideBeforeTheTableIsWrittenOverIt)
{
    // An importable older entry is put in place to show that a broken file still keeps it from
    // being used.
    SettingsStorage::instance()->storeValue(LEGACY_KEY, QVariantMap {{absolute(u"legacy"_s).data(), 0}});
    writeUnreadable();

    startWatcher();
    EXPECT_TRUE(m_watcher->folders().isEmpty());
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Watched Folders configuration"_s).size(), 1);
    EXPECT_EQ(TestUtils::logMessagesContaining(GetParam().warning).size(), 1);
    // The older setting is not imported over a file that exists.
    EXPECT_TRUE(SettingsStorage::instance()->hasKey(LEGACY_KEY));

    // The first change to the table makes the watcher store it, and only then is the unusable file
    // moved aside to the ".bad" name.
    m_watcher->setWatchedFolder(absolute(u"new"_s), Options());
    const Path badPath = confPath() + u".bad";
    EXPECT_EQ(contentAt(badPath), GetParam().data);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"moved to %1"_s.arg(badPath.toString())).size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(readConf()).object().keys(), QStringList {absolute(u"new"_s).data()});
}

TEST_P(UnreadableFileTest, EarlierSetAsideCopyIsNeverReplaced)
{
    const Path badPath = confPath() + u".bad";
    writeUnreadable();
    ASSERT_TRUE(QDir().mkpath(badPath.parentPath().data()));
    {
        // Takes the ".bad" name beforehand, so the unusable file has nowhere to go.
        QFile earlier {badPath.data()};
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }

    startWatcher();
    m_watcher->setWatchedFolder(absolute(u"new"_s), Options());
    // The folder is watched in memory although the table could not be stored; neither the earlier
    // copy nor the unusable file may be touched.
    EXPECT_EQ(m_watcher->folders().keys(), QList<Path> {absolute(u"new"_s)});
    EXPECT_EQ(contentAt(badPath), "earlier");
    if (GetParam().data.isEmpty())
        EXPECT_TRUE(QFileInfo(confPath().data()).isDir());
    else
        EXPECT_EQ(readConf(), GetParam().data);
    EXPECT_EQ(TestUtils::logMessagesContaining(u"Couldn't store Watched Folders configuration"_s).size(), 1);
}

// The first is cut off JSON and the second valid JSON with an array at the top. The third is
// 10485761 bytes, one over 10 MiB, and fails while loading rather than parsing.
INSTANTIATE_TEST_SUITE_P(Kinds, UnreadableFileTest, ::testing::Values(
    UnreadableCase {"notJson", "{\"/folder\": {", u"Failed to parse Watched Folders configuration from"_s},
    UnreadableCase {"notAnObject", "[\"/folder\"]"
        , u"Error: \"Invalid data format.\""_s},
    UnreadableCase {"tooLarge", QByteArray((10 * 1024 * 1024) + 1, ' ')
        , u"Failed to load Watched Folders configuration. "_s},
    UnreadableCase {"folder", {}, u"Failed to load Watched Folders configuration. "_s}
), [](const ::testing::TestParamInfo<UnreadableCase> &info) { return info.param.label; });

TEST_F(WatcherTest, FoundTorrentsGoToTheSessionWithTheFolderOptions)
{
    startWatcher();
    Options options;
    options.recursive = true;
    options.addTorrentParams.category = u"films"_s;
    // Watching starts before the torrent file is dropped in, so the watcher has to notice it
    // later.
    m_watcher->setWatchedFolder(absolute(u"watched"_s), options);

    // The session's default decides the subfolder rule; it changes only
    // through the preferences.
    m_session.autoTMMDisabledByDefault = false;
    // Emitted by hand, since setting a field of the fake session tells nobody that the default has
    // changed.
    emit Preferences::instance()->changed();

    // The file lies one level down, so it is found only because the folder is recursive. With
    // automatic management on by default, the subfolder extends the category: "films" and "sub"
    // give "films/sub".
    const QString dropped = m_files.writeFile(u"watched/sub/deep.torrent"_s
            , TorrentFixtures::createWithoutContent({.name = u"deep"_s, .files = {{{}, 1}}}));
    ASSERT_TRUE(TestUtils::waitFor([this] { return !m_session.submissions.isEmpty(); }));
    EXPECT_EQ(m_session.submissions.first().descriptor.info()->name(), u"deep"_s);
    EXPECT_EQ(m_session.submissions.first().params.category, u"films/sub"_s);
    // Checked without another wait, so the file must already be gone once its submission has been
    // seen.
    EXPECT_FALSE(QFile::exists(dropped));
}
