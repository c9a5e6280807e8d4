#pragma once

#include <QObject>
#include <QTime>
#include <QTimer>

#include "settings/schedulerdays.h"

// Asks for the alternative speed limits during the daily window the
// preferences describe, re-evaluating every 30 s.
class BandwidthScheduler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BandwidthScheduler)

public:
    explicit BandwidthScheduler(QObject *parent = nullptr);

    void start();

    // Whether the schedule wants the alternative limits now.
    bool alternativeLimitsDue() const;
    // The same decision for a given moment (dayOfWeek: 1 Monday ... 7 Sunday).
    static bool alternativeLimitsDue(QTime start, QTime end, Scheduler::Days days, QTime now, int dayOfWeek);

signals:
    void bandwidthLimitRequested(bool alternative);

private:
    void onTimeout();

    QTimer m_timer;
    bool m_lastAlternative = false;
};
