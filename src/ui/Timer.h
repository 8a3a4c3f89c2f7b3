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
    bool Enabled() const;
    int Interval() const;
    void SetInterval(int intervalMs); // an enabled timer starts a fresh period
    int RemainingMs() const; // -1 when disabled

    std::function<void()> OnTimer;

private:
    QTimer m_timer;
};
