#include "fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>

using namespace Qt::Literals::StringLiterals;

namespace
{
    // A folder at a fixed, guessable name could be made (or replaced by a
    // symbolic link) by another user before us, and a second process would
    // share and later delete it. So the folder is made with a random name, and
    // reused only while it is still a real folder that we alone can enter.
    bool isPrivateFolderOfOurs(const QByteArray &nativePath)
    {
        struct stat info {};
        if (::lstat(nativePath.constData(), &info) != 0)
            return false;
        return S_ISDIR(info.st_mode) && (info.st_uid == ::geteuid()) && ((info.st_mode & 077) == 0);
    }

    Path makePrivateTempFolder()
    {
        const Path nameTemplate = Path(QDir::tempPath()) / Path(u".Zendrix-XXXXXX"_s);
        QByteArray nativeTemplate = QFile::encodeName(nameTemplate.data());
        if (!::mkdtemp(nativeTemplate.data()))
            return {};
        return Path(QFile::decodeName(nativeTemplate));
    }

    // Some files refuse to go while they are read-only to their owner.
    template <typename Operation>
    nonstd::expected<void, QString> retryWithOwnerWritePermission(const Path &path, Operation operation)
    {
        QFile file {path.data()};
        if (operation(file) || !file.exists())
            return {};

        file.setPermissions(file.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                | QFileDevice::ReadUser | QFileDevice::WriteUser);
        if (operation(file))
            return {};
        return nonstd::make_unexpected(file.errorString());
    }
}

bool Utils::Fs::isRegularFile(const Path &path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path.toStdFsPath(), ec);
}

bool Utils::Fs::isDir(const Path &path)
{
    return QFileInfo(path.data()).isDir();
}

bool Utils::Fs::isWritable(const Path &path)
{
    const QFileInfo info {path.data()};
    if (!info.isDir())
        return info.isWritable();

    QTemporaryFile probe {path.data() + u"/.zdx-probe-XXXXXX"_s};
    return probe.open();
}

QDateTime Utils::Fs::lastModified(const Path &path)
{
    return QFileInfo(path.data()).lastModified();
}

Path Utils::Fs::toAbsolutePath(const Path &path)
{
    return Path(QFileInfo(path.data()).absoluteFilePath());
}

Path Utils::Fs::homePath()
{
    return Path(QDir::homePath());
}

qint64 Utils::Fs::freeDiskSpaceOnPath(const Path &path)
{
    const QStorageInfo storage {path.data()};
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable();
}

bool Utils::Fs::isNetworkFileSystem(const Path &path)
{
    const QByteArray nativePath = (path.toString() + u"/.").toLocal8Bit();
    struct statfs info {};
    if (::statfs(nativePath.constData(), &info) != 0)
        return false;

    // Kernel magic numbers of remote, clustered, shared-folder and
    // stacked file systems.
    switch (static_cast<quint32>(info.f_type))
    {
    case 0x0000517B: // SMB
    case 0x0000564C: // NCP
    case 0x00006969: // NFS
    case 0x00C36400: // Ceph
    case 0x013111A8: // IBRIX
    case 0x01161970: // GFS2
    case 0x0BD00BD0: // Lustre
    case 0x19830326: // BeeGFS
    case 0x47504653: // GPFS
    case 0x50495045: // pipefs
    case 0x5346414F: // OpenAFS
    case 0x61636673: // ACFS
    case 0x61756673: // AUFS
    case 0x65735543: // FUSE control
    case 0x65735546: // FUSE
    case 0x6B414653: // kAFS
    case 0x6E667364: // nfsd
    case 0x73757245: // Coda
    case 0x7461636F: // OCFS2
    case 0x786F4256: // VirtualBox shared folders
    case 0x794C7630: // overlayfs
    case 0x7C7C6673: // Parallels shared folders
    case 0xA501FCF5: // VxFS
    case 0xAAD7AAEA: // PanFS
    case 0xBACBACBC: // VMware shared folders
    case 0xBEEFDEAD: // StorNext
    case 0xFE534D42: // SMB2
    case 0xFF534D42: // CIFS
        return true;
    default:
        return false;
    }
}

Path Utils::Fs::tempPath()
{
    static QMutex mutex;
    static Path folder;

    const QMutexLocker locker {&mutex};
    if (!folder.isEmpty())
    {
        const QByteArray nativePath = QFile::encodeName(folder.data());
        if (isPrivateFolderOfOurs(nativePath))
            return folder;
        // Removed since the last call (the clean-up at exit does that): make it
        // again, but only as a new folder; whatever else now holds the name is
        // not ours and is left alone.
        if (::mkdir(nativePath.constData(), 0700) == 0)
            return folder;
    }

    folder = makePrivateTempFolder();
    return folder;
}

bool Utils::Fs::mkdir(const Path &dirPath)
{
    return QDir().mkdir(dirPath.data());
}

bool Utils::Fs::mkpath(const Path &dirPath)
{
    return QDir().mkpath(dirPath.data());
}

bool Utils::Fs::rmdir(const Path &dirPath)
{
    return QDir().rmdir(dirPath.data());
}

