#pragma once

#include <QFile>

namespace QtLP_Private
{
    // A file used only for its advisory whole-file lock (fcntl), so that the
    // operating system releases the lock when the holding process ends, even
    // when it crashes. The file's content is never read or written.
    class QtLockedFile final : public QFile
    {
    public:
        enum LockMode
        {
            NoLock = 0,
            ReadLock = 1,
            WriteLock = 2
        };

        QtLockedFile() = default;
        explicit QtLockedFile(const QString &name);
        ~QtLockedFile() override;

        bool open(OpenMode mode) override;

        bool lock(LockMode mode, bool block = true);
        bool unlock();
        bool isLocked() const;
        LockMode lockMode() const;

        // errno of the last failed lock call; 0 after a success. Lets the
        // caller tell "another process holds it" from a real failure.
        int lastLockError() const;

    private:
        LockMode m_lockMode = NoLock;
        int m_lastLockError = 0;
    };
}
