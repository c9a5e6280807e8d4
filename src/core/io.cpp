/*
 * Reads whole files into memory and writes byte arrays or bencoded entries out, handing failures
 * back as values. A plain read opens a descriptor, checks type and size on it and then reads that
 * many bytes; embedded resources and reads with extra mode flags go through a QFile. Saves to a
 * named path use QSaveFile, so the target changes only at commit(), while temporary files remove
 * themselves unless their last flush succeeds. Bencoded output passes through an iterator whose
 * copies share one buffer, and its byte count is compared with the file size to notice lost
 * writes.
 */
#include "io.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fs.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    // The encoder hands over single characters; they are gathered to this many bytes before the
    // device is called.
    const int BENCODE_BUFFER_SIZE = 4096;
    // Also serves as a marker: readFile() compares an error text with it to choose the error kind,
    // so it must stay untranslated and be the same text in both places.
    const QString NOT_REGULAR_FILE = u"not a regular file"_s;

    QString translate(const char *text)
    {
        return QCoreApplication::translate("Utils::IO", text);
    }

    template <typename Device>
    int bencodeInto(Device &device, const libtorrent::entry &data)
    {
        // The iterator and all its copies are gone when this returns, so the
        // last partial buffer has reached the device.
        return libtorrent::bencode(Utils::IO::FileOutputIterator(device, BENCODE_BUFFER_SIZE), data);
    }

    // Once the device has failed, further bytes are dropped; the caller
    // notices by the size of what arrived.
    void writeOut(QFileDevice &device, QByteArray &buffer)
    {
        if (device.error() == QFileDevice::NoError)
            device.write(buffer);
        buffer.clear();
    }

    // Typed as the result of saveToTempFile(), so that both overloads can return it as it is.
    nonstd::expected<Path, QString> noTempFolderError()
    {
        return nonstd::make_unexpected(translate("Could not create the temporary folder."));
    }

    // The temporary file is removed with the object unless the write succeeded.
    nonstd::expected<Path, QString> keepTempFile(QTemporaryFile &file)
    {
        if (!file.flush())
            return nonstd::make_unexpected(file.errorString());
        // Comes after the flush on purpose: if that fails, the destructor still deletes the
        // incomplete file.
        file.setAutoRemove(false);
        return Path(file.fileName());
    }

    // A plain holder without a destructor: whoever receives it must close the descriptor or pass
    // it on.
    struct OpenedFile
    {
        int fd = -1;
        // Taken when the file was opened; later growth does not show here.
        qint64 size = 0;
    };

    // The flag lets readRegularFile() report the kind of failure without comparing texts.
    struct OpenFailure
    {
        bool isNotRegularFile = false;
        QString message;
    };

    // The name is relative to the open folder, or a path with AT_FDCWD.
    nonstd::expected<OpenedFile, OpenFailure> openRegularDescriptor(const int folderFD, const QByteArray &nativeName
            , const int flags)
    {
        int fd = -1;
        do
        {
            // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before its
            // type could be checked. O_NOCTTY keeps a terminal from becoming the controlling one.
            // The 0666 matters only with O_CREAT and is narrowed by the umask.
            fd = ::openat(folderFD, nativeName.constData(), (flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), 0666);
        }
        while ((fd < 0) && (errno == EINTR));
        if (fd < 0)
        {
            // A folder, or a FIFO without a reader, refuses writers outright.
            if ((errno == EISDIR) || (errno == ENXIO))
                return nonstd::make_unexpected(OpenFailure {true, NOT_REGULAR_FILE});
            return nonstd::make_unexpected(OpenFailure {false, QString::fromStdString(std::system_category().message(errno))});
        }

        // The type is asked of the open descriptor, not of the name, so the file that was checked
        // is the one that gets read even if the name is replaced meanwhile.
        struct stat status {};
        if ((::fstat(fd, &status) != 0) || !S_ISREG(status.st_mode))
        {
            ::close(fd);
            return nonstd::make_unexpected(OpenFailure {true, NOT_REGULAR_FILE});
        }
        return OpenedFile {fd, static_cast<qint64>(status.st_size)};
    }

    // Reads up to size bytes; fewer only at the end of the file. -1 on failure.
    qint64 readDescriptor(const int fd, char *data, const qint64 size)
    {
        qint64 done = 0;
        // One read() may deliver less than asked. For 10 bytes arriving as 6 and 4, the second
        // round reads at data + 6 and asks for 4. A size of 0 returns 0 without a system call.
        while (done < size)
        {
            const ssize_t count = ::read(fd, (data + done), static_cast<std::size_t>(size - done));
            if (count < 0)
            {
                if (errno == EINTR)
                    continue;
                // The descriptor was opened without blocking; a file system
                // that honours that for files gets a blocking one.
                if ((errno == EAGAIN) && (::fcntl(fd, F_SETFL, (::fcntl(fd, F_GETFL) & ~O_NONBLOCK)) == 0))
                    continue;
                return -1;
            }
            if (count == 0)
                break;
            done += count;
        }
        return done;
    }

    QString tempFileTemplate(const Path &tempFolder)
    {
        // The file facility appends "." and six random characters.
        return (tempFolder / Path(u"file_"_s)).data();
    }
}

