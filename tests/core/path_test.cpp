/*
 * Checks the Path value type and its list helpers, from normalising and splitting to joining,
 * comparing and finding root folders. Most tests walk a table of texts, build Path objects from
 * them and compare the result as text or as another Path. Since construction already normalises,
 * differently written texts can stand for equal paths, which equality, hashing and stream reading
 * rely on. Files are created only by the existence test, in its own sandbox.
 */
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QMetaType>
#include <QSet>
#include <QVariant>

#include <gtest/gtest.h>

#include "core/path.h"
#include "support/printers.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    struct TextCase
    {
        QString input;
        QString expected;
    };

    // Two inputs and a result, filled by position. ParentAndFilename reads the same fields as
    // path, parent and file name.
    struct PairCase
    {
        QString left;
        QString right;
        QString expected;
    };

    // Builds each entry with the Path constructor, so expected lists are normalised in the same
    // way as the tested ones.
    PathList toPaths(const QStringList &texts)
    {
        PathList paths;
        for (const QString &text : texts)
            paths.append(Path(text));
        return paths;
    }
}

TEST(Path, NormalisesOnlyTextsWithSeparators)
{
    // A text without a slash is kept as it is, which is why a lone . or .. survives. Otherwise
    // doubled and trailing slashes and . go, and .. cancels the folder before it:
    // /local/usr/../bin becomes /local/bin. Leading .. in a relative path have nothing to cancel
    // and stay. A backslash is an ordinary character.
    const TextCase cases[] = {
        {u""_s, u""_s},
        {u"a"_s, u"a"_s},
        {u"."_s, u"."_s},
        {u".."_s, u".."_s},
        {u"./a"_s, u"a"_s},
        {u"a//b/"_s, u"a/b"_s},
        {u"/"_s, u"/"_s},
        {u"a\\b"_s, u"a\\b"_s},
        {u"local/../bin"_s, u"bin"_s},
        {u"/local/usr/../bin"_s, u"/local/bin"_s},
        {u"../../a/./b"_s, u"../../a/b"_s},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(Path(input).data(), expected) << input.toStdString();

    // Bytes of a std::string are read as UTF-8: c3 a9 is é. The next check covers the way back to
    // the file system type.
    EXPECT_EQ(Path(std::string("dir//caf\xc3\xa9/")).data(), u"dir/café"_s);
    EXPECT_EQ(Path(u"dir/café"_s).toStdFsPath(), std::filesystem::path("dir/caf\xc3\xa9"));
}

TEST(Path, ValidityAndKindOfPath)
{
    EXPECT_FALSE(Path().isValid());
    EXPECT_TRUE(Path().isEmpty());
    EXPECT_TRUE(Path(u"a"_s).isValid());
    // A NUL cannot be part of a file name, since system calls would end the name there.
    EXPECT_FALSE(Path(u"a"_s + QChar(u'\0') + u"b"_s).isValid());

    EXPECT_TRUE(Path(u"/a"_s).isAbsolute());
    EXPECT_FALSE(Path(u"/a"_s).isRelative());
    EXPECT_TRUE(Path(u"a/b"_s).isRelative());
    // Resource paths are never absolute on disk.
    EXPECT_FALSE(Path(u":/www/index.html"_s).isAbsolute());
    EXPECT_TRUE(Path(u":/www/index.html"_s).isRelative());
}

TEST(Path, ExistsLooksAtTheDisk)
{
    const TestUtils::Sandbox sandbox;
    const Path file {sandbox.writeFile(u"f.txt"_s, "x")};
    EXPECT_TRUE(file.exists());
    EXPECT_FALSE((file + u"-missing").exists());
    // The empty path must not stand for the current folder.
    EXPECT_FALSE(Path().exists());
}

TEST(Path, ParentAndFilename)
{
    // The root has neither parent nor name. A bare name has an empty parent, while /a has the
    // root.
    const PairCase cases[] = {
        // path, parent, file name
        {u"/"_s, u""_s, u""_s},
        {u"/a"_s, u"/"_s, u"a"_s},
        {u"a"_s, u""_s, u"a"_s},
        {u"/a/b"_s, u"/a"_s, u"b"_s},
        {u"a/b.c/d"_s, u"a/b.c"_s, u"d"_s},
    };
    for (const auto &[path, parent, name] : cases)
    {
        EXPECT_EQ(Path(path).parentPath(), Path(parent)) << path.toStdString();
        EXPECT_EQ(Path(path).filename(), name) << path.toStdString();
    }
}

TEST(Path, Extension)
{
    // Only the file name counts, so the dot in dir.d/file is ignored. The double suffix .tar.gz is
    // taken whole and keeps its case. A closing dot alone gives nothing, yet a.b. gives .b. with
    // both dots.
    const TextCase cases[] = {
        {u"x/file.!zD"_s, u".!zD"_s},
        {u"archive."_s, u""_s},
        {u"a.b."_s, u".b."_s},
        {u"dir.d/file"_s, u""_s},
        {u".hidden"_s, u".hidden"_s},
        {u"."_s, u""_s},
        {u"x/data.tar.gz"_s, u".tar.gz"_s},
        {u"x/DATA.TAR.GZ"_s, u".TAR.GZ"_s},
    };
    for (const auto &[input, expected] : cases)
    {
        const Path path {input};
        EXPECT_EQ(path.extension(), expected) << input.toStdString();
        // Exactly the extension's characters go: x/data.tar.gz loses 7 and leaves x/data.
        // Comparing with the raw input works because these texts are already in normal form.
        EXPECT_EQ(path.removeExtension().data(), input.chopped(expected.size())) << input.toStdString();
    }
}

TEST(Path, NamedExtensionIgnoresCase)
{
    EXPECT_TRUE(Path(u"x.torrent"_s).hasExtension(u".TORRENT"));
    EXPECT_FALSE(Path(u"x.torrent.txt"_s).hasExtension(u".torrent"));
    EXPECT_EQ(Path(u"d/x.Torrent"_s).removeExtension(u".torrent"), Path(u"d/x"_s));
    // An extension other than the named one is left in place.
    EXPECT_EQ(Path(u"x.txt"_s).removeExtension(u".torrent"), Path(u"x.txt"_s));
}

TEST(Path, HasAncestor)
{
    struct Case
    {
        QString path;
        QString folder;
        bool expected;
    };
    // Whole components have to match, so a/bc is not inside a/b, and a path is not its own
    // ancestor. The root and the empty path count as nobody's ancestor here, so /a/b under / gives
    // false.
    const Case cases[] = {
        {u"a/b/c"_s, u"a/b"_s, true},
        {u"a/b/c"_s, u"a"_s, true},
        {u"a/bc"_s, u"a/b"_s, false},
        {u"a/b"_s, u"a/b"_s, false},
        {u"A/b/c"_s, u"a/b"_s, false},
        {u"/a/b"_s, u"/"_s, false},
        {u"a/b"_s, u""_s, false},
    };
    for (const auto &[path, folder, expected] : cases)
        EXPECT_EQ(Path(path).hasAncestor(Path(folder)), expected) << path.toStdString() << " in " << folder.toStdString();
}

TEST(Path, EqualityAndHashAreCaseSensitive)
{
    EXPECT_NE(Path(u"A/b"_s), Path(u"a/b"_s));
    // Hashes of unequal values may collide in general; this pair shows that case is not folded
    // before hashing.
    EXPECT_NE(qHash(Path(u"A/b"_s)), qHash(Path(u"a/b"_s)));
    EXPECT_EQ(Path(u"a//b/"_s), Path(u"a/b"_s));
    // Hashes can only be compared under the same seed, so 7 is passed to both.
    EXPECT_EQ(qHash(Path(u"a//b/"_s), 7), qHash(Path(u"a/b"_s), 7));

    // ./a/b normalises to a/b, so two of the three entries fall together.
    const QSet<Path> set {Path(u"a/b"_s), Path(u"./a/b"_s), Path(u"A/b"_s)};
    EXPECT_EQ(set.size(), 2);
}

TEST(Path, JoinAndAppend)
{
    // An absolute right side does not replace the left: /a with /b gives /a/b. The joined text is
    // normalised again, so a with ../b gives b. An empty side yields the other one.
    const PairCase joins[] = {
        {u"a"_s, u""_s, u"a"_s},
        {u""_s, u"b"_s, u"b"_s},
        {u"/a"_s, u"/b"_s, u"/a/b"_s},
        {u"a"_s, u"../b"_s, u"b"_s},
        {u"/x/y"_s, u"z/w"_s, u"/x/y/z/w"_s},
    };
    for (const auto &[left, right, expected] : joins)
        EXPECT_EQ((Path(left) / Path(right)).data(), expected) << left.toStdString() << " / " << right.toStdString();

    // Unlike the slash operator, + lengthens the last name instead of adding a component.
    EXPECT_EQ(Path(u"/x/settings"_s) + u"_new", Path(u"/x/settings_new"_s));
    Path path {u"/x/log"_s};
    path += u".bak";
    EXPECT_EQ(path, Path(u"/x/log.bak"_s));
    // Appending a separator-bearing suffix normalises the result.
    EXPECT_EQ(Path(u"a"_s) + u"//b/", Path(u"a/b"_s));
}

TEST(Path, RelativePathOf)
{
    // A path relative to itself is a dot, not an empty text. Each base folder that is not shared
    // costs one step up: from a/b to c takes two, giving ../../c.
    const PairCase cases[] = {
        {u"/a/b"_s, u"/a/b/c/d"_s, u"c/d"_s},
        {u"/a/b"_s, u"/a/x"_s, u"../x"_s},
        {u"/a/b"_s, u"/a/b"_s, u"."_s},
        // Both relative: both are taken from the home folder.
        {u"a"_s, u"a/b/c"_s, u"b/c"_s},
        {u"a/b"_s, u"c"_s, u"../../c"_s},
    };
    for (const auto &[base, child, expected] : cases)
        EXPECT_EQ(Path(base).relativePathOf(Path(child)).data(), expected) << base.toStdString() << " -> " << child.toStdString();
}

TEST(Path, CommonPath)
{
    // Whole components are compared, so a/bc and a/b share a. Paths that share nothing beyond the
    // root give an empty path, not /.
    const PairCase cases[] = {
        {u"a/b/c"_s, u"a/b/d"_s, u"a/b"_s},
        {u"a/b"_s, u"a/b/c"_s, u"a/b"_s},
        {u"a/bc"_s, u"a/b"_s, u"a"_s},
        {u"/a"_s, u"/b"_s, u""_s},
        {u"/a/b"_s, u"/a/c"_s, u"/a"_s},
        {u"x"_s, u"y"_s, u""_s},
        {u""_s, u"a"_s, u""_s},
    };
    for (const auto &[left, right, expected] : cases)
        EXPECT_EQ(Path::commonPath(Path(left), Path(right)).data(), expected) << left.toStdString() << " ^ " << right.toStdString();
}

TEST(Path, RootFolderOfAList)
{
    struct Case
    {
        QStringList paths;
        QString root;
    };
    // There is a root only when the entries all lie in the same first folder. A bare file beside
    // r/a breaks that, and so does an absolute path; an empty list has none.
    const Case cases[] = {
        {{u"r/a"_s, u"r/b/c"_s}, u"r"_s},
        {{u"r/a"_s, u"s/b"_s}, u""_s},
        {{u"r/a"_s, u"file"_s}, u""_s},
        {{u"a/x"_s}, u"a"_s},
        {{}, u""_s},
        {{u"/a"_s, u"r/b"_s}, u""_s},
    };
    for (const auto &[texts, root] : cases)
        EXPECT_EQ(Path::findRootFolder(toPaths(texts)).data(), root) << texts.join(u',').toStdString();

    PathList list = toPaths({u"r/a"_s, u"r/b/c"_s});
    // Changes the list in place; the checks further down go on with the stripped entries.
    Path::stripRootFolder(list);
    EXPECT_EQ(list, toPaths({u"a"_s, u"b/c"_s}));

    PathList noRoot = toPaths({u"r/a"_s, u"s/b"_s});
    // Without a common root nothing may be cut, or r/a and s/b would lose folders that tell them
    // apart.
    Path::stripRootFolder(noRoot);
    EXPECT_EQ(noRoot, toPaths({u"r/a"_s, u"s/b"_s}));

    Path::addRootFolder(list, Path(u"top"_s));
    EXPECT_EQ(list, toPaths({u"top/a"_s, u"top/b/c"_s}));
    // An empty root adds nothing, so the entries keep the top folder from the call before.
    Path::addRootFolder(list, Path());
    EXPECT_EQ(list, toPaths({u"top/a"_s, u"top/b/c"_s}));
}

TEST(Path, DataStreamNormalisesWhatItReads)
{
    QByteArray bytes;
    {
        QDataStream out {&bytes, QIODevice::WriteOnly};
        // The second value is written as a plain QString and read as a Path below. That works only
        // while both share one stream format, and it brings in a text that no Path constructor has
        // cleaned.
        out << Path(u"/a/b"_s) << u"x//y/"_s;
    }
    QDataStream in {bytes};
    Path first;
    Path second;
    in >> first >> second;
    EXPECT_EQ(first, Path(u"/a/b"_s));
    EXPECT_EQ(second.data(), u"x/y"_s);
}

TEST(Path, TravelsInVariantsByRegisteredName)
{
    // An unregistered name would give an invalid QMetaType, which does not equal the one from
    // fromType.
    EXPECT_EQ(QMetaType::fromName("Path"), QMetaType::fromType<Path>());
    EXPECT_EQ(QMetaType::fromName("PathList"), QMetaType::fromType<PathList>());

    const PathList list {Path(u"a"_s), Path(u"/b/c"_s)};
    const QVariant variant = QVariant::fromValue(list);
    EXPECT_EQ(variant.value<PathList>(), list);
}
