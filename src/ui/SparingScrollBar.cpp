#include "ui/SparingScrollBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

SparingScrollBar::SparingScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
    // The bar paints every pixel of itself (its background first, whatever
    // the style draws): nothing under it is painted along, neither the
    // frame nor the window's background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_repaintDue.setSingleShot(true);
    connect(&m_repaintDue, &QTimer::timeout, this, [this] { update(); });
}

void SparingScrollBar::Install(QAbstractScrollArea *area)
{
    area->setVerticalScrollBar(new SparingScrollBar(Qt::Vertical));
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
        QObject::disconnect(bar, &QAbstractSlider::rangeChanged, area, nullptr);
}

SparingScrollBar::Look SparingScrollBar::CurrentLook() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return Look{style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum(), minimum() == maximum()};
}

void SparingScrollBar::sliderChange(SliderChange change)
{
    // Not painted now (nobody can see it): the bar is painted whole when
    // updates are on again.
    if ((change != SliderRangeChange && change != SliderValueChange) || isSliderDown() || !updatesEnabled()) {
        QScrollBar::sliderChange(change);
        return;
    }
    if (change == SliderRangeChange)
        m_rangeChange.start();
    if (CurrentLook() == m_painted)
        return; // looks as painted
    const bool growing = m_rangeChange.isValid() && !m_rangeChange.hasExpired(RangeRepaintMs);
    if (!growing || !m_lastPaint.isValid() || m_lastPaint.hasExpired(RangeRepaintMs)) {
        QScrollBar::sliderChange(change);
        return;
    }
    // Repainted along with a later change, once RangeRepaintMs have passed
    // (with the frame that brings it, not in a repaint of its own); the
    // timer only for when the changes stop.
    m_repaintDue.start(RangeRepaintMs);
}

void SparingScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = CurrentLook();
    m_lastPaint.start();
    m_repaintDue.stop();
    QPainter(this).fillRect(event->rect(), palette().brush(QPalette::Window));
    QScrollBar::paintEvent(event);
}
