#pragma once

#include <QtGlobal>
#include <QByteArray>

namespace Utils::Gzip
{
    // Both report failure through ok (when given) and an empty result.
    QByteArray compress(const QByteArray &data, int level = 6, bool *ok = nullptr);
    // Takes gzip or zlib streams; only the first gzip member is returned.
    QByteArray decompress(const QByteArray &data, bool *ok = nullptr);
    // The same, but gives up as soon as the output would grow past maxSize bytes
    // (a negative maxSize: no limit); tooLarge tells that case from a broken stream.
    QByteArray decompress(const QByteArray &data, qint64 maxSize, bool *ok, bool *tooLarge = nullptr);
}
