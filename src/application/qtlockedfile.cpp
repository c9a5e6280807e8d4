/*
 * Wraps fcntl() record locks around a QFile. The file must be opened before lock() is called, and
 * m_lockMode records what this object holds, so repeated requests for the same mode need no system
 * call. Failures of lock() leave their errno in m_lastLockError for the caller to examine.
 */
#include "qtlockedfile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QtGlobal>

using namespace QtLP_Private;

QtLockedFile::QtLockedFile(const QString &name)
    : QFile(name)
{
}

QtLockedFile::~QtLockedFile()
{
    // unlock() warns about a file that is not open, hence the check.
    if (isOpen())
        unlock();
    close();
}

bool QtLockedFile::open(const OpenMode mode)
{
    // Truncating would be harmless for the lock itself, but it hints at a
    // caller that treats this file as data.
    if (mode & QIODevice::Truncate)
    {
        qWarning("QtLockedFile::open(): Truncate mode not allowed.");
        return false;
    }
    return QFile::open(mode);
}

bool QtLockedFile::lock(const LockMode mode, const bool block)
{
    if (!isOpen())
    {
        qWarning("QtLockedFile::lock(): file is not opened");
        m_lastLockError = EBADF;
        return false;
    }

    if (mode == NoLock)
        return unlock();

    if (mode == m_lockMode)
    {
        m_lastLockError = 0;
        return true;
    }

    // The old lock is given up before the new one is requested, so another process can get in
    // between, and a failed request does not bring the old lock back.
    if (m_lockMode != NoLock)
        unlock();

    struct flock fl {};
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // A length of 0 reaches to the end of the file however large it grows, so an empty file can be
    // locked too.
    fl.l_len = 0;
    fl.l_type = (mode == ReadLock) ? F_RDLCK : F_WRLCK;
    const int cmd = block ? F_SETLKW : F_SETLK;
    if (::fcntl(handle(), cmd, &fl) == -1)
    {
        m_lastLockError = errno;
        // EAGAIN is the ordinary answer when another process holds the lock, and EINTR an
        // interrupted wait; neither is worth a warning.
        if ((m_lastLockError != EINTR) && (m_lastLockError != EAGAIN))
            qWarning("QtLockedFile::lock(): fcntl: %s", std::strerror(m_lastLockError));
        return false;
    }

    m_lockMode = mode;
    m_lastLockError = 0;
    return true;
}

bool QtLockedFile::unlock()
{
    if (!isOpen())
    {
        qWarning("QtLockedFile::unlock(): file is not opened");
        return false;
    }

    if (!isLocked())
        return true;

    struct flock fl {};
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_type = F_UNLCK;
    if (::fcntl(handle(), F_SETLKW, &fl) == -1)
    {
        qWarning("QtLockedFile::lock(): fcntl: %s", std::strerror(errno));
        return false;
    }

    m_lockMode = NoLock;
    return true;
}

bool QtLockedFile::isLocked() const
{
    // Answers from this object's own record; the system is not asked.
    return m_lockMode != NoLock;
}

QtLockedFile::LockMode QtLockedFile::lockMode() const
{
    return m_lockMode;
}

int QtLockedFile::lastLockError() const
{
    return m_lastLockError;
}
