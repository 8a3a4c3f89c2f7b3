#include "ui/Timer.h"

Timer::Timer(int intervalMs, QObject *parent) : QObject(parent), m_intervalMs(intervalMs)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { Fired(); });
}

void Timer::Enable()
{
    if (m_enabled)
        return;
    m_enabled = true;
    StartPeriod();
}

void Timer::Disable()
{
    m_enabled = false;
}

void Timer::StartPeriod()
{
    m_periodEnd.setRemainingTime(m_intervalMs, Qt::PreciseTimer);
    // A system timer still set from an earlier period fires sooner and is
    // then set for the rest of this one.
    if (!m_timer.isActive())
        m_timer.start(m_intervalMs);
}

void Timer::Fired()
{
    if (!m_enabled)
        return;
    const qint64 leftNs = m_periodEnd.remainingTimeNSecs();
    if (leftNs > 0) {
        m_timer.start(int((leftNs + 999'999) / 1'000'000));
        return;
    }
    m_periodEnd.setRemainingTime(m_intervalMs, Qt::PreciseTimer);
    m_timer.start(m_intervalMs);
    if (OnTimer)
        OnTimer();
}
