#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// A repeating timer that is either enabled or disabled. Enabling an enabled
// timer changes nothing (its period goes on); disabling and enabling it
// starts a fresh full period.
//
// Disabling and enabling only move the period's end: the one system timer
// behind it is not stopped and started again, so that doing both for every
// piece of data costs nothing beyond reading the clock. When that system
// timer fires before the period's end, it is set for the rest.
class Timer : public QObject {
public:
    Timer(int intervalMs, QObject *parent = nullptr);

    void Enable();
    void Disable();

    std::function<void()> OnTimer;

private:
    friend struct TimerSeam; // tests read its state and shorten its period (tests/support/Seams.h)
    void StartPeriod();
    void Fired();

    int m_intervalMs;
    bool m_enabled = false;
    QDeadlineTimer m_periodEnd; // while enabled
    QTimer m_timer;             // single shot, at or before m_periodEnd
};
