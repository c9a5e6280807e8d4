#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace BenchMemory
{
    // A field of this process's status (e.g. "RssAnon"), in MiB; -1 when it
    // cannot be read.
    inline double statusMiB(const QByteArray &field)
    {
        QFile status {QStringLiteral("/proc/self/status")};
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
        {
            if (line.startsWith(QByteArray(field + ':')))
                return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
        }
        return -1;
    }
}
