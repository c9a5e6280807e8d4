/*
 * Checks where a profile places its folders and settings files, and how it converts paths to and
 * from a portable form. Each test works in a sandbox folder and holds the global Profile instance
 * through a scope guard. Tests of the default profile first redirect the user's standard folders
 * into the sandbox, and they must do so before the profile is created, because creating it makes
 * folders on disk. Locals are destroyed in reverse order, so the profile goes away before the
 * redirection and the sandbox do.
 */
#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

#include "settings/profile.h"
#include "support/printers.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Points the user's standard folders into a sandbox for the length of a test.
    class ScopedUserFolders
    {
    public:
        // The old values are saved in the member initializer, which runs before the body
        // overwrites the variables.
        explicit ScopedUserFolders(const QString &root)
            : m_saved {saveVariables()}
        {
            qputenv("HOME", root.toUtf8());
            qputenv("XDG_CONFIG_HOME", (root + u"/config").toUtf8());
            qputenv("XDG_CACHE_HOME", (root + u"/cache").toUtf8());
            qputenv("XDG_DATA_HOME", (root + u"/share").toUtf8());
            // The settings library remembers the user folder it saw first.
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + u"/config");
        }

        ~ScopedUserFolders()
        {
            // qgetenv() gives a null array for a variable that was not set and an empty one for a
            // variable set to nothing. Testing isNull() keeps the two apart, so an unset variable
            // is unset again and not left empty.
            for (const auto &[name, value] : m_saved)
            {
                if (value.isNull())
                    qunsetenv(name);
                else
                    qputenv(name, value);
            }
        }

    private:
        // Static, because it runs while the object is still being constructed.
        static QList<std::pair<const char *, QByteArray>> saveVariables()
        {
            QList<std::pair<const char *, QByteArray>> saved;
            for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
                saved.append({name, qgetenv(name)});
            return saved;
        }

        // The names point to string literals, which live as long as the program, so keeping bare
        // pointers is enough.
        QList<std::pair<const char *, QByteArray>> m_saved;
    };

    // Ties the global Profile instance to a scope. There is one instance at a time, so two guards
    // must not overlap.
    class ProfileGuard
    {
    public:
        ProfileGuard(const Path &root, const QString &configurationName, const bool convert)
        {
            // Set before the profile is created, since the folder names the tests expect begin
            // with it, as in Zendrix_x for the configuration "x".
            QCoreApplication::setApplicationName(u"Zendrix"_s);
            Profile::initInstance(root, configurationName, convert);
        }

        ~ProfileGuard()
        {
            Profile::freeInstance();
        }
    };
}

TEST(ProfileTest, CustomRootHoldsEveryFolder)
{
    TestUtils::Sandbox sandbox;
    const Path root {sandbox.path()};
    const ProfileGuard guard {root, u"x"_s, false};

    const Path base = root / Path(u"Zendrix_x"_s);
    EXPECT_EQ(specialFolderLocation(SpecialFolder::Cache), base / Path(u"cache"_s));
    EXPECT_EQ(specialFolderLocation(SpecialFolder::Config), base / Path(u"config"_s));
    EXPECT_EQ(specialFolderLocation(SpecialFolder::Data), base / Path(u"data"_s));
    EXPECT_EQ(specialFolderLocation(SpecialFolder::Downloads), base / Path(u"downloads"_s));
    // A value that names none of the four folders gives an empty path.
    EXPECT_TRUE(Profile::instance()->location(static_cast<SpecialFolder>(4)).isEmpty());

    for (const QString &folder : {u"cache"_s, u"config"_s, u"data"_s})
        EXPECT_TRUE(QDir(base.data() + u'/' + folder).exists()) << folder.toStdString();
    // The downloads folder is only computed; unlike the other three it is not created along with
    // the profile.
    EXPECT_FALSE(QDir(base.data() + u"/downloads").exists());

    const std::unique_ptr<QSettings> settings = Profile::instance()->applicationSettings(u"Zendrix_new"_s);
    EXPECT_EQ(settings->fileName(), base.data() + u"/config/Zendrix_new.conf");
}

