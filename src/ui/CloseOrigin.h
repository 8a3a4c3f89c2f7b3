#pragma once

#include <QAbstractNativeEventFilter>

class QCloseEvent;
class QWidget;

// Tells a close asked for by a person at the window (its close button,
// Alt+F4, the system menu) from one that nobody at it asked for: another
// program's close message (taskkill without /F, Task Manager's End task),
// the program's own, or any close of a window nobody can see (offscreen).
// Windows marks a person's close with the system command SC_CLOSE before
// the close message; elsewhere a close from the window system counts.
class CloseOrigin : public QAbstractNativeEventFilter {
public:
    explicit CloseOrigin(QWidget *window);
    ~CloseOrigin() override;
    CloseOrigin(const CloseOrigin &) = delete;
    CloseOrigin &operator=(const CloseOrigin &) = delete;

    // Asks once per close event: the mark of a person's close is used up.
    bool ByHand(const QCloseEvent &event);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QWidget *m_window;
    bool m_closeCommand = false; // Windows: SC_CLOSE came, its close not yet
};
