#pragma once

#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "core/path.h"

class QFile;

// A folder whose files are written later, one after another, in the thread
// this object lives in, each replaced atomically. While any storage of a
// folder exists in the process, the folder holds the marker "storage.lock".
class AsyncFileStorage final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AsyncFileStorage)

public:
    // Throws AsyncFileStorageError when the folder cannot be made or the
    // marker cannot be opened.
    explicit AsyncFileStorage(const Path &storageFolderPath, QObject *parent = nullptr);
    ~AsyncFileStorage() override;

    Path storageDir() const;

    // Returns at once; may be called from any thread. fileName is relative to
    // the storage folder and may name sub-folders.
    void store(const Path &fileName, const QByteArray &data);

signals:
    void failed(const Path &filePath, const QString &errorString);

private:
    Q_INVOKABLE void store_impl(const Path &fileName, const QByteArray &data);

    Path m_storageDir;
    std::shared_ptr<QFile> m_lockFile;
};
