#pragma once

#include <QtGlobal>

namespace Http
{
    // The bytes of unanswered requests that all connections of one server hold
    // between them, against one limit: many unfinished large requests must not
    // take all memory between them. Used on the server's thread only.
    class ReceiveBudget
    {
    public:
        explicit ReceiveBudget(qint64 limit);

        qint64 limit() const;
        void setLimit(qint64 limit);
        qint64 used() const;

        // False, and nothing taken, when the bytes would pass the limit.
        bool take(qint64 bytes);
        void giveBack(qint64 bytes);

    private:
        qint64 m_limit = 0;
        qint64 m_used = 0;
    };
}