TEST(ProfileTest, DefaultProfileUsesTheUserFolders)
{
    TestUtils::Sandbox sandbox;
    const ScopedUserFolders folders {sandbox.path()};
    // An empty root selects the user's own folders instead of a self-contained tree.
    const ProfileGuard guard {Path(), u"x"_s, false};

    const QString root = sandbox.path();
    EXPECT_EQ(specialFolderLocation(SpecialFolder::Cache), Path(root + u"/cache/Zendrix_x"));
    EXPECT_EQ(specialFolderLocation(SpecialFolder::Config), Path(root + u"/config/Zendrix_x"));
    EXPECT_EQ(specialFolderLocation(SpecialFolder::Data), Path(root + u"/share/Zendrix_x"));
    // Downloads is derived from HOME and carries neither the application nor the configuration
    // name, so it is shared between configurations.
    EXPECT_EQ(specialFolderLocation(SpecialFolder::Downloads), Path(root + u"/Downloads"));
    EXPECT_TRUE(QDir(root + u"/config/Zendrix_x").exists());

    const std::unique_ptr<QSettings> settings = Profile::instance()->applicationSettings(u"Zendrix"_s);
    EXPECT_EQ(settings->fileName(), root + u"/config/Zendrix_x/Zendrix.conf");
}

TEST(ProfileTest, LegacyDataFolderIsUsedOnlyWhileTheNewOneIsMissing)
{
    TestUtils::Sandbox sandbox;
    const ScopedUserFolders folders {sandbox.path()};
    const QString legacy = sandbox.path() + u"/share/data/Zendrix";
    const QString current = sandbox.path() + u"/share/Zendrix";
    ASSERT_TRUE(QDir().mkpath(legacy));

    // A message handler is a plain function pointer, so the lambda cannot capture anything and the
    // list has to be static. It is cleared because it would keep its content if the test ran again
    // in the same process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        if (type == QtWarningMsg)
            warnings.append(msg);
    });
    // Created after the handler is installed, so warnings issued during initialization are counted
    // as well. That is why at least one is expected below, not exactly one.
    const ProfileGuard guard {Path(), {}, false};
    const Path firstAnswer = specialFolderLocation(SpecialFolder::Data);
    const qsizetype warningsWithLegacy = warnings.size();
    // The new folder appears while the profile is alive. The second answer must change with it, so
    // the location is worked out on each call and not remembered.
    ASSERT_TRUE(QDir().mkpath(current));
    const Path secondAnswer = specialFolderLocation(SpecialFolder::Data);
    const qsizetype warningsAfterMove = warnings.size();
    qInstallMessageHandler(previous);

    EXPECT_EQ(firstAnswer, Path(legacy));
    EXPECT_GE(warningsWithLegacy, 1);
    EXPECT_TRUE(warnings.first().contains(u"The legacy data directory '%1' is used"_s.arg(legacy)));
    EXPECT_EQ(secondAnswer, Path(current));
    EXPECT_EQ(warningsAfterMove, warningsWithLegacy);
}

TEST(ProfileTest, PathConversion)
{
    TestUtils::Sandbox sandbox;
    const Path base = Path(sandbox.path()) / Path(u"Zendrix"_s);
    {
        // With conversion on, paths are taken relative to the profile's base folder. The inner
        // scope frees this instance before the next guard creates its own.
        const ProfileGuard guard {Path(sandbox.path()), {}, true};
        const Profile *profile = Profile::instance();
        EXPECT_TRUE(profile->toPortablePath(Path()).isEmpty());
        EXPECT_TRUE(profile->fromPortablePath(Path()).isEmpty());
        EXPECT_EQ(profile->toPortablePath(base / Path(u"downloads/a"_s)), Path(u"downloads/a"_s));
        EXPECT_EQ(profile->fromPortablePath(Path(u"a/b"_s)), base / Path(u"a/b"_s));
        // An absolute path is returned unchanged, whereas the relative "a/b" above is placed under
        // the base.
        EXPECT_EQ(profile->fromPortablePath(Path(u"/elsewhere/x"_s)), Path(u"/elsewhere/x"_s));
        // A path outside the base is made relative too, not left absolute.
        EXPECT_EQ(profile->toPortablePath(Path(u"/elsewhere/x"_s)), base.relativePathOf(Path(u"/elsewhere/x"_s)));
    }
    {
        const ProfileGuard guard {Path(sandbox.path()), {}, false};
        const Profile *profile = Profile::instance();
        // With conversion off, both directions hand the path back as it came.
        EXPECT_EQ(profile->toPortablePath(base / Path(u"a"_s)), base / Path(u"a"_s));
        EXPECT_EQ(profile->fromPortablePath(Path(u"a/b"_s)), Path(u"a/b"_s));
    }
}
