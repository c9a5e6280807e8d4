#include <filesystem>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTime>

#include <gtest/gtest.h>

#include "settings/dnsservice.h"
#include "settings/settingsstorage.h"
#include "support/logmessages.h"
#include "support/printers.h"
#include "support/tempprofile.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    namespace fs = std::filesystem;

    fs::perms modeOf(const QString &path)
    {
        return fs::status(path.toStdString()).permissions();
    }

    QByteArray fileContent(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
    }

    SettingsStorage *store()
    {
        return SettingsStorage::instance();
    }
}

TEST(SettingsStorageTest, ValuesSurviveARestartAndConvertOnRead)
{
    TempProfile profile;
    profile.startStore();
    EXPECT_TRUE(store()->isEmpty());

    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    store()->storeValue(u"Group/Bool"_s, true);
    store()->storeValue(u"Group/Int"_s, 8);
    store()->storeValue(u"Group/Big"_s, Q_INT64_C(3221225472));
    store()->storeValue(u"Group/Text"_s, u"some text, with a comma"_s);
    store()->storeValue(u"Group/List"_s, QStringList {u"a"_s, u"b c"_s});
    store()->storeValue(u"Group/Bytes"_s, QByteArray("\x00\x01\xff", 3));
    store()->storeValue(u"Group/Time"_s, QTime(8, 30));
    store()->storeValue(u"Group/DateTime"_s, when);
    store()->storeValue(u"Group/Path"_s, Path(u"/srv/data/"_s));
    store()->storeValue(u"Group/Enum"_s, DNS::Service::NoIP);
    store()->storeValue(u"Group/NotANumber"_s, u"abc"_s);
    store()->storeValue(u"TopLevel"_s, u"x"_s);
    ASSERT_TRUE(store()->save());
    profile.stopStore();

    profile.startStore();
    EXPECT_FALSE(store()->isEmpty());
    EXPECT_TRUE(store()->loadValue<bool>(u"Group/Bool"_s));
    EXPECT_EQ(store()->loadValue<int>(u"Group/Int"_s), 8);
    EXPECT_EQ(store()->loadValue<qint64>(u"Group/Big"_s), Q_INT64_C(3221225472));
    EXPECT_EQ(store()->loadValue<QString>(u"Group/Text"_s), u"some text, with a comma"_s);
    EXPECT_EQ(store()->loadValue<QStringList>(u"Group/List"_s), (QStringList {u"a"_s, u"b c"_s}));
    EXPECT_EQ(store()->loadValue<QByteArray>(u"Group/Bytes"_s), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(store()->loadValue<QTime>(u"Group/Time"_s), QTime(8, 30));
    EXPECT_EQ(store()->loadValue<QDateTime>(u"Group/DateTime"_s), when);
    EXPECT_EQ(store()->loadValue<Path>(u"Group/Path"_s), Path(u"/srv/data"_s));
    EXPECT_EQ(store()->loadValue<DNS::Service>(u"Group/Enum"_s), DNS::Service::NoIP);
    EXPECT_EQ(store()->loadValue<QString>(u"TopLevel"_s), u"x"_s);

    // A text that is no number converts to 0, not to the default.
    EXPECT_EQ(store()->loadValue<int>(u"Group/NotANumber"_s, 5), 0);
    EXPECT_EQ(store()->loadValue<int>(u"Group/Absent"_s, 5), 5);
    EXPECT_EQ(store()->loadValue<Path>(u"Group/Absent"_s, Path(u"/d"_s)), Path(u"/d"_s));

    // Enumerations read back only from an exact key name.
    const struct
    {
        QString stored;
        DNS::Service expected;
    } enumCases[] {
        {u"NoIP"_s, DNS::Service::NoIP},
        {u"None"_s, DNS::Service::None},
        {u"noip"_s, DNS::Service::DynDNS},
        {u"1"_s, DNS::Service::DynDNS},
        {u""_s, DNS::Service::DynDNS},
    };
    for (const auto &c : enumCases)
    {
        store()->storeValue(u"Group/Enum"_s, c.stored);
        EXPECT_EQ(store()->loadValue<DNS::Service>(u"Group/Enum"_s, DNS::Service::DynDNS), c.expected)
                << c.stored.toStdString();
    }
    // A value without a key name is kept as an empty text.
    store()->storeValue(u"Group/Enum"_s, static_cast<DNS::Service>(7));
    EXPECT_EQ(store()->loadValue<QString>(u"Group/Enum"_s, u"x"_s), QString());
}

TEST(SettingsStorageTest, OnlyRealChangesMakeTheStoreDirty)
{
    TempProfile profile;
    profile.startStore();

    EXPECT_FALSE(store()->save()) << "nothing pending";
    EXPECT_FALSE(QFile::exists(profile.settingsFilePath()));

    store()->storeValue(u"A/Empty"_s, QVariant());
    EXPECT_TRUE(store()->hasKey(u"A/Empty"_s));
    EXPECT_FALSE(store()->save());

    store()->removeValue(u"A/Absent"_s);
    EXPECT_FALSE(store()->save());

    store()->storeValue(u"A/Value"_s, 1);
    store()->storeValue(u"A/Value/Below"_s, 2);
    EXPECT_TRUE(store()->save());
    store()->storeValue(u"A/Value"_s, 1);
    EXPECT_FALSE(store()->save()) << "storing the same value again";

    store()->removeValue(u"A/Value"_s);
    EXPECT_FALSE(store()->hasKey(u"A/Value"_s));
    EXPECT_TRUE(store()->hasKey(u"A/Value/Below"_s));
    EXPECT_TRUE(store()->save());
    profile.stopStore();

    profile.startStore();
    EXPECT_FALSE(store()->hasKey(u"A/Value"_s));
    EXPECT_EQ(store()->loadValue<int>(u"A/Value/Below"_s), 2);
}

TEST(SettingsStorageTest, FilesArePrivateAndLeftoverKeysDoNotComeBack)
{
    TempProfile profile;
    EXPECT_EQ(modeOf(profile.configPath().data()), fs::perms::owner_all) << "the configuration folder is private";
    profile.startStore();
    store()->storeValue(u"Network/Proxy/Password"_s, u"secret"_s);
    ASSERT_TRUE(store()->save());

    // A "_new" file left over from a failed rename holds a key that was removed since.
    ASSERT_TRUE(writeFile(profile.newSettingsFilePath(), "[Stale]\nKey=old\n"));
    QFile::setPermissions(profile.newSettingsFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    store()->storeValue(u"Other/Key"_s, 1);
    ASSERT_TRUE(store()->save());
    EXPECT_FALSE(QFile::exists(profile.newSettingsFilePath()));

    const QByteArray content = fileContent(profile.settingsFilePath());
    EXPECT_TRUE(content.contains("Password=secret"));
    EXPECT_FALSE(content.contains("Stale"));
    EXPECT_EQ(modeOf(profile.settingsFilePath()), (fs::perms::owner_read | fs::perms::owner_write));
}

TEST(SettingsStorageTest, LeftoverNewFileReplacesTheMainFileAfterUncleanExit)
{
    TempProfile profile;
    ASSERT_TRUE(writeFile(profile.settingsFilePath(), "[A]\nx=1\nonlyInMain=1\n"));
    ASSERT_TRUE(writeFile(profile.newSettingsFilePath(), "[A]\nx=2\ny=3\n"));

    profile.startStore();
    EXPECT_EQ(store()->loadValue<int>(u"A/x"_s), 2);
    EXPECT_EQ(store()->loadValue<int>(u"A/y"_s), 3);
    EXPECT_FALSE(store()->hasKey(u"A/onlyInMain"_s));
    const QStringList warnings = TestUtils::logMessagesContaining(u"Detected unclean program exit"_s);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].endsWith(profile.newSettingsFilePath()));

    EXPECT_FALSE(QFile::exists(profile.newSettingsFilePath()));
    const QByteArray content = fileContent(profile.settingsFilePath());
    EXPECT_TRUE(content.contains("x=2"));
    EXPECT_FALSE(content.contains("onlyInMain"));
}