// The device must outlive every copy of the iterator, since the last one still writes to it.
Utils::IO::FileOutputIterator::FileOutputIterator(QFileDevice &device, const int bufferSize)
    : m_device {&device}
    , m_bufferSize {bufferSize}
{
    // The buffer's owner writes out what is left when the last copy goes,
    // whichever copy that is.
    m_buffer = std::shared_ptr<QByteArray>(new QByteArray, [devicePtr = &device](QByteArray *buffer)
    {
        writeOut(*devicePtr, *buffer);
        delete buffer;
    });
    if (bufferSize > 0)
        m_buffer->reserve(bufferSize);
}

Utils::IO::FileOutputIterator &Utils::IO::FileOutputIterator::operator=(const char c)
{
    // With a buffer of 4096 and 5000 bytes of output, the 4096th byte triggers one write here and
    // the remaining 904 go out when the last copy is destroyed. A buffer size of 0 or less writes
    // each byte at once.
    m_buffer->append(c);
    if (m_buffer->size() >= m_bufferSize)
        writeOut(*m_device, *m_buffer);
    return *this;
}

// Opens by descriptor, so that a folder, FIFO or device is refused before the QFile gets to use
// it. Except for embedded resources, no name is set on the QFile here.
nonstd::expected<void, QString> Utils::IO::openRegularFile(QFile &file, const Path &path, const QIODevice::OpenMode mode)
{
    const bool forWriting = mode.testFlag(QIODevice::WriteOnly);
    // The system flags below can only read or append, so ReadWrite and a WriteOnly without Append
    // are turned away instead of being opened with another meaning.
    if (forWriting && (!mode.testFlag(QIODevice::Append) || mode.testFlag(QIODevice::ReadOnly)))
        return nonstd::make_unexpected(u"unsupported open mode"_s);

    // The program's embedded resources are no files of the system.
    if (path.data().startsWith(u':'))
    {
        file.setFileName(path.data());
        if (!file.open(mode))
            return nonstd::make_unexpected(file.errorString());
        return {};
    }

    // Appending creates a missing file; reading does not.
    const int flags = forWriting ? (O_WRONLY | O_APPEND | O_CREAT) : O_RDONLY;
    const auto opened = openRegularDescriptor(AT_FDCWD, QFile::encodeName(path.data()), flags);
    if (!opened)
        return nonstd::make_unexpected(opened.error().message);
    const int fd = opened->fd;

    // Reads of a regular file never wait anyway; the flag goes so that
    // nothing downstream takes a short read for the end.
    ::fcntl(fd, F_SETFL, (::fcntl(fd, F_GETFL) & ~O_NONBLOCK));
    // On success the QFile owns the descriptor and closes it; on failure it is still ours to
    // close.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        return nonstd::make_unexpected(file.errorString());
    }
    return {};
}

// The file is closed again when the local QFile goes, so success only tells that it could be
// opened at that moment.
nonstd::expected<void, QString> Utils::IO::checkRegularFile(const Path &path)
{
    QFile file;
    return openRegularFile(file, path);
}

