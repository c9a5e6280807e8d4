#include "asyncfilestorage.h"

#include <QFile>
#include <QHash>
#include <QReadWriteLock>
#include <QWriteLocker>
#include <QReadLocker>

#include "core/exceptions.h"
#include "core/fs.h"
#include "core/io.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // Storages of one folder share its marker; the table lets a new storage
    // find the marker of a living one. Entries are never removed: an expired
    // one is simply renewed by the next storage of that folder.
    struct LockFileTable
    {
        QReadWriteLock lock;
        QHash<Path, std::weak_ptr<QFile>> entries;
    };

    LockFileTable &lockFileTable()
    {
        static LockFileTable table;
        return table;
    }

    std::shared_ptr<QFile> makeLockFile(const Path &lockFilePath)
    {
        return {new QFile(lockFilePath.data()), [](QFile *file)
        {
            file->close();
            file->remove();
            delete file;
        }};
    }
}

AsyncFileStorage::AsyncFileStorage(const Path &storageFolderPath, QObject *parent)
    : QObject(parent)
    , m_storageDir {storageFolderPath}
{
    const Path lockFilePath = m_storageDir / Path(u"storage.lock"_s);
    LockFileTable &table = lockFileTable();

    {
        const QReadLocker locker {&table.lock};
        if (const auto iter = table.entries.constFind(lockFilePath); iter != table.entries.cend())
        {
            m_lockFile = iter->lock();
            if (m_lockFile)
                return;
        }
    }

    const QWriteLocker locker {&table.lock};
    std::weak_ptr<QFile> &entry = table.entries[lockFilePath];
    // Another thread may have made the marker between the two locks.
    m_lockFile = entry.lock();
    if (m_lockFile)
        return;

    if (!Utils::Fs::mkpath(m_storageDir))
        throw AsyncFileStorageError(tr("Could not create directory '%1'.").arg(m_storageDir.toString()));

    std::shared_ptr<QFile> lockFile = makeLockFile(lockFilePath);
    if (!lockFile->open(QIODevice::WriteOnly))
        throw AsyncFileStorageError(lockFile->errorString());

    entry = lockFile;
    m_lockFile = std::move(lockFile);
}

AsyncFileStorage::~AsyncFileStorage() = default;

Path AsyncFileStorage::storageDir() const
{
    return m_storageDir;
}

void AsyncFileStorage::store(const Path &fileName, const QByteArray &data)
{
    // Queued even from the storage's own thread, so the caller never waits
    // for the disk; a storage destroyed first takes its pending writes along.
    QMetaObject::invokeMethod(this, [this, fileName, data]() { store_impl(fileName, data); }
            , Qt::QueuedConnection);
}

void AsyncFileStorage::store_impl(const Path &fileName, const QByteArray &data)
{
    const Path filePath = m_storageDir / fileName;
    if (const auto result = Utils::IO::saveToFile(filePath, data); !result)
        emit failed(filePath, result.error());
}
