// The text area's mouse: triple-click, the middle button, drag and drop.

#include "view/CaptureMemo.h"
#include "view/CaptureText.h"
#include "ui/HandlerBoundary.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyleHints>

void CaptureMemo::SelectLine(const QPoint &at)
{
    const auto [start, stop] = LineAround(document(), cursorForPosition(at).position());
    QTextCursor line(document());
    line.setPosition(start);
    line.setPosition(stop, QTextCursor::KeepAnchor);
    setTextCursor(line);
    OfferSelection();
}

void CaptureMemo::mousePressEvent(QMouseEvent *event)
{
    m_pressInSelection.reset();
    if (m_text && event->button() == Qt::MiddleButton && !isReadOnly()) {
        event->accept();  // pastes on release
        return;
    }
    if (m_text && event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        if (m_sinceDoubleClick.isValid()
            && m_sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
            && (at - m_doubleClickAt).manhattanLength() < QApplication::startDragDistance()) {
            m_sinceDoubleClick.invalidate();
            SelectLine(at);  // a triple click: the displayed line, not Qt's block
            event->accept();
            return;
        }
        const QTextCursor selection = textCursor();
        const int position = cursorForPosition(at).position();
        if (!(event->modifiers() & Qt::ShiftModifier) && selection.hasSelection()
            && position >= selection.selectionStart() && position < selection.selectionEnd()) {
            m_pressInSelection = at;
            event->accept();
            return;
        }
    }
    QPlainTextEdit::mousePressEvent(event);
}

void CaptureMemo::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressInSelection) {
        if ((event->position().toPoint() - *m_pressInSelection).manhattanLength()
            >= QApplication::startDragDistance()) {
            m_pressInSelection.reset();
            StartDrag();
        }
        event->accept();
        return;
    }
    QPlainTextEdit::mouseMoveEvent(event);
}

void CaptureMemo::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressInSelection && event->button() == Qt::LeftButton) {
        // A click in the selection without a drag: the caret goes there.
        m_pressInSelection.reset();
        setTextCursor(cursorForPosition(event->position().toPoint()));
        event->accept();
        return;
    }
    if (m_text && event->button() == Qt::MiddleButton && !isReadOnly()) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) {
            setTextCursor(cursorForPosition(event->position().toPoint()));
            insertFromMimeData(clipboard->mimeData(QClipboard::Selection));
        }
        event->accept();
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

void CaptureMemo::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_sinceDoubleClick.start();
        m_doubleClickAt = event->position().toPoint();
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

void CaptureMemo::StartDrag()
{
    const QTextCursor selection = textCursor();
    if (!m_text || !selection.hasSelection())
        return;
    m_dragStart = QTextCursor(document());
    m_dragStart.setPosition(selection.selectionStart());
    m_dragEnd = QTextCursor(document());
    m_dragEnd.setPosition(selection.selectionEnd());
    m_dragEnd.setKeepPositionOnInsert(true);
    m_droppedHere = false;

    auto *drag = new QDrag(this);
    drag->setMimeData(createMimeDataFromSelection());
    m_drag = drag;
    const Qt::DropAction action = RunDrag(drag);
    if (m_drag)
        m_drag->deleteLater();
    m_drag.clear();
    // Moved into another program: the text leaves this one.
    if (action == Qt::MoveAction && !m_droppedHere && !isReadOnly())
        m_text->Edit(m_dragStart.position(), m_dragEnd.position(), QByteArray());
    m_dragStart = QTextCursor();
    m_dragEnd = QTextCursor();
}

Qt::DropAction CaptureMemo::RunDrag(QDrag *drag)
{
    const Qt::DropActions actions = isReadOnly() ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction;
    return Qt::DropAction(RunNestedEventLoop([&] { return int(drag->exec(actions, Qt::MoveAction)); }));
}

void CaptureMemo::dropEvent(QDropEvent *event)
{
    if (!m_text || isReadOnly()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    // Qt's own drop marker goes as after a drag that left.
    QDragLeaveEvent leave;
    QPlainTextEdit::dragLeaveEvent(&leave);

    const std::optional<QByteArray> bytes = PayloadOf(event->mimeData());
    if (!bytes || bytes->isEmpty()) {
        event->ignore();
        return;
    }
    int at = cursorForPosition(event->position().toPoint()).position();
    const bool fromHere = m_drag && event->mimeData() == m_drag->mimeData();
    if (fromHere) {
        m_droppedHere = true;
        const int start = m_dragStart.position();
        const int stop = m_dragEnd.position();
        if (at >= start && at <= stop) {  // onto itself
            event->accept();
            return;
        }
        if (event->dropAction() == Qt::MoveAction) {
            m_text->Edit(start, stop, QByteArray());
            if (at > stop)
                at -= stop - start;
            m_text->Edit(at, at, *bytes, CaptureText::EditKind::JoinsPrevious);
            event->accept();
            return;
        }
    }
    m_text->Edit(at, at, *bytes);
    event->accept();
}

