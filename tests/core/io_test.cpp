/*
 * Checks reading, opening and saving of files on real entries in a sandbox. Reads are tested for
 * their size limit, the kind of error and the exact message, both by path and relative to an open
 * folder. Saves are read back with contentOf() and compared with the expected bytes, and their
 * permissions and leftovers in the folder are looked at as well. For bencoded saves,
 * bencodeInMemory() supplies the bytes that the streamed form has to match.
 */
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/io.h"
#include "filehelpers.h"
#include "support/printers.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;
using CoreTest::contentOf;

namespace
{
    libtorrent::entry bigEntry()
    {
        libtorrent::entry entry;
        entry["name"] = "sample";
        auto &list = entry["pieces"].list();
        // Each string encodes to 9 bytes, such as "7:aaaaaaa", so the list alone takes 18,000
        // bytes. The changing letter makes blocks written in the wrong order visible.
        for (int i = 0; i < 2000; ++i)
            list.emplace_back(std::string(7, static_cast<char>('a' + (i % 26))));
        return entry;
    }

    std::vector<char> bencodeInMemory(const libtorrent::entry &entry)
    {
        std::vector<char> bytes;
        libtorrent::bencode(std::back_inserter(bytes), entry);
        return bytes;
    }

    QByteArray toByteArray(const std::vector<char> &bytes)
    {
        // Copies the bytes, so the result stays valid after a temporary vector is gone.
        return {bytes.data(), static_cast<qsizetype>(bytes.size())};
    }
}

TEST(IO, ReadFileHonoursTheSizeLimit)
{
    const TestUtils::Sandbox sandbox;
    const Path file {sandbox.writeFile(u"ten.bin"_s, "0123456789")};

    // The file has 10 bytes: a limit equal to the size still passes, and -1 means no limit.
    for (const qint64 limit : {qint64(10), qint64(-1), qint64(1000)})
    {
        const auto result = Utils::IO::readFile(file, limit);
        ASSERT_TRUE(result.has_value()) << limit << ": " << result.error().message.toStdString();
        EXPECT_EQ(result.value(), QByteArray("0123456789"));
    }

    // One byte below the size is enough to refuse the file, and the message names both numbers.
    const auto tooBig = Utils::IO::readFile(file, 9);
    ASSERT_FALSE(tooBig.has_value());
    EXPECT_EQ(tooBig.error().kind, Utils::IO::ReadError::ExceedSize);
    EXPECT_EQ(tooBig.error().message
        , u"File size exceeds limit. File: \"%1\". File size: 10. Size limit: 9"_s.arg(file.data()));
}

TEST(IO, ReadFileOfEmptyAndMissingFiles)
{
    const TestUtils::Sandbox sandbox;

    // A limit of 0 still admits an empty file, so 0 does not mean "no limit" and an empty result
    // is not an error.
    const auto empty = Utils::IO::readFile(Path(sandbox.writeFile(u"empty"_s, {})), 0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty.value().isEmpty());

    const Path missing {sandbox.filePath(u"missing.json"_s)};
    const auto result = Utils::IO::readFile(missing, -1);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Utils::IO::ReadError::OpenFailed);
    EXPECT_TRUE(result.error().message.startsWith(u"File open error. File: \"%1\". Error: \""_s.arg(missing.data())))
        << result.error().message.toStdString();
    EXPECT_TRUE(result.error().message.contains(u"No such file or directory"_s)) << result.error().message.toStdString();
}

