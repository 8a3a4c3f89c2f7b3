#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

// Requests from outside to end the run: SIGTERM, SIGINT and SIGHUP; on
// Windows the console's control events (Ctrl+C, Ctrl+Break, the console
// closed), the end of the user's session and a close message to the
// program (taskkill without /F), which reach it through a hidden window
// also when it runs offscreen. Each arrives as OnStopRequest on the
// event-loop thread. One instance at a time (a further one stays inert); it
// puts the earlier signal handling back when it goes.
class StopSignals : public QObject {
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    std::function<void()> OnStopRequest;

    // Forgets the requests that have come in but not yet been delivered.
    void DiscardPending();

    // Delivers a request now, on the event-loop thread.
    void Deliver();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    void *m_sessionWindow = nullptr; // Windows: its HWND
};
