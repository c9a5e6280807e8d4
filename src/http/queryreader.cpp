/*
 * Decodes query components byte by byte and compares an encoded parameter name with a plain one.
 * Both decoded() and nameEquals() rely on decode(), and skip it when the text has neither '%' nor
 * '+'.
 */
#include "queryreader.h"

#include <array>

namespace
{
    char plusAsSpace(const char c)
    {
        return (c == '+') ? ' ' : c;
    }

    int hexValue(const int c)
    {
        if ((c >= '0') && (c <= '9'))
            return c - '0';
        if ((c >= 'a') && (c <= 'f'))
            return c - 'a' + 10;
        if ((c >= 'A') && (c <= 'F'))
            return c - 'A' + 10;
        // Not a hex digit: the character code itself is used, so "%G1" gives (0x47 << 4) | 1 =
        // 0x471, cut to the byte 0x71.
        return c;
    }
}

qsizetype Http::QueryReader::decode(const QByteArrayView component, char *const out)
{
    const char *const data = component.data();
    const qsizetype size = component.size();
    qsizetype written = 0;
    for (qsizetype i = 0; i < size; ++i, ++written)
    {
        // A '%' with fewer than two characters after it is copied as it is. Writing never
        // overtakes reading, so decoding in place works.
        if ((data[i] == '%') && ((i + 2) < size))
        {
            const int high = hexValue(plusAsSpace(data[i + 1]));
            const int low = hexValue(plusAsSpace(data[i + 2]));
            out[written] = static_cast<char>((high << 4) | low);
            i += 2;
        }
        else
        {
            out[written] = plusAsSpace(data[i]);
        }
    }
    return written;
}

QByteArray Http::QueryReader::decoded(const QByteArrayView component)
{
    QByteArray bytes = component.toByteArray();
    if (bytes.contains('%') || bytes.contains('+'))
        bytes.truncate(decode(bytes, bytes.data()));
    return bytes;
}

bool Http::QueryReader::nameEquals(const QByteArrayView encodedName, const QByteArrayView name)
{
    // Names are read as UTF-8 text, which drops one byte order mark in front.
    const auto withoutByteOrderMark = [](const QByteArrayView text)
    {
        return text.startsWith("\xEF\xBB\xBF") ? text.sliced(3) : text;
    };

    if (!encodedName.contains('%') && !encodedName.contains('+'))
        return withoutByteOrderMark(encodedName) == name;

    // Three encoded characters at most make one byte: a longer name cannot match.
    std::array<char, 96> buffer {};
    // The first test keeps decode() inside the buffer. The added 3 leaves room for a byte order
    // mark.
    if ((encodedName.size() > static_cast<qsizetype>(buffer.size())) || (encodedName.size() > (3 * (name.size() + 3))))
        return false;
    return withoutByteOrderMark({buffer.data(), decode(encodedName, buffer.data())}) == name;
}
