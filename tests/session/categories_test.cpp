/*
 * Checks how a session handles categories: which names it accepts, how save and download paths
 * follow from a category's options, its parents and the global settings, how the table is kept in
 * categories.json, and what a change does to the torrents. The fixture gives the tests access to
 * the same file the session uses, so they can prepare it before a start and compare it afterwards.
 * Settings go in with storeSetting() while no session is running, then the session is started and
 * judged by its getters, signals, log messages and the file. A test that starts more than one
 * session must use the newly returned pointer each time.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "session/categoryoptions.h"
#include "settings/profile.h"
#include "support/printers.h"
#include "support/torrentfixtures.h"
#include "torrentsfixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace BitTorrent;

namespace
{
    using DownloadPathOption = CategoryOptions::DownloadPathOption;

    class CategoriesTest : public TorrentsFixture
    {
    protected:
        // Built from the profile alone, so it also works while no session exists, as between
        // freeInstance() and the next start.
        Path categoriesFilePath() const
        {
            return m_profile.configPath() / Path(u"categories.json"_s);
        }

        // A file that can't be opened gives an empty array, the same as an empty file, so a caller
        // that cares about the difference has to check that the file exists.
        QByteArray readCategoriesFile() const
        {
            QFile file {categoriesFilePath().data()};
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }

        // Missing, malformed and non-object content all come out as an empty object. Comparing
        // with QJsonObject() therefore proves little by itself, which is why the migration test
        // also checks exists().
        QJsonObject categoriesFileObject() const
        {
            return QJsonDocument::fromJson(readCategoriesFile()).object();
        }

        // WriteOnly truncates, so the data replaces the whole file, and the QFile destructor
        // closes it before a session can read it. A failed ASSERT_TRUE leaves only this helper:
        // the test is marked as failed, but the caller goes on.
        void writeCategoriesFile(const QByteArray &data) const
        {
            QFile file {categoriesFilePath().data()};
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(data);
        }

        // Takes the first argument of each recorded emission as the category name. The list keeps
        // the order of emission, so comparing it checks the order as well as the names. It needs a
        // signal with at least one argument, because first() must not be called on an empty list.
        static QStringList signalNames(const QSignalSpy &spy)
        {
            QStringList names;
            for (const QList<QVariant> &args : spy)
                names.append(args.first().toString());
            return names;
        }

        // The two files are the same for each torrent, so tests that add several torrents tell
        // them apart by passing a different name each time.
        QByteArray torrentData(const QString &name) const
        {
            TorrentFixtures::Spec spec;
            spec.name = name;
            spec.files = {{u"a.bin"_s, 1000}, {u"b.bin"_s, 2000}};
            return TorrentFixtures::create(spec, m_content.path());
        }

        // Under automatic management, so its paths follow the category.
        Torrent *addToCategory(const QString &name, const QString &category) const
        {
            AddTorrentParams params;
            params.category = category;
            params.useAutoTMM = true;
            return addTorrent(torrentData(name), params);
        }
    };
}

// A refused name must leave no trace, so the return values are backed up by an empty signal spy
// and an empty category list.
TEST_F(CategoriesTest, NameRules)
{
    // The empty name counts as valid because it stands for "no category", yet addCategory()
    // refuses it further down, as there is nothing to create.
    EXPECT_TRUE(Session::isValidCategoryName(u""_s));

    SessionImpl *session = startSession();
    QSignalSpy addedSpy {session, &Session::categoryAdded};
    // The names break the rules on slashes (leading, trailing or doubled), on backslashes, and on
    // parts that are exactly "." or "..", wherever in the name the part stands.
    const QString refused[] = {
        u"/a"_s, u"a/"_s, u"a//b"_s, u"a\\b"_s, u"."_s, u".."_s, u"../up"_s, u"a/../../up"_s, u"a/."_s,
    };
    for (const QString &name : refused)
    {
        EXPECT_FALSE(Session::isValidCategoryName(name)) << name.toStdString();
        EXPECT_FALSE(session->addCategory(name, {})) << name.toStdString();
    }
    EXPECT_FALSE(session->addCategory(u""_s, {}));
    EXPECT_TRUE(addedSpy.isEmpty());
    EXPECT_TRUE(session->categories().isEmpty());

    // Added out of order and differing only in case for "a" and "A". The list comes back sorted by
    // character code, capitals first, and case makes a separate category.
    EXPECT_TRUE(session->addCategory(u"B"_s, {}));
    EXPECT_TRUE(session->addCategory(u"a"_s, {}));
    EXPECT_TRUE(session->addCategory(u"A"_s, {}));
    // Adding an existing name fails and must not act as an edit: "a" keeps its default options
    // although "/other" was passed.
    EXPECT_FALSE(session->addCategory(u"a"_s, {Path(u"/other"_s), {}}));
    EXPECT_EQ(session->categories(), (QStringList {u"A"_s, u"B"_s, u"a"_s}));
    EXPECT_EQ(session->categoryOptions(u"a"_s), CategoryOptions());
}

TEST_F(CategoriesTest, AddingSubcategoryAddsMissingParentsFirst)
{
    storeSetting(sessionKey(u"SubcategoriesEnabled"_s), true);
    SessionImpl *session = startSession();
    QSignalSpy addedSpy {session, &Session::categoryAdded};

    const CategoryOptions options {Path(u"/x"_s), DownloadPathOption {false, {}}};
    // The table is empty here, so this one call creates three categories. Parents are announced
    // before their children, so a receiver that builds a tree has the parent in place when "a/b/c"
    // arrives.
    ASSERT_TRUE(session->addCategory(u"a/b/c"_s, options));
    EXPECT_EQ(signalNames(addedSpy), (QStringList {u"a"_s, u"a/b"_s, u"a/b/c"_s}));
    // The options belong to the named category only; parents created on the way get default ones.
    EXPECT_EQ(session->categoryOptions(u"a"_s), CategoryOptions());
    EXPECT_EQ(session->categoryOptions(u"a/b"_s), CategoryOptions());
    EXPECT_EQ(session->categoryOptions(u"a/b/c"_s), options);
    // "save_path" is written even when empty, while "download_path" appears only if the option is
    // set. A disabled option is stored as false, which keeps it distinct from an absent one.
    EXPECT_EQ(categoriesFileObject(), (QJsonObject {
        {u"a"_s, QJsonObject {{u"save_path"_s, u""_s}}},
        {u"a/b"_s, QJsonObject {{u"save_path"_s, u""_s}}},
        {u"a/b/c"_s, QJsonObject {{u"save_path"_s, u"/x"_s}, {u"download_path"_s, false}}},
    }));

    addedSpy.clear();
    // "a" exists by now, so only the new child is announced.
    ASSERT_TRUE(session->addCategory(u"a/d"_s, {}));
    EXPECT_EQ(signalNames(addedSpy), (QStringList {u"a/d"_s}));
}

TEST_F(CategoriesTest, SavePaths)
{
    storeSetting(sessionKey(u"DefaultSavePath"_s), u"/d"_s);
    // The options are passed to the call, and of the named categories only "a" is stored, with
    // "/x". With subcategories on, an empty path is built from the nearest stored ancestor:
    // "a/b/c" gives "/x/b/c", while "n/b" has none and gives "/d/n/b". A relative path goes under
    // the default folder, not the parent's, so "y" becomes "/d/y". Characters unfit for a folder
    // name turn into a space, and two in a row into a single one, as in "/x/q r". For the empty
    // name the given options are ignored.
    const struct
    {
        bool subcategories;
        QString name;
        QString savePath;
        QString expected;
    } cases[] = {
        {false, u""_s, u"/ignored"_s, u"/d"_s},
        {false, u"c"_s, u""_s, u"/d/c"_s},
        {false, u"c"_s, u"rel"_s, u"/d/rel"_s},
        {false, u"c"_s, u"/abs/c"_s, u"/abs/c"_s},
        {false, u"x:y"_s, u""_s, u"/d/x y"_s},
        {false, u"a/b"_s, u""_s, u"/d/a/b"_s},
        {true, u"a/b"_s, u""_s, u"/x/b"_s},
        {true, u"a/b"_s, u"y"_s, u"/d/y"_s},
        {true, u"a/b/c"_s, u""_s, u"/x/b/c"_s},
        {true, u"n/b"_s, u""_s, u"/d/n/b"_s},
        {true, u"a/q:\"r"_s, u""_s, u"/x/q r"_s},
    };
    // Each pass needs a fresh session with an empty table. Without removing the file, the second
    // pass would load "a" from the first one and addCategory() would fail on the duplicate.
    for (const bool subcategories : {false, true})
    {
        storeSetting(sessionKey(u"SubcategoriesEnabled"_s), subcategories);
        QFile::remove(categoriesFilePath().data());
        SessionImpl *session = startSession();
        ASSERT_TRUE(session->addCategory(u"a"_s, {Path(u"/x"_s), {}}));
        for (const auto &c : cases)
        {
            // The mode is fixed for the whole pass, so cases meant for the other mode wait for
            // theirs; that saves a restart for each case.
            if (c.subcategories != subcategories)
                continue;
            const CategoryOptions options {Path(c.savePath), {}};
            EXPECT_EQ(session->categorySavePath(c.name, options), Path(c.expected)) << c.name.toStdString();
        }
        // The session has to be gone before the next pass changes the stored setting and removes
        // the file.
        Session::freeInstance();
    }
}

TEST_F(CategoriesTest, DownloadPaths)
{
    storeSetting(sessionKey(u"DefaultSavePath"_s), u"/d"_s);
    storeSetting(sessionKey(u"TempPath"_s), u"/t"_s);

    // The option has several distinct states. Absent leaves the decision to the parent or the
    // global switch, disabled means no download path at all, enabled without a folder derives one
    // from the name, and enabled with a folder uses that one, resolving it if relative.
    const std::optional<DownloadPathOption> none;
    const std::optional<DownloadPathOption> off = DownloadPathOption {false, {}};
    const std::optional<DownloadPathOption> on = DownloadPathOption {true, {}};
    const std::optional<DownloadPathOption> onRel = DownloadPathOption {true, Path(u"rel"_s)};
    const std::optional<DownloadPathOption> onAbs = DownloadPathOption {true, Path(u"/abs"_s)};
    // A category's own option beats the global switch: "c" with the switch off and the option on
    // gives "/t/c", and with the switch on and the option off gives nothing. Without an own option
    // a stored parent decides, even across a level that isn't stored, so "a/b/c" gets "/abs" from
    // "a". An own relative folder goes below the parent's folder, giving "/abs/rel". If the parent
    // is switched off, its derived folder "/t/a" still serves as the base, giving "/t/a/rel".
    const struct
    {
        bool tempPathEnabled;
        bool subcategories;
        std::optional<DownloadPathOption> parent;  // of the stored category "a"
        QString name;
        std::optional<DownloadPathOption> own;
        QString expected;  // empty: no download path
    } cases[] = {
        {false, false, none, u""_s, none, u""_s},
        {true, false, none, u""_s, none, u"/t"_s},
        {false, false, none, u"c"_s, none, u""_s},
        {true, false, none, u"c"_s, none, u"/t/c"_s},
        {true, false, none, u"c"_s, onRel, u"/t/rel"_s},
        {true, false, none, u"c"_s, off, u""_s},
        {false, false, none, u"c"_s, on, u"/t/c"_s},
        {false, false, none, u"c"_s, onAbs, u"/abs"_s},
        {true, false, none, u"a/b"_s, none, u"/t/a/b"_s},
        {true, true, none, u"a/b"_s, none, u"/t/a/b"_s},
        {true, true, off, u"a/b"_s, none, u""_s},
        {false, true, on, u"a/b"_s, none, u"/t/a/b"_s},
        // An inherited folder is the parent's download path itself.
        {false, true, onAbs, u"a/b"_s, none, u"/abs"_s},
        {true, true, onRel, u"a/b"_s, none, u"/t/rel"_s},
        {true, true, onAbs, u"a/b/c"_s, none, u"/abs"_s},
        {true, true, off, u"a/b"_s, onRel, u"/t/a/rel"_s},
        {true, true, onAbs, u"a/b"_s, onRel, u"/abs/rel"_s},
    };
    // The settings and the parent's options differ from case to case, so each gets its own
    // session. The file must go first, or "a" would already exist and could not be added with the
    // new options.
    for (const auto &c : cases)
    {
        storeSetting(sessionKey(u"TempPathEnabled"_s), c.tempPathEnabled);
        storeSetting(sessionKey(u"SubcategoriesEnabled"_s), c.subcategories);
        QFile::remove(categoriesFilePath().data());
        SessionImpl *session = startSession();
        ASSERT_TRUE(session->addCategory(u"a"_s, {{}, c.parent}));

        // The category asked about is not stored; its options come from the call, and only the
        // parent "a" is looked up in the table.
        EXPECT_EQ(session->categoryDownloadPath(c.name, {{}, c.own}), Path(c.expected))
                << c.name.toStdString() << " temp " << c.tempPathEnabled << " sub " << c.subcategories;
        Session::freeInstance();
    }
}

TEST_F(CategoriesTest, SuggestedPaths)
{
    storeSetting(sessionKey(u"DefaultSavePath"_s), u"/d"_s);
    storeSetting(sessionKey(u"TempPath"_s), u"/t"_s);
    SessionImpl *session = startSession();
    ASSERT_TRUE(session->addCategory(u"c"_s, {Path(u"/cat"_s), {}}));

    // Without a download path of its own the temporary path is suggested all the same.
    EXPECT_TRUE(session->categoryDownloadPath(u"c"_s).isEmpty());
    // With true the answer is "/t", although the line above found no actual download path: the
    // suggestion does not depend on the temporary path being enabled.
    EXPECT_EQ(session->suggestedDownloadPath(u"c"_s, true), Path(u"/t"_s));

    // The second argument tells whether automatic management is assumed. With true the category's
    // folder is suggested, with false the default one, and std::nullopt falls back to the
    // session's own setting.
    EXPECT_EQ(session->suggestedSavePath(u"c"_s, true), Path(u"/cat"_s));
    EXPECT_EQ(session->suggestedSavePath(u"c"_s, false), Path(u"/d"_s));
    // Automatic management is off by default.
    EXPECT_EQ(session->suggestedSavePath(u"c"_s, std::nullopt), Path(u"/d"_s));
    // With this switch on, manual mode follows the category too, so the same call as above now
    // changes from "/d" to "/cat".
    session->setUseCategoryPathsInManualMode(true);
    EXPECT_EQ(session->suggestedSavePath(u"c"_s, false), Path(u"/cat"_s));

    // The switch set above is still on, so this covers manual mode with category paths in use: the
    // category's explicit "/inc" is suggested instead of the temporary path "/t".
    ASSERT_TRUE(session->editCategory(u"c"_s, {Path(u"/cat"_s), DownloadPathOption {true, Path(u"/inc"_s)}}));
    EXPECT_EQ(session->suggestedDownloadPath(u"c"_s, false), Path(u"/inc"_s));
}

TEST_F(CategoriesTest, EditingReplacesAndStoresOptions)
{
    SessionImpl *session = startSession();
    // Connected before the category is added, so the empty spy below also shows that adding does
    // not count as a change of options.
    QSignalSpy changedSpy {session, &Session::categoryOptionsChanged};
    const CategoryOptions first {Path(u"/one"_s), DownloadPathOption {true, Path(u"/inc"_s)}};
    ASSERT_TRUE(session->addCategory(u"c"_s, first));

    // Two different reasons for false: the first name is unknown, and the second call passes
    // options equal to the stored ones. Neither may emit the signal.
    EXPECT_FALSE(session->editCategory(u"missing"_s, first));
    EXPECT_FALSE(session->editCategory(u"c"_s, first));
    EXPECT_TRUE(changedSpy.isEmpty());

    // An absent download-path option removes the stored one.
    const CategoryOptions second {Path(u"/two"_s), {}};
    ASSERT_TRUE(session->editCategory(u"c"_s, second));
    EXPECT_EQ(signalNames(changedSpy), (QStringList {u"c"_s}));
    EXPECT_EQ(session->categoryOptions(u"c"_s), second);
    // The whole object is compared, so a "download_path" left over from the first options would
    // make this fail.
    EXPECT_EQ(categoriesFileObject(), (QJsonObject {{u"c"_s, QJsonObject {{u"save_path"_s, u"/two"_s}}}}));

    // The new session gets its table from the file, so this checks that the edit survives being
    // written and read back.
    session = restartSession();
    EXPECT_EQ(session->categoryOptions(u"c"_s), second);
}

TEST_F(CategoriesTest, RemovingTakesSubcategoriesAlong)
{
    storeSetting(sessionKey(u"SubcategoriesEnabled"_s), true);
    SessionImpl *session = startSession();
    // Adding "a/b/c" creates "a" and "a/b" as well. "ab" begins with the same letter but not with
    // "a/", so it must survive the removal of "a" and guards against a bare prefix comparison.
    for (const QString &name : {u"a/b/c"_s, u"a/d"_s, u"ab"_s, u"z"_s})
        ASSERT_TRUE(session->addCategory(name, {}));
    QSignalSpy removedSpy {session, &Session::categoryRemoved};

    EXPECT_FALSE(session->removeCategory(u"missing"_s));
    EXPECT_TRUE(removedSpy.isEmpty());

    ASSERT_TRUE(session->removeCategory(u"a"_s));
    // Subcategories are announced in sorted order and the removed category itself comes last.
    // Among the subcategories a parent may precede its child, as "a/b" does here, so receivers
    // can't count on the deepest going first.
    EXPECT_EQ(signalNames(removedSpy), (QStringList {u"a/b"_s, u"a/b/c"_s, u"a/d"_s, u"a"_s}));
    EXPECT_EQ(session->categories(), (QStringList {u"ab"_s, u"z"_s}));
    EXPECT_EQ(categoriesFileObject().keys(), (QStringList {u"ab"_s, u"z"_s}));

    // Without subcategories a "/" is just a character of the name.
    session->setSubcategoriesEnabled(false);
    ASSERT_TRUE(session->addCategory(u"z/y"_s, {}));
    ASSERT_TRUE(session->removeCategory(u"z"_s));
    EXPECT_EQ(session->categories(), (QStringList {u"ab"_s, u"z/y"_s}));
}

TEST_F(CategoriesTest, SwitchingSubcategories)
{
    // Only the deepest name is stored, and subcategories are off by default, so the session loads
    // it as one plain category without adding parents.
    writeCategoriesFile(R"({"a/b/c": {"save_path": "/x"}})");
    SessionImpl *session = startSession();
    QSignalSpy switchedSpy {session, &Session::subcategoriesSupportChanged};
    EXPECT_EQ(session->categories(), (QStringList {u"a/b/c"_s}));

    // Switching on fills in the parents in memory and in the file, stores the setting and emits
    // the signal once.
    session->setSubcategoriesEnabled(true);
    EXPECT_EQ(switchedSpy.size(), 1);
    EXPECT_EQ(session->categories(), (QStringList {u"a"_s, u"a/b"_s, u"a/b/c"_s}));
    EXPECT_EQ(categoriesFileObject().keys(), (QStringList {u"a"_s, u"a/b"_s, u"a/b/c"_s}));
    EXPECT_EQ(storedSetting(sessionKey(u"SubcategoriesEnabled"_s)).toBool(), true);

    // Setting the value already in force emits nothing, so the count stays at 1.
    session->setSubcategoriesEnabled(true);
    EXPECT_EQ(switchedSpy.size(), 1);

    // The parents were stored, so they stay as plain categories.
    session->setSubcategoriesEnabled(false);
    EXPECT_EQ(switchedSpy.size(), 2);
    EXPECT_EQ(session->categories(), (QStringList {u"a"_s, u"a/b"_s, u"a/b/c"_s}));
}

TEST_F(CategoriesTest, LoadingAtStart)
{
    // Parents are added in memory only.
    const QByteArray stored = R"({"a/b/c": {"save_path": "/x", "download_path": false}, "..": {}, "q": 5})";
    // The entries cover three outcomes. "a/b/c" is loaded and gets its parents, ".." is skipped
    // with a log message, and "q" is kept with default options although its value 5 is not an
    // object.
    writeCategoriesFile(stored);
    storeSetting(sessionKey(u"SubcategoriesEnabled"_s), true);
    SessionImpl *session = startSession();
    EXPECT_EQ(session->categories(), (QStringList {u"a"_s, u"a/b"_s, u"a/b/c"_s, u"q"_s}));
    EXPECT_EQ(session->categoryOptions(u"a/b/c"_s), (CategoryOptions {Path(u"/x"_s), DownloadPathOption {false, {}}}));
    EXPECT_EQ(session->categoryOptions(u"q"_s), CategoryOptions());
    // Compared byte for byte: although the table in memory has gained parents and lost "..",
    // loading alone must not rewrite the user's file.
    EXPECT_EQ(readCategoriesFile(), stored);
    EXPECT_EQ(logMessagesContaining(u"Skipped a category with an invalid name. Category: \"..\""_s).size(), 1);
    Session::freeInstance();

    // Valid JSON of the wrong kind. The session still starts, with no categories, and logs the
    // reason.
    writeCategoriesFile(R"([{"save_path": "/x"}])");
    session = startSession();
    EXPECT_TRUE(session->categories().isEmpty());
    EXPECT_EQ(logMessagesContaining(u"Error: \"Invalid data format\""_s).size(), 1);
    Session::freeInstance();

    // Cut-off JSON already fails in the parser, so the message differs from the one for the array,
    // which parses but is not an object.
    writeCategoriesFile(R"({"a": )");
    session = startSession();
    EXPECT_TRUE(session->categories().isEmpty());
    EXPECT_EQ(logMessagesContaining(u"Failed to parse Categories configuration. File: \""_s).size(), 1);
}

TEST_F(CategoriesTest, MigratesTheOldSettingWhenTheFileIsMissing)
{
    // The old setting maps a name straight to a save path. It is read here because no categories
    // file exists yet at the first start.
    storeSetting(u"BitTorrent/Session/Categories"_s, QVariantMap {
        {u"old"_s, u"/p"_s},
        {u"other"_s, u"rel"_s},
        {u"../escape"_s, u"/q"_s},
    });
    SessionImpl *session = startSession();
    // "../escape" breaks the name rules and is dropped; migrated names pass the same check as new
    // ones.
    EXPECT_EQ(session->categories(), (QStringList {u"old"_s, u"other"_s}));
    EXPECT_EQ(session->categoryOptions(u"old"_s), (CategoryOptions {Path(u"/p"_s), {}}));
    // The result is written to the file during the start, so a later start finds a file and has no
    // need to migrate.
    EXPECT_EQ(categoriesFileObject(), (QJsonObject {
        {u"old"_s, QJsonObject {{u"save_path"_s, u"/p"_s}}},
        {u"other"_s, QJsonObject {{u"save_path"_s, u"rel"_s}}},
    }));
    // Migration copies the old setting and leaves it in place.
    EXPECT_TRUE(storedSetting(u"BitTorrent/Session/Categories"_s).isValid());
    Session::freeInstance();

    // With nothing to migrate an empty file is written.
    QFile::remove(categoriesFilePath().data());
    // Both the file and the setting have to go. With the setting still there, the missing file
    // would just cause another migration.
    removeSetting(u"BitTorrent/Session/Categories"_s);
    session = startSession();
    EXPECT_TRUE(session->categories().isEmpty());
    EXPECT_TRUE(categoriesFilePath().exists());
    EXPECT_EQ(categoriesFileObject(), QJsonObject());
}

TEST_F(CategoriesTest, WriteFailureIsLoggedAndTheChangeKept)
{
    SessionImpl *session = startSession();
    // A folder where the file should be.
    QFile::remove(categoriesFilePath().data());
    // This makes "categories.json" itself a folder, which can't be opened as a file for writing.
    // The remove before it is needed because mkpath() fails if a regular file is in the way.
    ASSERT_TRUE(QDir().mkpath((categoriesFilePath() / Path(u"blocker"_s)).data()));

    // The call reports success because the category was added in memory; only the log tells that
    // it could not be saved.
    EXPECT_TRUE(session->addCategory(u"c"_s, {}));
    EXPECT_EQ(session->categories(), (QStringList {u"c"_s}));
    EXPECT_EQ(logMessagesContaining(u"Failed to save Categories configuration. File: \""_s).size(), 1);
}

TEST_F(CategoriesTest, DefaultAndTemporaryPaths)
{
    storeSetting(sessionKey(u"DefaultSavePath"_s), u"/d"_s);
    SessionImpl *session = startSession();

    // A relative path is resolved against the Downloads folder, not against the previous default
    // "/d".
    session->setDefaultSavePath(Path(u"rel"_s));
    EXPECT_EQ(session->defaultSavePath(), specialFolderLocation(SpecialFolder::Downloads) / Path(u"rel"_s));
    session->setDefaultSavePath(Path(u"/new"_s));
    EXPECT_EQ(session->defaultSavePath(), Path(u"/new"_s));
    EXPECT_EQ(storedSetting(sessionKey(u"DefaultSavePath"_s)).toString(), u"/new"_s);

    // A relative temporary path goes below the "temp" folder of the default save path. That path
    // was set to "/new" above, hence "/new/temp/incomplete"; an absolute path is taken as it is.
    session->setTempPath(Path(u"incomplete"_s));
    EXPECT_EQ(session->tempPath(), Path(u"/new/temp/incomplete"_s));
    session->setTempPath(Path(u"/t"_s));
    EXPECT_EQ(session->tempPath(), Path(u"/t"_s));
}

TEST_F(CategoriesTest, AddingATorrentCreatesItsCategory)
{
    SessionImpl *session = startRestoredSession();

    AddTorrentParams params;
    // No such category exists yet. Adding the torrent creates it with default options.
    params.category = u"fresh"_s;
    Torrent *torrent = addTorrent(torrentData(u"one"_s), params);
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(torrent->category(), u"fresh"_s);
    EXPECT_EQ(session->categories(), (QStringList {u"fresh"_s}));
    EXPECT_EQ(session->categoryOptions(u"fresh"_s), CategoryOptions());

    // A name the rules refuse leaves the torrent without category.
    params.category = u"../outside"_s;
    torrent = addTorrent(torrentData(u"two"_s), params);
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(torrent->category(), u""_s);
    EXPECT_EQ(session->categories(), (QStringList {u"fresh"_s}));
}

TEST_F(CategoriesTest, ChangesReachTheTorrentsOfTheCategory)
{
    const Path base {m_content.path()};
    // The default save path is the folder that torrentData() works in, so the category folders
    // expected below lie inside the test's own content folder.
    storeSetting(sessionKey(u"DefaultSavePath"_s), base.data());
    storeSetting(sessionKey(u"SubcategoriesEnabled"_s), true);
    SessionImpl *session = startRestoredSession();
    // Adding "a/b" also creates "a". "ab" is the near miss that neither editing nor removing "a"
    // may touch.
    ASSERT_TRUE(session->addCategory(u"a/b"_s, {}));
    ASSERT_TRUE(session->addCategory(u"ab"_s, {}));

    Torrent *inA = addToCategory(u"t1"_s, u"a"_s);
    Torrent *inAB = addToCategory(u"t2"_s, u"a/b"_s);
    Torrent *inOther = addToCategory(u"t3"_s, u"ab"_s);
    Torrent *without = addToCategory(u"t4"_s, u""_s);
    ASSERT_TRUE(inA && inAB && inOther && without);
    EXPECT_EQ(inA->savePath(), base / Path(u"a"_s));
    EXPECT_EQ(inAB->savePath(), base / Path(u"a/b"_s));

    // Only the torrents of the edited category itself go manual, keeping their folder.
    ASSERT_TRUE(session->editCategory(u"a"_s, {base / Path(u"elsewhere"_s), {}}));
    EXPECT_FALSE(inA->isAutoTMMEnabled());
    EXPECT_EQ(inA->savePath(), base / Path(u"a"_s));
    // The folder of "a/b" derives from that of "a", so the edit changes it too, yet its torrent
    // stays under automatic management.
    EXPECT_TRUE(inAB->isAutoTMMEnabled());
    EXPECT_TRUE(inOther->isAutoTMMEnabled());

    // Connected just before the removal, so the two signals counted are those of the torrents in
    // "a" and "a/b"; the other two torrents keep their category and give none.
    QSignalSpy categoryChangedSpy {session, &Session::torrentCategoryChanged};
    ASSERT_TRUE(session->removeCategory(u"a"_s));
    EXPECT_EQ(inA->category(), u""_s);
    EXPECT_EQ(inAB->category(), u""_s);
    EXPECT_EQ(inOther->category(), u"ab"_s);
    EXPECT_EQ(categoryChangedSpy.size(), 2);
}

TEST_F(CategoriesTest, NewDefaultSavePathSwitchesDerivedTorrentsToManual)
{
    const Path base {m_content.path()};
    storeSetting(sessionKey(u"DefaultSavePath"_s), base.data());
    SessionImpl *session = startRestoredSession();
    ASSERT_TRUE(session->addCategory(u"derived"_s, {}));
    // This folder is absolute and does not depend on the default save path, so its torrent serves
    // as the control that must stay automatic.
    ASSERT_TRUE(session->addCategory(u"fixed"_s, {base / Path(u"fixed"_s), {}}));

    Torrent *derived = addToCategory(u"t1"_s, u"derived"_s);
    Torrent *fixed = addToCategory(u"t2"_s, u"fixed"_s);
    Torrent *without = addToCategory(u"t3"_s, u""_s);
    ASSERT_TRUE(derived && fixed && without);

    // Setting the path it already has is no change, so nothing may switch to manual here.
    session->setDefaultSavePath(base);
    EXPECT_TRUE(derived->isAutoTMMEnabled());
    EXPECT_TRUE(without->isAutoTMMEnabled());

    // The derived folder would move from base/derived to base/moved/derived. Instead of moving
    // data, the affected torrents go manual and keep their old folder; the one without category
    // was using the default path directly and is treated the same way.
    session->setDefaultSavePath(base / Path(u"moved"_s));
    EXPECT_FALSE(derived->isAutoTMMEnabled());
    EXPECT_EQ(derived->savePath(), base / Path(u"derived"_s));
    EXPECT_FALSE(without->isAutoTMMEnabled());
    EXPECT_EQ(without->savePath(), base);
    EXPECT_TRUE(fixed->isAutoTMMEnabled());
}

TEST_F(CategoriesTest, RestoringRecoversMissingCategories)
{
    const Path base {m_content.path()};
    storeSetting(sessionKey(u"DefaultSavePath"_s), base.data());
    SessionImpl *session = startRestoredSession();
    ASSERT_TRUE(session->addCategory(u"plain"_s, {}));
    ASSERT_TRUE(session->addCategory(u"custom"_s, {base / Path(u"elsewhere"_s), {}}));

    const Torrent *inPlain = addToCategory(u"t1"_s, u"plain"_s);
    const Torrent *inCustom = addToCategory(u"t2"_s, u"custom"_s);
    ASSERT_TRUE(inPlain && inCustom);
    // The torrents are looked up again by ID in the next session, because pointers obtained from
    // this one can't be used after freeInstance().
    const TorrentID plainID = inPlain->id();
    const TorrentID customID = inCustom->id();
    ASSERT_EQ(inCustom->savePath(), base / Path(u"elsewhere"_s));

    // Both categories are lost from the file while the program is down.
    Session::freeInstance();
    // An empty object, not a missing file: without a file the start would take the migration path
    // instead.
    writeCategoriesFile("{}");
    session = restartSession();
    // Restoring is not necessarily done when restartSession() returns, and the recovery of
    // categories happens along with the torrents, so the checks have to wait for it.
    ASSERT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));

    EXPECT_EQ(session->categories(), (QStringList {u"custom"_s, u"plain"_s}));
    // Only the name can be recovered from the torrent, not the options. "custom" therefore now
    // points to base/custom, while its data lies in base/elsewhere.
    EXPECT_EQ(session->categoryOptions(u"custom"_s), CategoryOptions());
    EXPECT_EQ(logMessagesContaining(u"Detected inconsistent data: category is missing from the configuration file."_s).size(), 2);

    // The data of the plain category is where the recovered one puts it; the
    // custom one's data is not, so that torrent keeps its folder by hand.
    const Torrent *plain = session->getTorrent(plainID);
    const Torrent *custom = session->getTorrent(customID);
    ASSERT_TRUE(plain && custom);
    EXPECT_TRUE(plain->isAutoTMMEnabled());
    EXPECT_EQ(plain->category(), u"plain"_s);
    EXPECT_FALSE(custom->isAutoTMMEnabled());
    EXPECT_EQ(custom->category(), u"custom"_s);
    EXPECT_EQ(custom->savePath(), base / Path(u"elsewhere"_s));
    EXPECT_EQ(logMessagesContaining(u"Torrent is now switched to Manual mode. Torrent: \"%1\""_s.arg(customID.toString())).size(), 1);
}

TEST_F(CategoriesTest, MigratingTheOldSettingGivesManualTorrentsTheTemporaryPath)
{
    const Path base {m_content.path()};
    storeSetting(sessionKey(u"DefaultSavePath"_s), base.data());
    SessionImpl *session = startRestoredSession();
    AddTorrentParams params;
    params.savePath = base / Path(u"manual"_s);
    // Set explicitly so that the torrent starts without a download path; the assertion below makes
    // sure that a path found later comes from the migration.
    params.useDownloadPath = false;
    const Torrent *torrent = addTorrent(torrentData(u"t"_s), params);
    ASSERT_NE(torrent, nullptr);
    const TorrentID id = torrent->id();
    ASSERT_TRUE(torrent->downloadPath().isEmpty());

    // An older version's profile: no categories file, the temporary path implied.
    Session::freeInstance();
    QFile::remove(categoriesFilePath().data());
    // Changed only after the session is gone, so the first session runs without a temporary path
    // and the second one finds it enabled together with the missing file.
    storeSetting(sessionKey(u"TempPathEnabled"_s), true);
    storeSetting(sessionKey(u"TempPath"_s), (base / Path(u"incomplete"_s)).data());
    session = restartSession();
    ASSERT_TRUE(TestUtils::waitFor([session] { return session->isRestored(); }));

    torrent = session->getTorrent(id);
    ASSERT_NE(torrent, nullptr);
    // The torrent was saved without a download path, so the value can only come from the global
    // temporary path applied during the restart.
    EXPECT_EQ(torrent->downloadPath(), base / Path(u"incomplete"_s));
}
