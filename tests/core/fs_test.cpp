#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "core/fs.h"
#include "support/printers.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    mode_t modeOf(const Path &path)
    {
        struct stat info {};
        ::lstat(QFile::encodeName(path.data()).constData(), &info);
        return info.st_mode;
    }
}

TEST(Fs, TempPathIsAPrivateFolderOfThisProcess)
{
    const Path folder = Utils::Fs::tempPath();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(folder.parentPath(), Path(QDir::tempPath()));
    EXPECT_TRUE(folder.filename().startsWith(u".Zendrix-"_s)) << folder.data().toStdString();
    EXPECT_TRUE(S_ISDIR(modeOf(folder)));
    EXPECT_EQ(modeOf(folder) & 0777, 0700u);
    EXPECT_EQ(Utils::Fs::tempPath(), folder);

    // Deleted between two calls: made again under the same name.
    ASSERT_TRUE(QDir(folder.data()).removeRecursively());
    EXPECT_EQ(Utils::Fs::tempPath(), folder);
    EXPECT_EQ(modeOf(folder) & 0777, 0700u);
    QDir(folder.data()).removeRecursively();
}

TEST(Fs, TempPathNeverAdoptsWhatOthersPutInItsPlace)
{
    const TestUtils::Sandbox sandbox;
    const Path folder = Utils::Fs::tempPath();
    ASSERT_TRUE(QDir(folder.data()).removeRecursively());

    // Someone else plants a link to a folder of theirs under our name.
    ASSERT_TRUE(QFile::link(sandbox.path(), folder.data()));
    const Path replacement = Utils::Fs::tempPath();
    EXPECT_NE(replacement, folder);
    EXPECT_TRUE(S_ISDIR(modeOf(replacement)));
    EXPECT_EQ(modeOf(replacement) & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(folder.data()).isSymLink()) << "the planted link is not ours to remove";
    QFile::remove(folder.data());

    // A folder that others may enter is not ours either.
    ASSERT_EQ(::chmod(QFile::encodeName(replacement.data()).constData(), 0777), 0);
    const Path third = Utils::Fs::tempPath();
    EXPECT_NE(third, replacement);
    QDir(replacement.data()).removeRecursively();
    QDir(third.data()).removeRecursively();
}
