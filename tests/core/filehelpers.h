#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>

#include "core/path.h"

namespace CoreTest
{
    // Empty when the file cannot be read.
    inline QByteArray contentOf(const Path &path)
    {
        QFile file {path.data()};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Type and permission bits of the entry itself (links are not followed).
    inline mode_t fileMode(const Path &path)
    {
        struct stat info {};
        ::lstat(QFile::encodeName(path.data()).constData(), &info);
        return info.st_mode;
    }
}
