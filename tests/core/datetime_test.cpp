/*
 * Checks the conversion to epoch seconds, where an invalid date gives -1.
 */
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "core/datetime.h"

TEST(DateTime, SecondsSinceEpochOrMinusOne)
{
    EXPECT_EQ(Utils::DateTime::toSecsSinceEpoch(QDateTime()), -1);
    EXPECT_EQ(Utils::DateTime::toSecsSinceEpoch(QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc())), 0);
    // The same instant written in another zone.
    const QDateTime plusTwo {QDate(2024, 1, 1), QTime(2, 0), QTimeZone(7200)};
    // 02:00 at 7200 s east of UTC is midnight UTC.
    EXPECT_EQ(Utils::DateTime::toSecsSinceEpoch(plusTwo), 1704067200);
}