TEST(SettingsStorageTest, EmptyNewFileIsIgnored)
{
    TempProfile profile;
    ASSERT_TRUE(writeFile(profile.settingsFilePath(), "[A]\nx=1\n"));
    ASSERT_TRUE(writeFile(profile.newSettingsFilePath(), {}));

    profile.startStore();
    EXPECT_EQ(store()->loadValue<int>(u"A/x"_s), 1);
    EXPECT_TRUE(TestUtils::logMessagesContaining(u"Detected unclean program exit"_s).isEmpty());
    EXPECT_TRUE(QFile::exists(profile.newSettingsFilePath()));
}

TEST(SettingsStorageTest, ChangeFromAnotherThreadIsWrittenLater)
{
    TempProfile profile;
    profile.startStore();

    QThread *worker = QThread::create([] { store()->storeValue(u"Deferred/Key"_s, u"value"_s); });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;

    EXPECT_FALSE(QFile::exists(profile.settingsFilePath())) << "written only after the delay";
    EXPECT_TRUE(TestUtils::waitFor([&] { return fileContent(profile.settingsFilePath()).contains("Key=value"); }));
    EXPECT_FALSE(store()->save()) << "the timer's write left nothing pending";
}

TEST(SettingsStorageTest, FailedWriteIsReportedAndRetried)
{
    TempProfile profile;
    profile.startStore();
    const QString configDir = profile.configPath().data();

    // A regular file where the configuration folder should be makes the write fail.
    ASSERT_TRUE(QDir(configDir).removeRecursively());
    ASSERT_TRUE(writeFile(configDir, {}));

    store()->storeValue(u"Retry/Key"_s, u"value"_s);
    EXPECT_FALSE(store()->save());
    EXPECT_EQ(TestUtils::logMessagesContaining(u"error occurred while trying to write the configuration file"_s).size(), 1);

    ASSERT_TRUE(QFile::remove(configDir));
    ASSERT_TRUE(QDir().mkpath(configDir));
    EXPECT_TRUE(TestUtils::waitFor([&] { return fileContent(profile.settingsFilePath()).contains("Key=value"); }));
}
