/*
 * Exercises the file system helpers on real entries and then looks at the disk, not only at the
 * returned value. Most files live in a TestUtils::Sandbox, while the temp folder tests work on the
 * process's own folder below QDir::tempPath() and remove it themselves. CoreTest::fileMode() does
 * not follow links, so a link cannot pass for the folder it points to. Some tests change state of
 * the whole process, such as the current folder or XDG_DATA_HOME, and put it back before checks
 * that could end the test early.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/fs.h"
#include "filehelpers.h"
#include "support/printers.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

TEST(Fs, TempPathIsAPrivateFolderOfThisProcess)
{
    const Path folder = Utils::Fs::tempPath();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(folder.parentPath(), Path(QDir::tempPath()));
    EXPECT_TRUE(folder.filename().startsWith(u".Zendrix-"_s)) << folder.data().toStdString();
    EXPECT_TRUE(S_ISDIR(CoreTest::fileMode(folder)));
    // 0777 masks off the type bits; 0700 leaves group and others no access.
    EXPECT_EQ(CoreTest::fileMode(folder) & 0777, 0700u);
    EXPECT_EQ(Utils::Fs::tempPath(), folder);

    // Deleted between two calls: made again under the same name.
    ASSERT_TRUE(QDir(folder.data()).removeRecursively());
    EXPECT_EQ(Utils::Fs::tempPath(), folder);
    EXPECT_EQ(CoreTest::fileMode(folder) & 0777, 0700u);
    QDir(folder.data()).removeRecursively();
}

TEST(Fs, TempPathNeverAdoptsWhatOthersPutInItsPlace)
{
    const TestUtils::Sandbox sandbox;
    const Path folder = Utils::Fs::tempPath();
    ASSERT_TRUE(QDir(folder.data()).removeRecursively());

    // Someone else plants a link to a folder of theirs under our name.
    ASSERT_TRUE(QFile::link(sandbox.path(), folder.data()));
    // The name is now taken by a link, so a folder under another name has to come back.
    const Path replacement = Utils::Fs::tempPath();
    EXPECT_NE(replacement, folder);
    EXPECT_TRUE(S_ISDIR(CoreTest::fileMode(replacement)));
    EXPECT_EQ(CoreTest::fileMode(replacement) & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(folder.data()).isSymLink()) << "the planted link is not ours to remove";
    // Removes the link itself; the sandbox it points to stays.
    QFile::remove(folder.data());

    // A folder that others may enter is not ours either.
    ASSERT_EQ(::chmod(QFile::encodeName(replacement.data()).constData(), 0777), 0);
    // Mode 0777 rules out the process's own earlier folder, so another name is chosen. The
    // rejected folder stays on disk until the test removes it.
    const Path third = Utils::Fs::tempPath();
    EXPECT_NE(third, replacement);
    QDir(replacement.data()).removeRecursively();
    QDir(third.data()).removeRecursively();
}

namespace
{
    // Names ending in '/' become empty folders, the others files holding "x". The returned root is
    // "r", so the names in a case must start with "r/" to belong to the tree.
    Path makeTree(const TestUtils::Sandbox &sandbox, const QStringList &files)
    {
        for (const QString &file : files)
        {
            if (file.endsWith(u'/'))
                QDir().mkpath(sandbox.filePath(file));
            else
                sandbox.writeFile(file, "x");
        }
        return Path(sandbox.filePath(u"r"_s));
    }

    bool existsIn(const TestUtils::Sandbox &sandbox, const QString &relative)
    {
        return QFileInfo::exists(sandbox.filePath(relative));
    }
}

TEST(Fs, SmartRemoveEmptyFolderTreeRemovesFoldersHoldingOnlyJunk)
{
    // Names in all three lists are relative to the sandbox. An empty `survivors` also means that
    // the call is expected to return true.
    struct Case
    {
        const char *name;
        QStringList files;
        QStringList survivors; // none: the whole tree goes
        QStringList removed;
    };
    // Junk here is Thumbs.db, .DS_Store, .directory, DESKTOP.INI and names ending in '~'; a hidden
    // file such as .keep counts as real. A real file keeps its folder and those above it, with the
    // junk beside it: r/a/b/keep.txt saves r/a/b/Thumbs.db, while r/x, holding only junk, goes.
    const Case cases[] = {
        {"junk in a chain", {u"r/a/b/Thumbs.db"_s, u"r/a/b/notes~"_s}, {}, {}},
        {"hidden junk only", {u"r/.DS_Store"_s, u"r/sub/.directory"_s, u"r/sub/DESKTOP.INI"_s}, {}, {}},
        {"empty folders", {u"r/a/"_s, u"r/b/c/"_s}, {}, {}},
        {"a real file deep down", {u"r/a/b/keep.txt"_s, u"r/a/b/Thumbs.db"_s, u"r/x/Thumbs.db"_s}
            , {u"r/a/b/keep.txt"_s, u"r/a/b/Thumbs.db"_s}, {u"r/x"_s}},
        {"a hidden real file", {u"r/a/.keep"_s}, {u"r/a/.keep"_s}, {}},
        {"a hidden folder is never looked into", {u"r/.git/config"_s, u"r/Thumbs.db"_s}, {u"r/.git/config"_s}, {}},
    };
    for (const Case &testCase : cases)
    {
        // A fresh sandbox for each case, because they all build the same root "r".
        const TestUtils::Sandbox sandbox;
        const Path root = makeTree(sandbox, testCase.files);
        const bool wholeTreeGoes = testCase.survivors.isEmpty();

        // The result tells whether the root itself is gone, not whether something was removed: "a
        // real file deep down" loses r/x and still gives false.
        EXPECT_EQ(Utils::Fs::smartRemoveEmptyFolderTree(root), wholeTreeGoes) << testCase.name;
        EXPECT_EQ(root.exists(), !wholeTreeGoes) << testCase.name;
        for (const QString &survivor : testCase.survivors)
            EXPECT_TRUE(existsIn(sandbox, survivor)) << testCase.name << ": " << survivor.toStdString();
        for (const QString &removed : testCase.removed)
            EXPECT_FALSE(existsIn(sandbox, removed)) << testCase.name << ": " << removed.toStdString();
    }

    const TestUtils::Sandbox sandbox;
    // A root that was never there counts as removed.
    EXPECT_TRUE(Utils::Fs::smartRemoveEmptyFolderTree(Path(sandbox.filePath(u"never-made"_s))));
}

TEST(Fs, RemoveFile)
{
    const TestUtils::Sandbox sandbox;
    const Path file {sandbox.writeFile(u"f"_s, "x")};

    EXPECT_TRUE(Utils::Fs::removeFile(file).has_value());
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(Utils::Fs::removeFile(file).has_value()) << "an already missing file counts as removed";

    const Path folder {sandbox.filePath(u"dir"_s)};
    ASSERT_TRUE(QDir().mkdir(folder.data()));
    // A folder is refused even when it is empty, so removeFile() cannot stand in for rmdir().
    const auto result = Utils::Fs::removeFile(folder);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().isEmpty());
    EXPECT_TRUE(folder.exists());
}

TEST(Fs, MoveFileToTrashUsesTheUsersTrash)
{
    const TestUtils::Sandbox sandbox;
    // A null value, unlike an empty one, means that the variable was not set. That decides below
    // between unsetting and restoring it.
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(sandbox.filePath(u"data"_s)));

    const Path file {sandbox.writeFile(u"content/movie.mkv"_s, "x")};
    // Both calls must run while the variable points into the sandbox; the second one finds the
    // file already gone.
    const auto result = Utils::Fs::moveFileToTrash(file);
    const auto missing = Utils::Fs::moveFileToTrash(file);

    // Restored ahead of the first ASSERT, which would leave the test on failure and let later
    // tests inherit the sandbox path.
    if (oldDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldDataHome);

    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_FALSE(file.exists());
    // The user's trash is the Trash folder below XDG_DATA_HOME, with the trashed contents in its
    // "files" subfolder.
    EXPECT_TRUE(existsIn(sandbox, u"data/Trash/files/movie.mkv"_s));
    EXPECT_TRUE(missing.has_value());
}

TEST(Fs, FolderCreationAndRemoval)
{
    const TestUtils::Sandbox sandbox;
    const Path folder {sandbox.filePath(u"a"_s)};

    // The steps build on each other: the folder must exist for the second mkdir() to fail, and
    // mkpath() must have put x/y into it for rmdir() to fail.
    EXPECT_TRUE(Utils::Fs::mkdir(folder));
    EXPECT_FALSE(Utils::Fs::mkdir(folder));
    EXPECT_FALSE(Utils::Fs::mkdir(folder / Path(u"x/y"_s))) << "mkdir makes no parents";
    EXPECT_TRUE(Utils::Fs::mkpath(folder / Path(u"x/y"_s)));
    // An existing folder is a success for mkpath() but a failure for mkdir().
    EXPECT_TRUE(Utils::Fs::mkpath(folder));
    EXPECT_FALSE(Utils::Fs::rmdir(folder)) << "not empty";
    EXPECT_TRUE(Utils::Fs::isDir(folder));
    EXPECT_TRUE(Utils::Fs::syncFolder(folder));
    EXPECT_FALSE(Utils::Fs::syncFolder(folder / Path(u"missing"_s)));
    EXPECT_FALSE(Utils::Fs::syncFolder(Path(sandbox.writeFile(u"file"_s, "x")))) << "not a folder";

    Utils::Fs::removeDirRecursively(folder);
    EXPECT_FALSE(folder.exists());
}

TEST(Fs, EmptyPathNeverMeansTheCurrentFolder)
{
    const TestUtils::Sandbox sandbox;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(sandbox.path()));
    sandbox.writeFile(u"precious"_s, "x");

    // QDir takes an empty path for the current folder, so a removal that passed it on would empty
    // the sandbox. The file "precious" shows whether that happened.
    Utils::Fs::removeDirRecursively(Path());
    const bool survived = existsIn(sandbox, u"precious"_s);
    // Has to be resolved while the sandbox is current. a/../b becomes b below it, although no
    // folder "a" exists.
    const Path absolute = Utils::Fs::toAbsolutePath(Path(u"a/../b"_s));
    QDir::setCurrent(previous);

    EXPECT_TRUE(survived);
    EXPECT_EQ(absolute, Path(sandbox.path()) / Path(u"b"_s));
}

TEST(Fs, CopyAndRenameNeverOverwrite)
{
    const TestUtils::Sandbox sandbox;
    const Path source {sandbox.writeFile(u"src.txt"_s, "source")};
    const Path existing {sandbox.writeFile(u"existing.txt"_s, "existing")};

    // Neither "new" nor "new/dir" exists yet, so the copy has to make them.
    const Path copy {sandbox.filePath(u"new/dir/copy.txt"_s)};
    EXPECT_TRUE(Utils::Fs::copyFile(source, copy));
    EXPECT_TRUE(Utils::Fs::isRegularFile(copy));

    EXPECT_FALSE(Utils::Fs::copyFile(source, existing));
    EXPECT_FALSE(Utils::Fs::copyFile(Path(sandbox.filePath(u"missing"_s)), Path(sandbox.filePath(u"m2"_s))));
    // The parent is a regular file, so no folder can be made for the target.
    EXPECT_FALSE(Utils::Fs::copyFile(source, existing / Path(u"under-a-file.txt"_s)));
    EXPECT_FALSE(Utils::Fs::renameFile(source, existing));

    QFile file {existing.data()};
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old text must survive both the refused copy and the refused rename.
    EXPECT_EQ(file.readAll(), QByteArray("existing"));

    const Path moved {sandbox.filePath(u"moved.txt"_s)};
    EXPECT_TRUE(Utils::Fs::renameFile(source, moved));
    EXPECT_FALSE(source.exists());
    EXPECT_TRUE(moved.exists());
}

TEST(Fs, EntryExistsCountsALinkAsItself)
{
    const TestUtils::Sandbox sandbox;
    const Path file {sandbox.writeFile(u"f"_s, "x")};
    const Path dangling {sandbox.filePath(u"dangling"_s)};
    ASSERT_TRUE(QFile::link(sandbox.filePath(u"gone"_s), dangling.data()));

    EXPECT_TRUE(Utils::Fs::entryExists(file));
    EXPECT_TRUE(Utils::Fs::entryExists(Path(sandbox.path())));
    EXPECT_TRUE(Utils::Fs::entryExists(dangling));
    // exists() follows the link to its missing target, while entryExists() looks at the link, so
    // the two disagree on a dangling one.
    EXPECT_FALSE(dangling.exists());
    EXPECT_FALSE(Utils::Fs::entryExists(Path(sandbox.filePath(u"gone"_s))));
}

TEST(Fs, DurableCopyPutsOnlyAWholeRegularFileAtTheTarget)
{
    const TestUtils::Sandbox sandbox;
    // The size is 3,145,735 bytes, an odd number, so a copy in even-sized blocks ends with a
    // partial one.
    const QByteArray content = QByteArray(3 * 1024 * 1024 + 7, 'c');
    const Path source {sandbox.writeFile(u"src/file"_s, content)};
    const Path sourceLink {sandbox.filePath(u"src/link"_s)};
    ASSERT_TRUE(QFile::link(source.data(), sourceLink.data()));
    // Unlike copyFile(), the durable copy replaces a file already at the target.
    const Path target {sandbox.writeFile(u"dst/file"_s, "old")};

    EXPECT_TRUE(Utils::Fs::copyFileDurably(source, target));
    EXPECT_EQ(CoreTest::contentOf(target), content);
    EXPECT_EQ(CoreTest::contentOf(source), content);

    struct Case
    {
        const char *name;
        Path from;
    };
    // The link leads to a good regular file, so it is refused for being a link and not because of
    // its target.
    const QList<Case> refused {
        {"symbolic link", sourceLink},
        {"folder", Path(sandbox.filePath(u"src"_s))},
        {"missing", Path(sandbox.filePath(u"src/missing"_s))},
    };
    const Path other {sandbox.writeFile(u"dst/other"_s, "kept")};
    for (const Case &c : refused)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Utils::Fs::copyFileDurably(c.from, other));
        EXPECT_EQ(CoreTest::contentOf(other), "kept");
    }
    // No temporary copy is left behind.
    EXPECT_EQ(QDir(sandbox.filePath(u"dst"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            , (QStringList {u"file"_s, u"other"_s}));
}

TEST(Fs, DurableMoveMakesFoldersAndCrossesFileSystems)
{
    const TestUtils::Sandbox sandbox;
    const Path source {sandbox.writeFile(u"a"_s, "moved")};
    const Path target {sandbox.filePath(u"new/sub/a"_s)};
    EXPECT_TRUE(Utils::Fs::moveFileDurably(source, target));
    EXPECT_EQ(CoreTest::contentOf(target), "moved");
    EXPECT_FALSE(Utils::Fs::entryExists(source));
    // The first move took the source away, so there is nothing left to move.
    EXPECT_FALSE(Utils::Fs::moveFileDurably(source, Path(sandbox.filePath(u"b"_s))));

    // Memory-backed /dev/shm is another file system than the sandbox's on
    // most machines; where it is not, the rename above already said it all.
    QTemporaryDir elsewhere {u"/dev/shm/zdx-fs-XXXXXX"_s};
    struct stat here {};
    struct stat there {};
    // st_dev identifies the device holding a folder. Equal values mean one file system, where the
    // rest would only repeat the move within the sandbox.
    if (!elsewhere.isValid() || (::stat(QFile::encodeName(sandbox.path()).constData(), &here) != 0)
            || (::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0) || (here.st_dev == there.st_dev))
    {
        GTEST_SKIP() << "no second file system to move across";
    }
    const Path far {elsewhere.path() + u"/far"_s};
    {
        // The inner scope closes the file, so its six bytes are written out before the move.
        QFile file {far.data()};
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && (file.write("across") == 6));
    }
    const Path back {sandbox.filePath(u"back/far"_s)};
    EXPECT_TRUE(Utils::Fs::moveFileDurably(far, back));
    EXPECT_EQ(CoreTest::contentOf(back), "across");
    EXPECT_FALSE(Utils::Fs::entryExists(far));
    // Hidden entries are listed too, so a leftover temporary copy would show up.
    EXPECT_EQ(QDir(sandbox.filePath(u"back"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            , QStringList {u"far"_s});
}

TEST(Fs, Queries)
{
    const TestUtils::Sandbox sandbox;
    const Path file {sandbox.writeFile(u"f"_s, "x")};
    const Path link {sandbox.filePath(u"link"_s)};
    ASSERT_TRUE(QFile::link(file.data(), link.data()));
    const Path missing {sandbox.filePath(u"missing"_s)};

    EXPECT_TRUE(Utils::Fs::isRegularFile(file));
    // Links are followed here, in contrast to copyFileDurably().
    EXPECT_TRUE(Utils::Fs::isRegularFile(link));
    EXPECT_FALSE(Utils::Fs::isRegularFile(Path(sandbox.path())));
    EXPECT_FALSE(Utils::Fs::isRegularFile(missing));
    EXPECT_FALSE(Utils::Fs::isDir(file));

    EXPECT_TRUE(Utils::Fs::lastModified(file).isValid());
    EXPECT_FALSE(Utils::Fs::lastModified(missing).isValid());

    EXPECT_GT(Utils::Fs::freeDiskSpaceOnPath(Path(sandbox.path())), 0);
    // -1 marks an unknown amount and keeps it apart from a full disk, which has 0 bytes free.
    EXPECT_EQ(Utils::Fs::freeDiskSpaceOnPath(missing), -1);

    EXPECT_FALSE(Utils::Fs::isNetworkFileSystem(missing));
    // /proc is a virtual file system of the local kernel, not a network mount.
    EXPECT_FALSE(Utils::Fs::isNetworkFileSystem(Path(u"/proc"_s)));
}

TEST(Fs, NameRepairReplacesRunsWithOnePad)
{
    struct Case
    {
        QString name;
        QString pad;
        QString fileName;
        QString path;
    };
    // The file name form also replaces '/' and '\' and trims outer spaces; the path form keeps all
    // of these. In the row with q and w, five characters in a row become one '-' in the file name,
    // while the path keeps the backslash and turns the other four into one '-'.
    const Case cases[] = {
        {u"  a<b>c  "_s, u" "_s, u"a b c"_s, u"  a b c  "_s},
        {u"x/y"_s, u"_"_s, u"x_y"_s, u"x/y"_s},
        {u"cat/sub:x"_s, u" "_s, u"cat sub x"_s, u"cat/sub x"_s},
        {u"a::b"_s, u"_"_s, u"a_b"_s, u"a_b"_s},
        {u"q\\?|*\"w"_s, u"-"_s, u"q-w"_s, u"q\\-w"_s},
        {u"plain name.txt"_s, u"_"_s, u"plain name.txt"_s, u"plain name.txt"_s},
    };
    // The bindings follow the field order of Case. All four are strings, so reordering the fields
    // would still compile but mix up inputs and expectations.
    for (const auto &[name, pad, fileName, path] : cases)
    {
        EXPECT_EQ(Utils::Fs::toValidFileName(name, pad), fileName) << name.toStdString();
        EXPECT_EQ(Utils::Fs::toValidPath(name, pad), Path(path)) << name.toStdString();
    }
}
