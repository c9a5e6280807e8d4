#pragma once

#include <QByteArray>

namespace Utils::Gzip
{
    // Both report failure through ok (when given) and an empty result.
    QByteArray compress(const QByteArray &data, int level = 6, bool *ok = nullptr);
    // Takes gzip or zlib streams; only the first gzip member is returned.
    QByteArray decompress(const QByteArray &data, bool *ok = nullptr);
}
