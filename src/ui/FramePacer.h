#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Hands arrivals on to a view at the pace of the screen rather than of the
// data. An arrival when nothing has been shown for a frame is shown at once;
// those that follow within the frame are held and shown together when it
// ends, so the view is changed, laid out and repainted at most once a frame.
// Where showing and repainting take long, frames are longer, so that they
// take a small share of the time; a person still sees the data come.
// While nobody can see the view (offscreen, its window hidden or minimised)
// arrivals are shown at once, nothing is repainted and no frame wakes the
// program; the view is repainted once when it can be seen again.
class FramePacer : public QObject {
public:
    // Within the tenth of a second in which a change still looks immediate;
    // each frame costs the window system about as much as a line drawn.
    static constexpr int FrameMs = 100;
    // Frames still often enough for a person to see the data come.
    static constexpr int SlowestFrameMs = 250;
    // Frames are made long enough for showing and repainting to take about
    // one part in this many of the time, within FrameMs and SlowestFrameMs.
    static constexpr int TimeShare = 100;
    // Held arrivals are shown at once beyond this much, so that a fast
    // stream is not held in a second copy.
    static constexpr qsizetype MostHeld = 1024 * 1024;

    // `show` puts bytes into `view`'s content.
    FramePacer(QWidget *view, std::function<void(const QByteArray &)> show, QObject *parent = nullptr);

    // Runs what the pacer does from the event loop (a frame's end, the
    // user's input coming): the owner's handler boundary. Unset, the step
    // runs as it is.
    std::function<void(const std::function<void()> &step)> FromEventLoop;

    void Add(const QByteArray &bytes);
    // What is held, shown now: before the content is read, and before the
    // user's input changes it, so that the content keeps the arrival order.
    void Flush();
    bool Holding() const { return !m_held.isEmpty(); }
    // How long a frame lasts now.
    int FramePeriodMs() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void FrameEnded();
    // Shows bytes and measures what that and the repaint after it take.
    void Show(const QByteArray &bytes);
    void Shown();
    void RunFromEventLoop(const std::function<void()> &step);
    // Repaints on while the view can be seen, off while it cannot; what is
    // held is shown as the view becomes visible.
    void FollowVisibility();
    bool CanBeSeen() const;

    QWidget *m_view;
    std::function<void(const QByteArray &)> m_show;
    QByteArray m_held;
    QByteArray m_showing; // what is being shown
    QTimer m_frame;
    QElapsedTimer m_sinceShow;
    qint64 m_showNs = 0; // what showing and repainting take, on average
};
