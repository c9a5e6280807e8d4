#include "gzip.h"

#include <limits>

#include <zlib.h>

namespace
{
    // The whole input goes to zlib in one piece and its input counter is 32
    // bits wide; a larger input would be silently cut short.
    bool fitsZlibInput(const QByteArray &data)
    {
        return static_cast<quint64>(data.size()) <= std::numeric_limits<uInt>::max();
    }

    void setOk(bool *ok, const bool value)
    {
        if (ok)
            *ok = value;
    }
}

QByteArray Utils::Gzip::compress(const QByteArray &data, const int level, bool *ok)
{
    setOk(ok, false);

    if (data.isEmpty() || !fitsZlibInput(data))
        return {};

    z_stream strm {};
    // Window bits 15 + 16: gzip wrapper instead of zlib's.
    if (deflateInit2(&strm, level, Z_DEFLATED, (15 + 16), 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};

    QByteArray output {static_cast<qsizetype>(deflateBound(&strm, static_cast<uLong>(data.size()))), Qt::Uninitialized};

    strm.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    strm.avail_in = static_cast<uInt>(data.size());
    strm.next_out = reinterpret_cast<Bytef *>(output.data());
    strm.avail_out = static_cast<uInt>(output.size());

    const int result = deflate(&strm, Z_FINISH);
    deflateEnd(&strm);
    if (result != Z_STREAM_END)
        return {};

    output.truncate(static_cast<qsizetype>(strm.total_out));
    setOk(ok, true);
    return output;
}

QByteArray Utils::Gzip::decompress(const QByteArray &data, bool *ok)
{
    return decompress(data, -1, ok);
}

QByteArray Utils::Gzip::decompress(const QByteArray &data, const qint64 maxSize, bool *ok, bool *tooLarge)
{
    setOk(ok, false);
    setOk(tooLarge, false);

    if (data.isEmpty() || !fitsZlibInput(data))
        return {};

    const qsizetype stepSize = 1024 * 1024;
    QByteArray step {stepSize, Qt::Uninitialized};

    z_stream strm {};
    strm.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    strm.avail_in = static_cast<uInt>(data.size());
    // Window bits 15 + 32: detect a zlib or gzip header by itself.
    if (inflateInit2(&strm, (15 + 32)) != Z_OK)
        return {};

    QByteArray output;
    output.reserve(data.size() * 3);

    while (true)
    {
        strm.next_out = reinterpret_cast<Bytef *>(step.data());
        strm.avail_out = static_cast<uInt>(stepSize);

        const int result = inflate(&strm, Z_NO_FLUSH);
        const qsizetype produced = stepSize - strm.avail_out;
        if ((maxSize >= 0) && ((output.size() + produced) > maxSize)
                && ((result == Z_OK) || (result == Z_STREAM_END)))
        {
            // Stop before holding more than the caller accepts.
            inflateEnd(&strm);
            setOk(tooLarge, true);
            return {};
        }

        if (result == Z_OK)
        {
            output.append(step.constData(), produced);
        }
        else if (result == Z_STREAM_END)
        {
            output.append(step.constData(), produced);
            inflateEnd(&strm);
            setOk(ok, true);
            return output;
        }
        else
        {
            // Corrupt data, or input that ends before the stream does.
            inflateEnd(&strm);
            return {};
        }
    }
}