void Utils::Fs::removeDirRecursively(const Path &path)
{
    // QDir on an empty text means the current folder.
    if (path.isEmpty())
        return;
    QDir(path.data()).removeRecursively();
}

bool Utils::Fs::renameFile(const Path &from, const Path &to)
{
    return QFile::rename(from.data(), to.data());
}

bool Utils::Fs::entryExists(const Path &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path.data()).constData(), &info) == 0;
}

bool Utils::Fs::moveFileDurably(const Path &from, const Path &to)
{
    const Path toFolder = to.parentPath();
    if (!mkpath(toFolder))
        return false;
    if (std::rename(QFile::encodeName(from.data()).constData(), QFile::encodeName(to.data()).constData()) == 0)
    {
        syncFolder(toFolder);
        return true;
    }
    if (errno != EXDEV)
        return false;
    if (!copyFileDurably(from, to))
        return false;
    // The copy's name must be on disk before the original goes.
    syncFolder(toFolder);
    return removeFile(from).has_value();
}

bool Utils::Fs::copyFileDurably(const Path &from, const Path &to)
{
    struct stat info {};
    if ((::lstat(QFile::encodeName(from.data()).constData(), &info) != 0) || !S_ISREG(info.st_mode))
        return false;
    QFile source {from.data()};
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;

    QTemporaryFile target {to.parentPath().data() + u"/.zdx-copy-XXXXXX"_s};
    if (!target.open())
        return false;

    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    while (true)
    {
        const qint64 count = source.read(buffer.data(), buffer.size());
        if (count < 0)
            return false;
        if (count == 0)
            break;
        if (target.write(buffer.constData(), count) != count)
            return false;
    }
    if (!target.flush() || (::fsync(target.handle()) != 0))
        return false;

    if (std::rename(QFile::encodeName(target.fileName()).constData(), QFile::encodeName(to.data()).constData()) != 0)
        return false;
    target.setAutoRemove(false);
    return true;
}

bool Utils::Fs::syncFolder(const Path &dirPath)
{
    const int fd = ::open(QFile::encodeName(dirPath.data()).constData(), (O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd < 0)
        return false;
    const bool synced = (::fsync(fd) == 0);
    ::close(fd);
    return synced;
}

bool Utils::Fs::copyFile(const Path &from, const Path &to)
{
    if (!from.exists())
        return false;
    // A bare file name has no parent to make.
    if (const Path parentPath = to.parentPath(); !parentPath.isEmpty() && !mkpath(parentPath))
        return false;
    return QFile::copy(from.data(), to.data());
}

nonstd::expected<void, QString> Utils::Fs::removeFile(const Path &path)
{
    return retryWithOwnerWritePermission(path, [](QFile &file) { return file.remove(); });
}

nonstd::expected<void, QString> Utils::Fs::moveFileToTrash(const Path &path)
{
    // Without the user's data folder Qt builds a relative trash location and
    // drops the file into the current working folder instead.
    mkpath(Path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));

    const auto result = retryWithOwnerWritePermission(path, [](QFile &file) { return file.moveToTrash(); });
    if (!result && result.error().isEmpty())
        return nonstd::make_unexpected(QCoreApplication::translate("fs", "Unknown error"));
    return result;
}

bool Utils::Fs::smartRemoveEmptyFolderTree(const Path &path)
{
    if (!path.exists())
        return true;

    const QStringList junkNames {u"Thumbs.db"_s, u"desktop.ini"_s, u".directory"_s, u".DS_Store"_s};
    const auto isJunk = [&junkNames](const QString &fileName)
    {
        return fileName.endsWith(u'~') || junkNames.contains(fileName, Qt::CaseInsensitive);
    };

    QStringList folders {path.data() + u'/'};
    QDirIterator iter {path.data(), (QDir::AllDirs | QDir::NoDotAndDotDot), QDirIterator::Subdirectories};
    while (iter.hasNext())
        folders.append(iter.next() + u'/');

    // Deepest first, so that a parent is looked at after its children went.
    std::stable_sort(folders.begin(), folders.end(), [](const QString &left, const QString &right)
    {
        return left.count(u'/') > right.count(u'/');
    });

    for (const QString &folder : folders)
    {
        const QDir dir {folder};
        if (!dir.isEmpty(QDir::Dirs | QDir::NoDotAndDotDot))
            continue;

        const QStringList fileNames = dir.entryList(QDir::Files | QDir::Hidden);
        if (!std::all_of(fileNames.cbegin(), fileNames.cend(), isJunk))
            continue;

        for (const QString &fileName : fileNames)
            removeFile(Path(folder + fileName));
        dir.rmdir(folder);
    }

    return !path.exists();
}

QString Utils::Fs::toValidFileName(const QString &name, const QString &pad)
{
    static const QRegularExpression regex {u"[\\\\/:?\"*<>|]+"_s};
    return name.trimmed().replace(regex, pad);
}

Path Utils::Fs::toValidPath(const QString &name, const QString &pad)
{
    static const QRegularExpression regex {u"[:?\"*<>|]+"_s};
    QString validPath = name;
    return Path(validPath.replace(regex, pad));
}
