/*
 * Checks the rules of the path-based renames in AbstractFileStorage against a fake that notes the
 * requested renames instead of carrying them out. A table runs file and folder renames over one
 * fixed list of paths; a case either leaves renames behind or throws an exact message and leaves
 * none. A separate test pins down which indexes a folder rename touches and the paths they get.
 */
#include <optional>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "support/printers.h"
#include "torrent/abstractfilestorage.h"

using namespace BitTorrent;
using namespace Qt::Literals::StringLiterals;

namespace
{
    // Records the renames the checked operations ask for.
    class FakeFileStorage final : public AbstractFileStorage
    {
    public:
        explicit FakeFileStorage(const QStringList &paths)
        {
            for (const QString &path : paths)
                m_paths.append(Path(path));
        }

        int filesCount() const override { return static_cast<int>(m_paths.size()); }
        Path filePath(const int index) const override { return m_paths.value(index); }
        qlonglong fileSize(int) const override { return 1; }
        // Leaves m_paths as it is, so lookups keep seeing the original list throughout a rename.
        // This override alone would hide the base class's path-based overload, hence the using
        // line.
        void renameFile(const int index, const Path &newPath) override { renames.append({index, newPath}); }
        using AbstractFileStorage::renameFile;

        QList<std::pair<int, Path>> renames;

    private:
        PathList m_paths;
    };

    struct RenameCase
    {
        // Becomes part of the test's name, so it must be unique and hold only letters, digits or
        // underscores.
        const char *name;
        bool folder;
        QString oldPath;
        QString newPath;
        std::optional<QString> error;  // none: the rename goes through
    };

    // GoogleTest finds this by argument type; otherwise it would print the parameter as raw bytes.
    void PrintTo(const RenameCase &c, std::ostream *os)
    {
        *os << c.name;
    }

    class RenameTest : public testing::TestWithParam<RenameCase>
    {
    };
}

TEST_P(RenameTest, ChecksBeforeRenaming)
{
    const RenameCase &c = GetParam();
    FakeFileStorage storage {{u"a.txt"_s, u"b.txt"_s, u"dir/x.bin"_s, u"dir/sub/y.bin"_s, u"dir2/z.bin"_s, u"dirx"_s}};

    try
    {
        if (c.folder)
            storage.renameFolder(Path(c.oldPath), Path(c.newPath));
        else
            storage.renameFile(Path(c.oldPath), Path(c.newPath));
        // The streamed text is evaluated only when the check fails, which is just when error holds
        // a value to dereference.
        EXPECT_FALSE(c.error.has_value()) << "expected: " << c.error->toStdString();
        EXPECT_FALSE(storage.renames.isEmpty());
    }
    catch (const RuntimeError &err)
    {
        // ASSERT leaves the test here on an unexpected error, before the next line would
        // dereference an empty optional.
        ASSERT_TRUE(c.error.has_value()) << "unexpected: " << err.message().toStdString();
        EXPECT_EQ(err.message(), *c.error);
        // A refused rename must be refused as a whole, with no file renamed before the throw.
        EXPECT_TRUE(storage.renames.isEmpty());
    }
}

// AbsoluteBeforeLookup names an old path that is not in the storage, so its message shows that the
// new path is checked first. In ParentStepsCleanedAway "dir" and the first ".." cancel out, and
// the message quotes the cleaned path. FileToItself must still ask for a rename and not report an
// existing file.
INSTANTIATE_TEST_SUITE_P(Cases, RenameTest, testing::Values(
    RenameCase {"FileRenamed", false, u"a.txt"_s, u"c.txt"_s, std::nullopt},
    RenameCase {"FileToItself", false, u"a.txt"_s, u"a.txt"_s, std::nullopt},
    RenameCase {"EmptyOld", false, QString(), u"c.txt"_s, u"The old path is invalid: ''."_s},
    RenameCase {"EmptyNew", false, u"a.txt"_s, QString(), u"The new path is invalid: ''."_s},
    RenameCase {"AbsoluteBeforeLookup", false, u"nothing.txt"_s, u"/etc/passwd"_s, u"Absolute path isn't allowed: '/etc/passwd'."_s},
    RenameCase {"ParentStep", false, u"a.txt"_s, u"../escaped.txt"_s, u"The new path is invalid: '../escaped.txt'."_s},
    RenameCase {"ParentStepsCleanedAway", false, u"a.txt"_s, u"dir/../../escaped.txt"_s, u"The new path is invalid: '../escaped.txt'."_s},
    RenameCase {"TheFolderItself", false, u"a.txt"_s, u"dir/.."_s, u"The new path is invalid: '.'."_s},
    RenameCase {"CurrentStepIsCleanedAway", false, u"a.txt"_s, u"dir/./c.txt"_s, std::nullopt},
    RenameCase {"FileExists", false, u"a.txt"_s, u"b.txt"_s, u"The file already exists: 'b.txt'."_s},
    RenameCase {"NoSuchFile", false, u"missing.txt"_s, u"c.txt"_s, u"No such file: 'missing.txt'."_s},
    RenameCase {"FolderRenamed", true, u"dir"_s, u"dir3"_s, std::nullopt},
    RenameCase {"FolderExists", true, u"dir"_s, u"dir2"_s, u"The folder already exists: 'dir2'."_s},
    RenameCase {"NoSuchFolder", true, u"nope"_s, u"dir3"_s, u"No such folder: 'nope'."_s},
    RenameCase {"FolderParentStep", true, u"dir"_s, u"../out"_s, u"The new path is invalid: '../out'."_s},
    RenameCase {"FolderToTheTorrentsFolder", true, u"dir"_s, u"."_s, u"The new path is invalid: '.'."_s}
), [](const testing::TestParamInfo<RenameCase> &info) { return std::string(info.param.name); });

TEST(RenameFolderTest, MovesEveryFileInsideAtAnyDepth)
{
    FakeFileStorage storage {{u"dir/x.bin"_s, u"dirx"_s, u"dir/sub/y.bin"_s}};
    storage.renameFolder(Path(u"dir"_s), Path(u"new/dir"_s));

    // Index 1 is absent because "dirx" merely starts with the same letters as "dir". The part
    // below the folder, such as "sub/y.bin", is kept.
    const QList<std::pair<int, Path>> expected {{0, Path(u"new/dir/x.bin"_s)}, {2, Path(u"new/dir/sub/y.bin"_s)}};
    EXPECT_EQ(storage.renames, expected);
}