namespace
{
    // This helper and the three after it serve both ways of reading, so a failure has the same
    // wording whichever one readFile() takes.
    Utils::IO::ReadError openError(const Path &path, const QString &reason, const bool isNotRegularFile)
    {
        const QString message = translate("File open error. File: \"%1\". Error: \"%2\"").arg(path.data(), reason);
        return {(isNotRegularFile ? Utils::IO::ReadError::NotRegularFile : Utils::IO::ReadError::OpenFailed), message};
    }

    Utils::IO::ReadError sizeError(const Path &path, const qint64 fileSize, const qint64 maxSize)
    {
        const QString message = translate("File size exceeds limit. File: \"%1\". File size: %2. Size limit: %3")
            .arg(path.data(), QString::number(fileSize), QString::number(maxSize));
        return {Utils::IO::ReadError::ExceedSize, message};
    }

    Utils::IO::ReadError readError(const Path &path, const QString &reason)
    {
        const QString message = translate("File read error. File: \"%1\". Error: \"%2\"").arg(path.data(), reason);
        return {Utils::IO::ReadError::ReadFailed, message};
    }

    Utils::IO::ReadError sizeMismatchError(const Path &path, const qint64 fileSize, const qint64 actualSize)
    {
        const QString message = translate("Read size mismatch. File: \"%1\". Expected: %2. Actual: %3")
            .arg(path.data(), QString::number(fileSize), QString::number(actualSize));
        return {Utils::IO::ReadError::SizeMismatch, message};
    }

    // The path is only made for a message.
    template <typename PathOf>
    nonstd::expected<QByteArray, Utils::IO::ReadError> readRegularFile(const int folderFD, const QByteArray &nativeName
            , const PathOf &pathOf, const qint64 maxSize)
    {
        const auto opened = openRegularDescriptor(folderFD, nativeName, O_RDONLY);
        if (!opened)
            return nonstd::make_unexpected(openError(pathOf(), opened.error().message, opened.error().isNotRegularFile));

        const int fd = opened->fd;
        const qint64 fileSize = opened->size;
        // The limit is inclusive: with 100, a file of 100 bytes passes and one of 101 fails. A
        // negative limit means none. Checking before the allocation keeps a huge file from costing
        // memory.
        if ((maxSize >= 0) && (fileSize > maxSize))
        {
            ::close(fd);
            return nonstd::make_unexpected(sizeError(pathOf(), fileSize, maxSize));
        }

        // Left uninitialized because it is returned only once all of its bytes have been read. A
        // file that reports size 0 gives an empty result without being read.
        QByteArray content {fileSize, Qt::Uninitialized};
        const qint64 actualSize = readDescriptor(fd, content.data(), fileSize);
        // Saved first, as close() may overwrite errno.
        const int readErrno = errno;
        ::close(fd);
        if (actualSize < 0)
            return nonstd::make_unexpected(readError(pathOf(), QString::fromStdString(std::system_category().message(readErrno))));
        // The file became shorter after its size was taken.
        if (actualSize < fileSize)
            return nonstd::make_unexpected(sizeMismatchError(pathOf(), fileSize, actualSize));
        return content;
    }
}

nonstd::expected<QByteArray, Utils::IO::ReadError> Utils::IO::readFile(const Path &path, const qint64 maxSize
        , const QIODevice::OpenMode additionalMode)
{
    // Plain reads (thousands of records at each start) go straight to the
    // system: one open, one status, one read and one close per file.
    if ((additionalMode == QIODevice::NotOpen) && !path.data().startsWith(u':'))
        return readRegularFile(AT_FDCWD, QFile::encodeName(path.data()), [&path] { return path; }, maxSize);

    QFile file;
    // openRegularFile() returns only a text, so the error kind is recovered by comparing it with
    // the marker.
    if (const auto opened = openRegularFile(file, path, (QIODevice::ReadOnly | additionalMode)); !opened)
    {
        return nonstd::make_unexpected(openError(path, opened.error(), (opened.error() == NOT_REGULAR_FILE)));
    }

    const qint64 fileSize = file.size();
    if ((maxSize >= 0) && (fileSize > maxSize))
        return nonstd::make_unexpected(sizeError(path, fileSize, maxSize));

    QByteArray content {fileSize, Qt::Uninitialized};
    const qint64 actualSize = file.read(content.data(), fileSize);
    if (actualSize < 0)
        return nonstd::make_unexpected(readError(path, file.errorString()));

    if (actualSize < fileSize)
    {
        // Line-end conversion legitimately shortens text.
        if (additionalMode.testFlag(QIODevice::Text))
        {
            // "a\r\nb" has 4 bytes on disk but reads as 3 characters; the cut removes the unused
            // tail of the buffer.
            content.truncate(actualSize);
            return content;
        }

        return nonstd::make_unexpected(sizeMismatchError(path, fileSize, actualSize));
    }

    return content;
}

