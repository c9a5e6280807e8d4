/*
 * Turns raw 32-bit draws from getrandom() into evenly distributed integers. rand() asks rawDraw()
 * for more bits whenever a draw would favour some values.
 */
#include "random.h"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include <QtGlobal>

namespace
{
    quint32 rawDraw()
    {
        // Only a short read is tried again; an error ends the process at once.
        const int maxCalls = 3;
        for (int i = 0; i < maxCalls; ++i)
        {
            quint32 value = 0;
            const ssize_t result = ::getrandom(&value, sizeof(value), 0);
            if (result == static_cast<ssize_t>(sizeof(value)))
                return value;
            if (result < 0)
            {
                // Saved first, because later library calls may overwrite errno.
                const int error = errno;
                qFatal("getrandom() error. Reason: %s. Error code: %d.", std::strerror(error), error);
            }
        }
        qFatal("getrandom() failed. Reason: too many retries.");
    }
}

quint32 Utils::Random::rand(const quint32 min, const quint32 max)
{
    Q_ASSERT(min <= max);

    // For the full range, span + 1 would wrap to 0, so that case returns early.
    const quint32 span = max - min;
    if (span == std::numeric_limits<quint32>::max())
        return min + rawDraw();

    // Multiply-and-reject: every value of the range gets exactly the same
    // probability, which a modulo reduction would not give.
    const quint32 size = span + 1;
    quint64 product = static_cast<quint64>(rawDraw()) * size;
    if (static_cast<quint32>(product) < size)
    {
        // This is 2^32 mod size. For size 6 it is 4, so products whose low half is 0 to 3 are
        // drawn again. As it is below size, the outer test spares most small ranges the division.
        const quint32 threshold = (0U - size) % size;
        while (static_cast<quint32>(product) < threshold)
            product = static_cast<quint64>(rawDraw()) * size;
    }
    return min + static_cast<quint32>(product >> 32);
}
