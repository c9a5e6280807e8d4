/*
 * Tells listeners by signal whether the alternative speed limits should apply. start() announces
 * the current state and starts a timer; each tick works the state out again from the preferences
 * and the clock, and signals only a change. The static overload of alternativeLimitsDue() makes
 * the decision from its arguments alone.
 */
#include "bandwidthscheduler.h"

#include <utility>

#include <QDate>
#include <QDateTime>

#include "settings/preferences.h"

namespace
{
    bool isDayMatching(const Scheduler::Days days, const int dayOfWeek)
    {
        // dayOfWeek counts from Monday as 1 to Sunday as 7, as both QDate and Qt::DayOfWeek do.
        switch (days)
        {
        case Scheduler::Days::EveryDay:
            return true;
        case Scheduler::Days::Weekend:
            return (dayOfWeek == Qt::Saturday) || (dayOfWeek == Qt::Sunday);
        case Scheduler::Days::Weekday:
            return (dayOfWeek >= Qt::Monday) && (dayOfWeek <= Qt::Friday);
        default:
            // A single day: its value minus 2 is its ISO day number.
            return (static_cast<int>(days) - 2) == dayOfWeek;
        }
    }
}

BandwidthScheduler::BandwidthScheduler(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &BandwidthScheduler::onTimeout);
}

void BandwidthScheduler::start()
{
    // Sent without comparing, so listeners learn the initial state even if it is the default one.
    m_lastAlternative = alternativeLimitsDue();
    emit bandwidthLimitRequested(m_lastAlternative);

    // Polling every 30 seconds also picks up changed preferences and clock adjustments.
    m_timer.start(30000);
}

bool BandwidthScheduler::alternativeLimitsDue() const
{
    const Preferences *pref = Preferences::instance();
    // The clock is read once, so that time and weekday belong together even at midnight.
    const QDateTime now = QDateTime::currentDateTime();
    return alternativeLimitsDue(pref->schedulerStartTime(), pref->schedulerEndTime()
        , pref->schedulerDays(), now.time(), now.date().dayOfWeek());
}

bool BandwidthScheduler::alternativeLimitsDue(QTime start, QTime end, const Scheduler::Days days
    , const QTime now, const int dayOfWeek)
{
    bool alternative = false;
    // A window across midnight: test the day part between the two times and invert.
    if (start > end)
    {
        // With EveryDay, 22:00 to 06:00 is tested as 06:00 to 22:00 starting from true: 12:00 lies
        // inside and flips to false, 23:00 lies outside and stays true.
        std::swap(start, end);
        alternative = true;
    }

    // Both ends belong to the tested span.
    if ((start <= now) && (now <= end) && isDayMatching(days, dayOfWeek))
        alternative = !alternative;

    return alternative;
}

void BandwidthScheduler::onTimeout()
{
    const bool alternative = alternativeLimitsDue();
    if (alternative == m_lastAlternative)
        return;

    m_lastAlternative = alternative;
    emit bandwidthLimitRequested(alternative);
}
