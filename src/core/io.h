#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>

#include <libtorrent/fwd.hpp>

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QString>

#include "core/expected.h"
#include "core/path.h"

namespace Utils::IO
{
    // Lets the bencoder stream straight into a file through a small buffer
    // instead of building the whole encoding in memory first. Copies share one
    // buffer; it is written out when it is full and when the last copy goes.
    class FileOutputIterator
    {
    public:
        using iterator_category = std::output_iterator_tag;
        using value_type = void;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = void;

        // The device is not owned and must outlive every copy.
        explicit FileOutputIterator(QFileDevice &device, int bufferSize = 4096);

        FileOutputIterator &operator=(char c);

        FileOutputIterator &operator*() { return *this; }
        FileOutputIterator &operator++() { return *this; }
        FileOutputIterator &operator++(int) { return *this; }

    private:
        std::shared_ptr<QByteArray> m_buffer;
        QFileDevice *m_device = nullptr;
        int m_bufferSize = 0;
    };

    struct ReadError
    {
        enum Code
        {
            OpenFailed = 0,
            ExceedSize = 1,
            ReadFailed = 2,
            SizeMismatch = 3,
            // A FIFO, a device, a folder: refused before anything is read
            NotRegularFile = 4
        };

        Code kind = OpenFailed;
        QString message;
    };

    // Opens a file whose path came from outside (the API, a setting, a
    // watched folder), but only a regular file, and without blocking: a FIFO
    // would hold the caller in open() until something writes to it, and a
    // device may never end. Read-only, or write-only for appending (a missing
    // file is made). The file gets the descriptor and closes it; it keeps no
    // name. The error is "not a regular file" or the system's reason. An
    // embedded resource (":/...") is opened as it is, under its name.
    nonstd::expected<void, QString> openRegularFile(QFile &file, const Path &path
            , QIODevice::OpenMode mode = QIODevice::ReadOnly);
    // The same check, for a path that another library opens
    nonstd::expected<void, QString> checkRegularFile(const Path &path);

    // The whole file in one piece, only from a regular file (as above). A
    // negative maxSize means no limit.
    nonstd::expected<QByteArray, ReadError> readFile(const Path &path, qint64 maxSize
            , QIODevice::OpenMode additionalMode = {});
    // The same for a file named within a folder open as folderFD (the
    // folder's path is for messages): many files of one folder are read
    // without walking the whole path for each.
    nonstd::expected<QByteArray, ReadError> readFileAt(int folderFD, const Path &folder, const QString &fileName
            , qint64 maxSize);

    // Atomic: the target keeps its old content unless the new one is complete.
    // Missing parent folders are made. Files holding secrets pass the
    // permissions they must have (e.g. owner read/write only); these are set
    // before any data is written. Without them a new file gets the usual
    // permissions and an existing one keeps its own.
    nonstd::expected<void, QString> saveToFile(const Path &path, const QByteArray &data
            , std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    // Atomic; the parent folder must exist. Permissions as above.
    nonstd::expected<void, QString> saveToFile(const Path &path, const libtorrent::entry &data
            , std::optional<QFileDevice::Permissions> permissions = std::nullopt);

    // A new file with a unique name in the program's temporary folder; it is
    // the caller's from then on and is not removed automatically.
    nonstd::expected<Path, QString> saveToTempFile(const QByteArray &data);
    nonstd::expected<Path, QString> saveToTempFile(const libtorrent::entry &data);
}
