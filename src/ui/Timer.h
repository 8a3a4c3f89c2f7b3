#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// A repeating timer that is either enabled or disabled. Enabling an enabled
// timer changes nothing (its period goes on); disabling and enabling it
// starts a fresh full period.
class Timer : public QObject {
public:
    Timer(int intervalMs, QObject *parent = nullptr);

    void Enable();
    void Disable();

    std::function<void()> OnTimer;

private:
    friend struct TimerSeam; // tests read its state and shorten its period (tests/support/Seams.h)
    QTimer m_timer;
};
