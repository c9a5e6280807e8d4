/*
 * Collects writes and removals as an ordered list of steps and carries them out together. Writing
 * fills a temporary file at once, while a removal is only noted; the commit then syncs the
 * temporary files, goes through the steps in order and empties the list. A step's position in the
 * list is part of its temporary file's name, which is how writing, syncing and committing find the
 * same file without storing its path.
 */
#include "resumefolderwriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include "core/fs.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const QString TEMP_SUFFIX = u".zdx-tmp"_s;
    // Past this many files one sync of the whole file system is cheaper than
    // one sync per file.
    const qsizetype FILES_SYNCED_ONE_BY_ONE = 16;

    // Resume files may hold the torrent's private key.
    const QFileDevice::Permissions OWNER_ONLY = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // A new descriptor will do, although the one that wrote the data is closed: fdatasync works on
    // the file's data, whoever wrote it.
    void syncFile(const Path &path)
    {
        const int fd = ::open(QFile::encodeName(path.data()).constData(), (O_RDONLY | O_CLOEXEC));
        if (fd < 0)
            return;
        ::fdatasync(fd);
        ::close(fd);
    }
}

BitTorrent::ResumeFolderWriter::ResumeFolderWriter(const Path &folder)
    : m_folder {folder}
{
}

// The names come in the order the directory gives them, unsorted. A folder that cannot be opened
// yields an empty list.
QStringList BitTorrent::ResumeFolderWriter::fileNames(const Path &folder)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder.data()).constData());
    if (!dir)
        return names;

    const int folderFD = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir))
    {
        // Also "." and "..".
        if (entry->d_name[0] == '.')
            continue;

        bool isFile = (entry->d_type == DT_REG);
        // A link counts as the file it leads to.
        if ((entry->d_type == DT_LNK) || (entry->d_type == DT_UNKNOWN))
        {
            struct stat status {};
            // Without flags fstatat follows links, so a link to a folder or to nothing is left
            // out. It also settles the type on file systems that report none.
            isFile = (::fstatat(folderFD, entry->d_name, &status, 0) == 0) && S_ISREG(status.st_mode);
        }
        if (isFile)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

void BitTorrent::ResumeFolderWriter::removeLeftovers(const Path &folder, const QStringList &fileNames)
{
    // A writer of this process may be at work on the folder: its files stay.
    const QString ownMark = u'.' + QString::number(::getpid()) + u'.';
    for (const QString &name : fileNames)
    {
        // In process 4321, x.4321.0.zdx-tmp stays and x.977.0.zdx-tmp goes. The mark has to match
        // the way tempPath() builds its names.
        if (name.endsWith(TEMP_SUFFIX, Qt::CaseInsensitive) && !name.contains(ownMark))
            Utils::Fs::removeFile(folder / Path(name));
    }
}

Path BitTorrent::ResumeFolderWriter::filePath(const QString &fileName) const
{
    return m_folder / Path(fileName);
}

// Step 2 of process 4321 for the file x gives x.4321.2.zdx-tmp. The number keeps two writes of one
// name apart when a removal lies between them.
Path BitTorrent::ResumeFolderWriter::tempPath(const QString &fileName, const std::size_t step) const
{
    return m_folder / Path(fileName + u'.' + QString::number(::getpid()) + u'.' + QString::number(step) + TEMP_SUFFIX);
}

nonstd::expected<void, QString> BitTorrent::ResumeFolderWriter::write(const QString &fileName, const QByteArray &data
        , const QString &dependsOn)
{
    // A file written again before a commit keeps its first place in the order.
    const auto iter = m_pendingWrites.constFind(fileName);
    // Writing a, b and a again gives steps 0 and 1; the second a overwrites the temporary file of
    // step 0.
    const std::size_t step = (iter != m_pendingWrites.cend()) ? iter.value() : m_steps.size();

    QFile file {tempPath(fileName, step).data()};
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nonstd::make_unexpected(file.errorString());
    // The permissions are narrowed before any data goes in. The flush hands Qt's buffer to the
    // system, so that an error such as a full disk shows here, before the step is recorded;
    // reaching the disk is left to the commit.
    if (!file.setPermissions(OWNER_ONLY) || (file.write(data) != data.size()) || !file.flush())
    {
        const QString error = file.errorString();
        file.close();
        file.remove();
        return nonstd::make_unexpected(error);
    }
    file.close();

    if (step == m_steps.size())
    {
        m_pendingWrites.insert(fileName, step);
        m_steps.push_back({fileName, dependsOn, false});
    }
    else
    {
        // The latest write decides the dependency as well: an empty one lifts an earlier one.
        m_steps[step].dependsOn = dependsOn;
    }
    return {};
}

// Forgetting the pending write matters: a later write of the same name would otherwise reuse the
// step before the removal, and the commit would delete the new content.
void BitTorrent::ResumeFolderWriter::remove(const QString &fileName)
{
    // A write before it still takes place first: a write after it is a step of its own.
    m_pendingWrites.remove(fileName);
    m_steps.push_back({fileName, {}, true});
}

qsizetype BitTorrent::ResumeFolderWriter::pendingCount() const
{
    return static_cast<qsizetype>(m_steps.size());
}

void BitTorrent::ResumeFolderWriter::syncWrittenFiles(const qsizetype writtenCount) const
{
    // 16 written files are synced singly, 17 by one syncfs. If the folder cannot be opened for
    // that, the single syncs below take over.
    if (writtenCount > FILES_SYNCED_ONE_BY_ONE)
    {
        const int fd = ::open(QFile::encodeName(m_folder.data()).constData(), (O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd >= 0)
        {
            ::syncfs(fd);
            ::close(fd);
            return;
        }
    }

    for (std::size_t i = 0; i < m_steps.size(); ++i)
    {
        if (!m_steps[i].isRemoval)
            syncFile(tempPath(m_steps[i].fileName, i));
    }
}

// A failed step does not stop the batch: the rest is still tried and each failure is reported. The
// list is emptied in any case, so a failed write is not tried again at the next commit.
QList<BitTorrent::ResumeFolderWriter::Failure> BitTorrent::ResumeFolderWriter::commit()
{
    QList<Failure> failures;
    if (m_steps.empty())
        return failures;

    // The contents are on disk before any file takes its name.
    const auto writtenCount = std::count_if(m_steps.cbegin(), m_steps.cend(), [](const Step &step) { return !step.isRemoval; });
    syncWrittenFiles(writtenCount);

    QSet<QString> failed;
    for (std::size_t i = 0; i < m_steps.size(); ++i)
    {
        const Step &step = m_steps[i];
        const Path target = filePath(step.fileName);
        // Only a failure earlier in this batch counts, so a file has to be written after the one
        // it depends on. A skipped file is marked as failed too: if b depends on a, and c on b, a
        // failure of a skips both.
        if (!step.dependsOn.isEmpty() && failed.contains(step.dependsOn))
        {
            Utils::Fs::removeFile(tempPath(step.fileName, i));
            failed.insert(step.fileName);
            failures.append({target, {}, false, true});
            continue;
        }

        if (step.isRemoval)
        {
            if (const nonstd::expected<void, QString> result = Utils::Fs::removeFile(target); !result)
                failures.append({target, result.error(), true, false});
            continue;
        }

        const Path temp = tempPath(step.fileName, i);
        // Replaces an existing target in one step, so a reader finds either the old content or the
        // new.
        if (std::rename(QFile::encodeName(temp.data()).constData(), QFile::encodeName(target.data()).constData()) != 0)
        {
            // The error is read before the temporary file is removed, as that call may change
            // errno.
            failures.append({target, QString::fromLocal8Bit(std::strerror(errno)), false, false});
            failed.insert(step.fileName);
            Utils::Fs::removeFile(temp);
        }
    }

    // Renames and removals are changes to the directory, which the sync of the files' contents did
    // not have to cover.
    Utils::Fs::syncFolder(m_folder);
    m_steps.clear();
    m_pendingWrites.clear();
    return failures;
}
