/*
 * Counts bytes taken and given back, and refuses a take that would pass the limit.
 */
#include "receivebudget.h"

#include <algorithm>

Http::ReceiveBudget::ReceiveBudget(const qint64 limit)
    : m_limit {limit}
{
}

qint64 Http::ReceiveBudget::limit() const
{
    return m_limit;
}

void Http::ReceiveBudget::setLimit(const qint64 limit)
{
    m_limit = limit;
}

qint64 Http::ReceiveBudget::used() const
{
    return m_used;
}

bool Http::ReceiveBudget::take(const qint64 bytes)
{
    if ((m_used + bytes) > m_limit)
        return false;
    m_used += bytes;
    return true;
}

void Http::ReceiveBudget::giveBack(const qint64 bytes)
{
    // Stops at zero: giving back 8 with 5 used leaves 0.
    m_used = std::max<qint64>(0, (m_used - bytes));
}
