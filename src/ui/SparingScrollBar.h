#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QRect>
#include <QScrollBar>
#include <QTimer>

// A scroll bar that is repainted only when a change of its range or value
// changes how it looks, and while its range keeps changing (a text area that
// grows with its data) at most every RangeRepaintMs, along with a change of
// the text, and once more when the range stops changing. Each repaint of the
// whole bar costs more than the lines added to the text; its handle lagging
// a moment behind the growth is not noticed. Other changes, the user's
// dragging included, are repainted at once.
class SparingScrollBar : public QScrollBar {
public:
    static constexpr int RangeRepaintMs = 250;

    explicit SparingScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Gives `area` a sparing vertical bar and both bars always shown. Then
    // a change of a bar's range changes nothing of the area's layout, and
    // the area does not lay itself out again on each one: doing so, Qt
    // raises both bars, which repaints them, the frame and the window
    // under them.
    static void Install(QAbstractScrollArea *area);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What range and value decide of the bar's look.
    struct Look {
        QRect handle;
        bool atStart = false;
        bool atEnd = false;
        bool empty = false;
        bool operator==(const Look &) const = default;
    };
    Look CurrentLook() const;

    Look m_painted;              // as last painted
    QElapsedTimer m_lastPaint;
    QElapsedTimer m_rangeChange; // since the range last changed
    QTimer m_repaintDue;
};
