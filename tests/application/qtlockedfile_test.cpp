/*
 * Checks QtLockedFile's locks as other processes see them. Such locks belong to a process, so each
 * conflict is probed or created from a forked child. Closing any descriptor of a file also drops
 * all locks its process holds on it, so these tests must not open the lock file a second time in
 * the parent.
 */
#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "application/qtlockedfile.h"
#include "support/testutils.h"

using namespace Qt::Literals::StringLiterals;
using QtLP_Private::QtLockedFile;

namespace
{
    // Runs in a forked child: takes the lock without waiting, over the whole file.
    bool lockWholeFile(const QByteArray &name, const short type)
    {
        // Read and write access together allow either type of lock.
        const int fd = ::open(name.constData(), O_RDWR);
        // Start and length stay zero, and a length of zero reaches to the end of the file however
        // far it grows.
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        // The descriptor is left open on purpose, as closing it would release the lock; the
        // child's exit does that.
        return (fd >= 0) && (::fcntl(fd, F_SETLK, &fl) == 0);
    }

    // fcntl locks never conflict inside one process: ask a child whether it
    // could take a lock of the given type on the file.
    bool otherProcessCanLock(const QString &path, const short type)
    {
        const QByteArray name = path.toLocal8Bit();
        const pid_t child = ::fork();
        if (child == 0)
            _exit(lockWholeFile(name, type) ? 0 : 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that dies from a signal counts as unable to lock.
        return WIFEXITED(status) && (WEXITSTATUS(status) == 0);
    }
}

TEST(QtLockedFileTest, LockModesAgainstAnotherProcess)
{
    const TestUtils::Sandbox sandbox;
    const QString path = sandbox.filePath(u"lockfile"_s);
    QtLockedFile file {path};

    EXPECT_FALSE(file.lock(QtLockedFile::WriteLock, false)); // not open
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_FALSE(file.isLocked());

    ASSERT_TRUE(file.lock(QtLockedFile::WriteLock, false));
    // Asking again for the lock already held succeeds.
    EXPECT_TRUE(file.lock(QtLockedFile::WriteLock, false));
    EXPECT_EQ(file.lockMode(), QtLockedFile::WriteLock);
    EXPECT_FALSE(otherProcessCanLock(path, F_RDLCK));

    // Turns the write lock into a read lock without an unlock between: others may now read-lock
    // the file but not write-lock it.
    ASSERT_TRUE(file.lock(QtLockedFile::ReadLock, false));
    EXPECT_TRUE(otherProcessCanLock(path, F_RDLCK));
    EXPECT_FALSE(otherProcessCanLock(path, F_WRLCK));

    ASSERT_TRUE(file.unlock());
    EXPECT_FALSE(file.isLocked());
    EXPECT_TRUE(otherProcessCanLock(path, F_WRLCK));
    // Locking with NoLock is accepted even when nothing is held.
    EXPECT_TRUE(file.lock(QtLockedFile::NoLock, false));
}

TEST(QtLockedFileTest, TruncationIsRefused)
{
    const TestUtils::Sandbox sandbox;
    QtLockedFile file {sandbox.writeFile(u"lockfile"_s, "content")};
    EXPECT_FALSE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The seven bytes of "content" show that the refused open did not empty the file.
    EXPECT_EQ(file.size(), 7);
}

TEST(QtLockedFileTest, ConflictReportsTheLockIsTaken)
{
    const TestUtils::Sandbox sandbox;
    const QString path = sandbox.filePath(u"lockfile"_s);
    QtLockedFile file {path};
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));

    // One pipe tells the parent that the child has tried the lock, the other tells the child when
    // to let go.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const QByteArray name = path.toLocal8Bit();
    const pid_t holder = ::fork();
    if (holder == 0)
    {
        // Sent only after the attempt, so the parent cannot try its own lock too early.
        const char ok = lockWholeFile(name, F_WRLCK) ? 'y' : 'n';
        [[maybe_unused]] const ssize_t written = ::write(toParent[1], &ok, 1);
        char release;
        // Blocks here, and so keeps the lock, until the parent writes a byte.
        [[maybe_unused]] const ssize_t got = ::read(toChild[0], &release, 1);
        // Leaves without returning into the test, or the child would go on to run the parent's
        // code.
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(toParent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    EXPECT_FALSE(file.lock(QtLockedFile::WriteLock, false));
    // POSIX allows either code for a lock held by another process.
    EXPECT_TRUE((file.lastLockError() == EAGAIN) || (file.lastLockError() == EACCES));
    EXPECT_FALSE(file.isLocked());

    const char release = 'r';
    // The child's exit frees the lock, so the parent must wait for it before trying again.
    ASSERT_EQ(::write(toChild[1], &release, 1), 1);
    ::waitpid(holder, nullptr, 0);
    for (const int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);

    EXPECT_TRUE(file.lock(QtLockedFile::WriteLock, false));
    // A successful lock also clears the error kept from the failed one.
    EXPECT_EQ(file.lastLockError(), 0);
}
