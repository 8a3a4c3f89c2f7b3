#include "ui/Timer.h"

Timer::Timer(int intervalMs, QObject *parent) : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (OnTimer)
            OnTimer();
    });
}

void Timer::Enable()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void Timer::Disable()
{
    m_timer.stop();
}