TEST(IO, OnlyRegularFilesAreOpenedAndNothingBlocks)
{
    const TestUtils::Sandbox sandbox;
    const QString fifo = sandbox.filePath(u"pipe"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = sandbox.filePath(u"link"_s);
    // The link is followed, so it is refused for the FIFO behind it; a link to a regular file is
    // not covered here.
    ASSERT_TRUE(QFile::link(fifo, link));

    // A FIFO without a writer would hold a blocking open() for ever, whether
    // for reading or for appending; a device may never end.
    for (const QString &path : {fifo, link, sandbox.path(), u"/dev/zero"_s, u"/dev/null"_s})
    {
        const auto result = Utils::IO::readFile(Path(path), -1);
        ASSERT_FALSE(result.has_value()) << path.toStdString();
        EXPECT_EQ(result.error().kind, Utils::IO::ReadError::NotRegularFile) << path.toStdString();
        EXPECT_EQ(result.error().message, u"File open error. File: \"%1\". Error: \"not a regular file\""_s.arg(path));

        for (const QIODevice::OpenMode mode : {QIODevice::OpenMode(QIODevice::ReadOnly)
                , (QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)})
        {
            QFile file;
            const auto opened = Utils::IO::openRegularFile(file, Path(path), mode);
            ASSERT_FALSE(opened.has_value()) << path.toStdString();
            EXPECT_EQ(opened.error(), u"not a regular file"_s) << path.toStdString();
            // A refused open must leave the caller's QFile closed.
            EXPECT_FALSE(file.isOpen());
        }
    }

    // A regular file is read or appended to; a missing one is made for appending.
    const Path log {sandbox.filePath(u"new.log"_s)};
    {
        // The scope closes the first writer, so its line is in the file before the second one
        // appends.
        QFile file;
        ASSERT_TRUE(Utils::IO::openRegularFile(file, log, (QIODevice::WriteOnly | QIODevice::Append)).has_value());
        file.write("one\n");
    }
    {
        QFile file;
        ASSERT_TRUE(Utils::IO::openRegularFile(file, log, (QIODevice::WriteOnly | QIODevice::Append)).has_value());
        file.write("two\n");
    }
    QFile file;
    // Without a mode the file is opened for reading.
    ASSERT_TRUE(Utils::IO::openRegularFile(file, log).has_value());
    EXPECT_EQ(file.readAll(), "one\ntwo\n");
    EXPECT_TRUE(Utils::IO::checkRegularFile(log).has_value());
    // A missing file gives the system's own error text and not "not a regular file", so callers
    // can tell the two apart.
    EXPECT_EQ(Utils::IO::checkRegularFile(Path(sandbox.filePath(u"missing"_s))).error(), u"No such file or directory"_s);
}

// Files of an open folder, named relative to it, answer as by their path;
// the messages name the whole path.
TEST(IO, ReadFileAtAnswersAsReadFileDoes)
{
    const TestUtils::Sandbox sandbox;
    sandbox.writeFile(u"record"_s, "0123456789");
    sandbox.writeFile(u"empty"_s, "");
    ASSERT_EQ(::mkfifo(QFile::encodeName(sandbox.filePath(u"pipe"_s)).constData(), 0600), 0);
    ASSERT_TRUE(QDir(sandbox.path()).mkdir(u"folder"_s));
    // O_DIRECTORY makes open() fail on anything but a folder. The descriptor belongs to the test,
    // which closes it at the end.
    const int folderFD = ::open(QFile::encodeName(sandbox.path()).constData(), (O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(folderFD, 0);
    // Must name the same folder as the descriptor, because the messages are compared with those of
    // readFile() on the full path.
    const Path folder {sandbox.path()};

    EXPECT_EQ(Utils::IO::readFileAt(folderFD, folder, u"record"_s, 10).value(), "0123456789");
    EXPECT_EQ(Utils::IO::readFileAt(folderFD, folder, u"empty"_s, 0).value(), "");

    struct Case
    {
        QString name;
        qint64 limit;
        Utils::IO::ReadError::Code kind;
    };
    for (const Case &c : {Case {u"record"_s, 9, Utils::IO::ReadError::ExceedSize}
            , Case {u"missing"_s, -1, Utils::IO::ReadError::OpenFailed}
            , Case {u"pipe"_s, -1, Utils::IO::ReadError::NotRegularFile}
            , Case {u"folder"_s, -1, Utils::IO::ReadError::NotRegularFile}})
    {
        SCOPED_TRACE(c.name.toStdString());
        const auto result = Utils::IO::readFileAt(folderFD, folder, c.name, c.limit);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
        // Reads the same file by its path with the same limit, so the expected message need not be
        // spelled out here.
        const auto byPath = Utils::IO::readFile(Path(sandbox.filePath(c.name)), c.limit);
        EXPECT_EQ(result.error().message, byPath.error().message);
        EXPECT_TRUE(result.error().message.contains(sandbox.filePath(c.name)));
    }
    ::close(folderFD);
}

TEST(IO, ReadFileInTextModeAcceptsTheShorterContent)
{
    const TestUtils::Sandbox sandbox;
    const Path file {sandbox.writeFile(u"crlf.txt"_s, "a\r\nb\r\n")};

    const auto result = Utils::IO::readFile(file, -1, QIODevice::Text);
    ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
    // Text mode turns "\r\n" into "\n", so 6 bytes on disk become 4. Fewer bytes than the file
    // size must not be taken for a failed read.
    EXPECT_EQ(result.value(), QByteArray("a\nb\n"));
}

TEST(IO, SaveToFileCreatesFoldersAndReplacesContent)
{
    const TestUtils::Sandbox sandbox;
    // Neither "new" nor "new/deeper" exists, so the first save has to make both.
    const Path target = Path(sandbox.path()) / Path(u"new/deeper/data.json"_s);

    ASSERT_TRUE(Utils::IO::saveToFile(target, "first"_ba).has_value());
    EXPECT_EQ(contentOf(target), QByteArray("first"));

    ASSERT_TRUE(Utils::IO::saveToFile(target, "second, longer"_ba).has_value());
    EXPECT_EQ(contentOf(target), QByteArray("second, longer"));
    // Nothing but the target is left behind in the folder.
    EXPECT_EQ(QDir(target.parentPath().data()).entryList(QDir::Files | QDir::Hidden), QStringList {u"data.json"_s});
}

TEST(IO, SaveToFileFailsUnderARegularFile)
{
    const TestUtils::Sandbox sandbox;
    const Path blocker {sandbox.writeFile(u"blocker"_s, "I am a file")};

    // A regular file stands where a folder is needed, so the parent of the target cannot be made.
    // The save has to report that and leave the file as it was.
    const auto result = Utils::IO::saveToFile(blocker / Path(u"sub/data.json"_s), "x"_ba);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().isEmpty());
    EXPECT_EQ(contentOf(blocker), QByteArray("I am a file"));
}

TEST(IO, SaveToFileAppliesRequestedPermissionsBeforeWriting)
{
    const TestUtils::Sandbox sandbox;
    // Together these are mode 0600: read and write for the owner, nothing for group and others.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    const Path fresh = Path(sandbox.path()) / Path(u"secret.conf"_s);
    ASSERT_TRUE(Utils::IO::saveToFile(fresh, "key=value"_ba, ownerOnly).has_value());
    EXPECT_EQ((CoreTest::fileMode(fresh) & 0777), 0600u);

    // An existing readable file is tightened too.
    const Path existing {sandbox.writeFile(u"old.conf"_s, "old")};
    ::chmod(QFile::encodeName(existing.data()).constData(), 0644);
    ASSERT_TRUE(Utils::IO::saveToFile(existing, "new"_ba, ownerOnly).has_value());
    EXPECT_EQ((CoreTest::fileMode(existing) & 0777), 0600u);
    EXPECT_EQ(contentOf(existing), QByteArray("new"));

    // Without a request an existing file keeps its permissions.
    ::chmod(QFile::encodeName(existing.data()).constData(), 0640);
    ASSERT_TRUE(Utils::IO::saveToFile(existing, "newer"_ba).has_value());
    EXPECT_EQ((CoreTest::fileMode(existing) & 0777), 0640u);
}

TEST(IO, BencodedSaveStreamsTheSameBytesAsInMemoryEncoding)
{
    const TestUtils::Sandbox sandbox;
    const libtorrent::entry entry = bigEntry();
    const QByteArray expected = toByteArray(bencodeInMemory(entry));
    // Guards the sample itself: above 12,288 bytes it spans several 4096-byte blocks, so a save in
    // pieces is really put to the test.
    ASSERT_GT(expected.size(), 3 * 4096);

    const Path target = Path(sandbox.path()) / Path(u"resume.fastresume"_s);
    ASSERT_TRUE(Utils::IO::saveToFile(target, entry).has_value());
    EXPECT_EQ(contentOf(target), expected);

    // Files holding secrets ask for owner-only permissions here too.
    const Path secret = Path(sandbox.path()) / Path(u"secret.fastresume"_s);
    ASSERT_TRUE(Utils::IO::saveToFile(secret, entry, (QFileDevice::ReadOwner | QFileDevice::WriteOwner)).has_value());
    EXPECT_EQ((CoreTest::fileMode(secret) & 0777), 0600u);
    EXPECT_EQ(contentOf(secret), expected);

    // Unlike the byte form, the folder is not made.
    const auto inMissingFolder = Utils::IO::saveToFile(Path(sandbox.path()) / Path(u"nope/x.torrent"_s), entry);
    ASSERT_FALSE(inMissingFolder.has_value());
    EXPECT_FALSE(inMissingFolder.error().isEmpty());
}

TEST(IO, OutputIteratorCopiesShareOneBufferInOrder)
{
    const TestUtils::Sandbox sandbox;
    QFile file {sandbox.filePath(u"out"_s)};
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    {
        // The second argument is the buffer size, 3 bytes, kept tiny so that the buffer fills
        // twice within the eight letters.
        Utils::IO::FileOutputIterator first {file, 3};
        auto second = first;
        const QByteArray text = "abcdefgh";
        // Even positions go through `first` and odd ones through `second`. With a buffer for each
        // copy the file would begin "acebdf" instead of "abcdef".
        for (qsizetype i = 0; i < text.size(); ++i)
            *((i % 2) ? second : first)++ = text[i];
        // Only whole buffers have been written so far.
        file.flush();
        // Eight letters fill the 3-byte buffer twice, which makes 6 bytes in the file; "gh" is
        // still waiting. The flush before this empties QFile's own buffer, which could otherwise
        // hide what was written.
        EXPECT_EQ(file.size(), 6);
    }
    // The iterators left their scope just before and wrote the remaining "gh", so the file must
    // stay open until then.
    file.close();
    EXPECT_EQ(contentOf(Path(file.fileName())), QByteArray("abcdefgh"));
}

TEST(IO, SaveToTempFileLeavesAFileInTheProgramsTempFolder)
{
    const libtorrent::entry entry = bigEntry();
    const QByteArray bytes = "temporary content";

    const auto fromBytes = Utils::IO::saveToTempFile(bytes);
    const auto fromEntry = Utils::IO::saveToTempFile(entry);
    ASSERT_TRUE(fromBytes.has_value()) << fromBytes.error().toStdString();
    ASSERT_TRUE(fromEntry.has_value()) << fromEntry.error().toStdString();

    for (const Path &path : {fromBytes.value(), fromEntry.value()})
    {
        // tempPath() keeps giving the same folder while it exists and stays private, so it can be
        // asked again here.
        EXPECT_EQ(path.parentPath(), Utils::Fs::tempPath());
        EXPECT_TRUE(path.filename().startsWith(u"file_."_s)) << path.data().toStdString();
        // "file_." has 6 characters, which leaves 6 more to tell the files apart.
        EXPECT_EQ(path.filename().size(), 12) << path.data().toStdString();
    }
    EXPECT_NE(fromBytes.value(), fromEntry.value());
    EXPECT_EQ(contentOf(fromBytes.value()), bytes);
    EXPECT_EQ(contentOf(fromEntry.value()), toByteArray(bencodeInMemory(entry)));

    // The saved files outlive the calls that made them, so the test clears the folder itself.
    // tempPath() makes it again when next asked.
    QDir(Utils::Fs::tempPath().data()).removeRecursively();
}
