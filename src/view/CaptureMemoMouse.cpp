// The text area's mouse: clicks, selecting by dragging, double and triple
// clicks, the middle button, drag and drop.

#include "view/CaptureMemo.h"
#include "view/CaptureText.h"
#include "view/NestedLoop.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>

#include <utility>

void CaptureMemo::SelectLine(const QPoint &at)
{
    const auto [start, stop] = LineAround(PositionAt(at));
    SetSelection(start, stop);
    OfferSelection();
}

void CaptureMemo::mousePressEvent(QMouseEvent *event)
{
    m_pressInSelection.reset();
    if (!m_text)
        return;
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::MiddleButton) {
        event->accept();  // pastes on release
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press soon after a double click and close to it is the third click. The timer is
    // invalidated at once, so a further press does not count as a third one again.
    if (m_sinceDoubleClick.isValid()
        && m_sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (at - m_doubleClickAt).manhattanLength() < QApplication::startDragDistance()) {
        m_sinceDoubleClick.invalidate();
        SelectLine(at);  // a triple click: the displayed line
        event->accept();
        return;
    }
    const int position = PositionAt(at);
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    if (!extend && HasSelection() && position >= SelectionStart() && position < SelectionEnd()) {
        // The selection is kept for now: moving far enough drags it, and releasing before that
        // puts the caret here. A press at SelectionEnd is already outside.
        m_pressInSelection = at;
        event->accept();
        return;
    }
    SetSelection(extend ? m_anchor.position : position, position);
    m_desiredX = -1;
    m_selecting = true;
    EnsureCaretVisible();
    event->accept();
}

void CaptureMemo::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (m_pressInSelection) {
        if ((at - *m_pressInSelection).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the drag, which runs an event loop of its own, so that mouse events
            // handled there find no waiting press.
            m_pressInSelection.reset();
            StartDrag();
        }
        event->accept();
        return;
    }
    if (m_selecting && (event->buttons() & Qt::LeftButton) && m_text) {
        // Beyond the top or bottom the view scrolls along, a line a move.
        QScrollBar *bar = verticalScrollBar();
        if (at.y() < 0)
            bar->setValue(bar->value() - 1);
        else if (at.y() >= viewport()->height())
            bar->setValue(bar->value() + 1);
        // Measured after the scroll, so that the selection reaches into the line just brought into
        // view.
        SetSelection(m_anchor.position, PositionAt(at));
        EnsureCaretVisible();
        event->accept();
        return;
    }
    event->ignore();
}

void CaptureMemo::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_text)
        return;
    const QPoint at = event->position().toPoint();
    if (m_pressInSelection && event->button() == Qt::LeftButton) {
        // A click in the selection without a drag: the caret goes there.
        m_pressInSelection.reset();
        SetCaret(PositionAt(at));
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // Set only by a press that began selecting, so the release after a double or triple click
        // does not offer the selection a second time.
        if (std::exchange(m_selecting, false))
            OfferSelection();
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton && !m_readOnly) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Only some platforms, such as X11, have a selection clipboard; elsewhere the click is
        // accepted and does nothing.
        if (clipboard->supportsSelection()) {
            SetCaret(PositionAt(at));
            Insert(clipboard->mimeData(QClipboard::Selection));
        }
        event->accept();
        return;
    }
    event->ignore();
}

void CaptureMemo::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_text) {
        event->ignore();
        return;
    }
    // The time and place are kept for mousePressEvent, which needs both to tell a third click.
    m_sinceDoubleClick.start();
    m_doubleClickAt = event->position().toPoint();
    const auto [start, stop] = WordAround(PositionAt(m_doubleClickAt));
    SetSelection(start, stop);
    OfferSelection();
    event->accept();
}

void CaptureMemo::StartDrag()
{
    if (!m_text || !HasSelection())
        return;
    // The text can change during the drag, so tracked marks hold the range. Text inserted at the
    // start pushes the start mark on, and text inserted at the end leaves the end mark behind, so
    // neither joins what is dragged.
    m_dragStart = {SelectionStart(), false};
    m_dragEnd = {SelectionEnd(), true};
    m_text->Track(&m_dragStart);
    m_text->Track(&m_dragEnd);
    m_droppedHere = false;

    auto *drag = new QDrag(this);
    drag->setMimeData(SelectionData());
    m_drag = drag;
    const Qt::DropAction action = RunDrag(drag);
    if (m_drag)
        m_drag->deleteLater();
    m_drag.clear();
    // Moved into another program: the text leaves this one.
    if (action == Qt::MoveAction && !m_droppedHere && !m_readOnly)
        m_text->Edit(m_dragStart.position, m_dragEnd.position, QByteArray());
    // The text holds the addresses of the marks, and they are let go only after the edit above has
    // read their positions.
    m_text->Untrack(&m_dragStart);
    m_text->Untrack(&m_dragEnd);
}

Qt::DropAction CaptureMemo::RunDrag(QDrag *drag)
{
    // A read-only area offers copying alone, as a move would take its text out.
    const Qt::DropActions actions = m_readOnly ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction;
    return Qt::DropAction(NestedLoop::Run([&] { return int(drag->exec(actions, Qt::MoveAction)); }));
}

void CaptureMemo::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_text || m_readOnly || !PayloadOf(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Shows the place of the drop at once, without waiting for the first move.
    dragMoveEvent(event);
}

void CaptureMemo::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_text || m_readOnly || !PayloadOf(event->mimeData())) {
        event->ignore();
        return;
    }
    const int before = m_dropAt;
    m_dropAt = PositionAt(event->position().toPoint());
    if (before != m_dropAt && CanPaint())
        viewport()->update();
    event->accept();
}

void CaptureMemo::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropAt = -1;
    if (CanPaint())
        viewport()->update();
    event->accept();
}

void CaptureMemo::dropEvent(QDropEvent *event)
{
    m_dropAt = -1;
    if (CanPaint())
        viewport()->update();
    if (!m_text || m_readOnly) {
        event->ignore();
        return;
    }
    const std::optional<QByteArray> bytes = PayloadOf(event->mimeData());
    if (!bytes || bytes->isEmpty()) {
        event->ignore();
        return;
    }
    int at = PositionAt(event->position().toPoint());
    // The area's own drag is known by its data object being the very one that StartDrag gave to
    // it.
    const bool fromHere = m_drag && event->mimeData() == m_drag->mimeData();
    if (fromHere) {
        // Set before the returns below, so that StartDrag does not delete the range when the drag
        // reports a move.
        m_droppedHere = true;
        const int start = m_dragStart.position;
        const int stop = m_dragEnd.position;
        if (at >= start && at <= stop) {  // onto itself
            event->accept();
            return;
        }
        if (event->dropAction() == Qt::MoveAction) {
            // The old range goes first, and a target behind it moves back by its length: text from
            // 5 to 8 dropped at 12 goes in at 9. The insertion is joined to the deletion, so that
            // both are undone together.
            m_text->Edit(start, stop, QByteArray());
            if (at > stop)
                at -= stop - start;
            m_text->Edit(at, at, *bytes, CaptureText::EditKind::JoinsPrevious);
            event->accept();
            return;
        }
    }
    // Text from elsewhere, or a copy of the area's own, goes in without anything being taken out.
    m_text->Edit(at, at, *bytes);
    event->accept();
}
