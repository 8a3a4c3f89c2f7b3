#include "ui/FramePacer.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// Posted after a show with the priority of Qt's repaint requests, so that
// it comes after the repaint.
const QEvent::Type RepaintedEvent = QEvent::Type(QEvent::registerEventType());

} // namespace

FramePacer::FramePacer(QWidget *view, std::function<void(const QByteArray &)> show, QObject *parent)
    : QObject(parent), m_view(view), m_show(std::move(show))
{
    m_frame.setSingleShot(true);
    m_frame.setTimerType(Qt::PreciseTimer);
    connect(&m_frame, &QTimer::timeout, this, [this] { FrameEnded(); });
    m_view->installEventFilter(this);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(m_view))
        area->viewport()->installEventFilter(this);
    m_view->window()->installEventFilter(this);
    FollowVisibility();
}

void FramePacer::Add(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (!CanBeSeen()) {
        Flush(); // what a frame held before the view went out of sight
        Show(bytes);
        return;
    }
    if (!m_frame.isActive()) {
        Show(bytes);
        m_frame.start(FramePeriodMs());
        return;
    }
    // One that is large by itself is shown at once, after what is held,
    // rather than copied: the buffers would keep its size.
    if (bytes.size() >= MostHeld) {
        Flush();
        Show(bytes);
        return;
    }
    m_held += bytes;
    if (m_held.size() >= MostHeld)
        Flush();
}

void FramePacer::Flush()
{
    if (m_held.isEmpty())
        return;
    // The buffers keep their memory from frame to frame: growing a new one
    // every frame costs more than the copies into it.
    std::swap(m_held, m_showing);
    const auto emptied = qScopeGuard([this] { m_showing.resize(0); });
    Show(m_showing);
}

void FramePacer::Show(const QByteArray &bytes)
{
    m_sinceShow.start();
    m_show(bytes);
    if (m_view->updatesEnabled())
        QCoreApplication::postEvent(this, new QEvent(RepaintedEvent), Qt::LowEventPriority);
}

void FramePacer::Shown()
{
    // Averaged over a few frames: one slow frame does not slow the next.
    m_showNs = (3 * m_showNs + m_sinceShow.nsecsElapsed()) / 4;
}

int FramePacer::FramePeriodMs() const
{
    const qint64 periodMs = m_showNs * TimeShare / 1'000'000;
    return int(std::clamp<qint64>(periodMs, FrameMs, SlowestFrameMs));
}

bool FramePacer::event(QEvent *event)
{
    if (event->type() != RepaintedEvent)
        return QObject::event(event);
    Shown();
    return true;
}

void FramePacer::FrameEnded()
{
    if (m_held.isEmpty())
        return; // the next arrival is shown at once
    if (CanBeSeen())
        m_frame.start(FramePeriodMs());
    RunFromEventLoop([this] { Flush(); });
}

void FramePacer::RunFromEventLoop(const std::function<void()> &step)
{
    if (FromEventLoop)
        FromEventLoop(step);
    else
        step();
}

bool FramePacer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        if (Holding() && (watched != m_view->window() || watched == m_view))
            RunFromEventLoop([this] { Flush(); });
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        if (watched == m_view->window())
            FollowVisibility();
        break;
    default:
        break;
    }
    return false;
}

void FramePacer::FollowVisibility()
{
    const bool seen = CanBeSeen();
    if (m_view->updatesEnabled() == seen)
        return;
    if (seen)
        Flush();
    m_view->setUpdatesEnabled(seen); // on again: repainted once, as it is now
}

bool FramePacer::CanBeSeen() const
{
    static const bool noScreen = QGuiApplication::platformName() == QLatin1String("offscreen")
                              || QGuiApplication::platformName() == QLatin1String("minimal");
    const QWidget *window = m_view->window();
    return !noScreen && window->isVisible() && !window->isMinimized();
}