// The name is resolved against the open folder, so the folder's own path is not walked again for
// each file. The folder argument only feeds error messages and should match the descriptor, which
// stays open and belongs to the caller.
nonstd::expected<QByteArray, Utils::IO::ReadError> Utils::IO::readFileAt(const int folderFD, const Path &folder
        , const QString &fileName, const qint64 maxSize)
{
    return readRegularFile(folderFD, QFile::encodeName(fileName), [&folder, &fileName] { return folder / Path(fileName); }
            , maxSize);
}

nonstd::expected<void, QString> Utils::IO::saveToFile(const Path &path, const QByteArray &data
        , const std::optional<QFileDevice::Permissions> permissions)
{
    // A missing folder that cannot be made shows up as the open failure.
    if (const Path parentPath = path.parentPath(); !parentPath.isEmpty())
        Utils::Fs::mkpath(parentPath);

    // Data goes to a separate file first; any return before commit() leaves the old target as it
    // was.
    QSaveFile file {path.data()};
    if (!file.open(QIODevice::WriteOnly))
        return nonstd::make_unexpected(file.errorString());
    // Applies to the file being written, which then replaces the target.
    if (permissions && !file.setPermissions(*permissions))
        return nonstd::make_unexpected(file.errorString());
    if ((file.write(data) != data.size()) || !file.flush() || !file.commit())
        return nonstd::make_unexpected(file.errorString());
    return {};
}

// Unlike the overload for raw bytes, this one makes no parent folder; a missing one shows up as an
// open failure.
nonstd::expected<void, QString> Utils::IO::saveToFile(const Path &path, const libtorrent::entry &data
        , const std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file {path.data()};
    if (!file.open(QIODevice::WriteOnly))
        return nonstd::make_unexpected(file.errorString());
    // Set before any data is written, so the content is never on disk under other permissions.
    if (permissions && !file.setPermissions(*permissions))
        return nonstd::make_unexpected(file.errorString());

    const int bencodedSize = bencodeInto(file, data);
    // The encoder cannot report a failed write, because the iterator drops bytes after an error. A
    // file size that differs from the encoder's count reveals it, and the target is then left
    // alone.
    if ((file.size() != bencodedSize) || !file.flush() || !file.commit())
        return nonstd::make_unexpected(file.errorString());
    return {};
}

// On success the file stays on disk and removing it is up to the caller.
nonstd::expected<Path, QString> Utils::IO::saveToTempFile(const QByteArray &data)
{
    const Path tempFolder = Utils::Fs::tempPath();
    if (tempFolder.isEmpty())
        return noTempFolderError();

    QTemporaryFile file {tempFileTemplate(tempFolder)};
    // A short write returns while auto-removal is still on, so no partial file remains.
    if (!file.open() || (file.write(data) != data.size()))
        return nonstd::make_unexpected(file.errorString());
    return keepTempFile(file);
}

nonstd::expected<Path, QString> Utils::IO::saveToTempFile(const libtorrent::entry &data)
{
    const Path tempFolder = Utils::Fs::tempPath();
    if (tempFolder.isEmpty())
        return noTempFolderError();

    QTemporaryFile file {tempFileTemplate(tempFolder)};
    if (!file.open())
        return nonstd::make_unexpected(file.errorString());

    const int bencodedSize = bencodeInto(file, data);
    // The same size check as for saved entries; it must come before keepTempFile(), which would
    // make an incomplete file permanent.
    if (file.size() != bencodedSize)
        return nonstd::make_unexpected(file.errorString());
    return keepTempFile(file);
}
