/*
 * Tests the scheduler at two levels. The static decision function gets its window, days and time
 * as arguments, so its table does not depend on the clock. The second test stores settings in a
 * temporary profile, starts a real scheduler and watches its signal for the first decision.
 */
#include <QDate>
#include <QSignalSpy>
#include <QTime>

#include <gtest/gtest.h>

#include "engine/bandwidthscheduler.h"
#include "settings/preferences.h"
#include "support/tempprofile.h"

using namespace Qt::Literals::StringLiterals;

namespace
{
    const int MONDAY = 1;
    const int WEDNESDAY = 3;
    const int SATURDAY = 6;
}

TEST(BandwidthSchedulerTest, DecidesByWindowAndDays)
{
    using Scheduler::Days;
    struct Case
    {
        QTime start;
        QTime end;
        Days days;
        QTime now;
        int dayOfWeek;
        bool expected;
    };
    // Note that ten is 22:00, so the windows from ten to six run across midnight.
    const QTime eight {8, 0};
    const QTime twenty {20, 0};
    const QTime ten {22, 0};
    const QTime six {6, 0};
    const QTime noon {12, 0};
    // Both ends of a window belong to it, to the millisecond: 20:00:00.000 is inside and
    // 20:00:00.001 is outside. When start and end are equal, only that one instant is inside. A
    // window from 22:00 to 6:00 on every day covers 23:00 and 5:00 but not noon.
    const std::vector<Case> cases {
        {eight, twenty, Days::EveryDay, QTime(8, 0), MONDAY, true},
        {eight, twenty, Days::EveryDay, QTime(20, 0), MONDAY, true},
        {eight, twenty, Days::EveryDay, QTime(20, 0, 0, 1), MONDAY, false},
        {eight, twenty, Days::EveryDay, QTime(7, 59, 59, 999), MONDAY, false},
        {eight, twenty, Days::Weekend, noon, SATURDAY, true},
        {eight, twenty, Days::Weekend, noon, MONDAY, false},
        {eight, twenty, Days::Weekday, noon, MONDAY, true},
        {eight, twenty, Days::Weekday, noon, SATURDAY, false},
        {eight, twenty, Days::Wednesday, noon, WEDNESDAY, true},
        {eight, twenty, Days::Wednesday, noon, MONDAY, false},
        {ten, six, Days::EveryDay, QTime(23, 0), MONDAY, true},
        {ten, six, Days::EveryDay, QTime(5, 0), MONDAY, true},
        {ten, six, Days::EveryDay, noon, MONDAY, false},
        {ten, six, Days::Weekday, noon, SATURDAY, true},
        {ten, six, Days::Weekday, noon, MONDAY, false},
        {ten, six, Days::Weekday, QTime(23, 0), MONDAY, true},
        {noon, noon, Days::EveryDay, noon, MONDAY, true},
        {noon, noon, Days::EveryDay, QTime(12, 0, 0, 1), MONDAY, false},
    };

    for (const Case &c : cases)
    {
        // Each row is named in the failure output, with milliseconds because some rows differ only
        // by one.
        SCOPED_TRACE(QString(c.start.toString() + u'-' + c.end.toString() + u" at " + c.now.toString(u"HH:mm:ss.zzz")
            + u" day " + QString::number(c.dayOfWeek)).toStdString());
        EXPECT_EQ(BandwidthScheduler::alternativeLimitsDue(c.start, c.end, c.days, c.now, c.dayOfWeek), c.expected);
    }
}

TEST(BandwidthSchedulerTest, FirstDecisionIsAlwaysAnnounced)
{
    // The profile provides the preferences, so it has to be set up before instance() is called and
    // outlive the scheduler.
    const TempProfile profile {TempProfile::Services::Preferences};
    Preferences *prefs = Preferences::instance();

    const int today = QDate::currentDate().dayOfWeek();
    // (today % 7) + 1 is the next day of the week, with Sunday, 7, wrapping to 1. Adding 2 turns
    // that number into the matching Days value, so this line depends on the numbering of that
    // enum.
    const auto notToday = static_cast<Scheduler::Days>(((today % 7) + 1) + 2);
    struct Case
    {
        Scheduler::Days days;
        bool expected;
    };
    for (const Case &c : {Case {Scheduler::Days::EveryDay, true}, Case {notToday, false}})
    {
        // The window spans the whole day to its last millisecond, so the time of the run cannot
        // matter and the days setting alone decides.
        prefs->setSchedulerStartTime(QTime(0, 0));
        prefs->setSchedulerEndTime(QTime(23, 59, 59, 999));
        prefs->setSchedulerDays(c.days);

        BandwidthScheduler scheduler;
        // The spy must be connected before start(), which emits the signal before it returns.
        QSignalSpy spy {&scheduler, &BandwidthScheduler::bandwidthLimitRequested};
        scheduler.start();
        // A decision of false must be announced too, not only a change to true.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.first().first().toBool(), c.expected);
    }
}
