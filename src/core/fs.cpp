#include "fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QMutex>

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
}

bool Utils::Fs::mkpath(const Path &dirPath)
{
    return QDir().mkpath(dirPath.data());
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
