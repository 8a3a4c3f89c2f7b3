#include "capture/CaptureMemo.h"

#include "capture/ByteForms.h"
#include "capture/CaptureText.h"
#include "capture/StandInGlyphs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStyleHints>
#include <QTextBlock>

#include <functional>
#include <memory>

const QString CaptureMemo::BytesMimeType = QStringLiteral("application/x-dralmo-capture-bytes");

namespace {

// The bytes a paste or drop brings: the exact bytes of a copy made here,
// else its text; none for data without either.
std::optional<QByteArray> PayloadOf(const QMimeData *source)
{
    if (!source)
        return std::nullopt;
    if (source->hasFormat(CaptureMemo::BytesMimeType))
        return source->data(CaptureMemo::BytesMimeType);
    if (source->hasText())
        return ByteForms::BytesOfText(source->text());
    return std::nullopt;
}

// The displayed line around `position`: from after the break before it to
// its own break (exclusive).
std::pair<int, int> LineAround(const QTextDocument *doc, int position)
{
    const QTextBlock block = doc->findBlock(position);
    const QString text = block.text();
    const int column = position - block.position();
    const qsizetype start = column == 0 ? 0 : text.lastIndexOf(QChar::LineSeparator, column - 1) + 1;
    qsizetype end = text.indexOf(QChar::LineSeparator, column);
    if (end < 0)
        end = text.size();
    return {block.position() + int(start), block.position() + int(end)};
}

bool IsTypedText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    // Ctrl with a key is a command; Ctrl+Alt is AltGr on Windows.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
        return false;
    for (const QChar c : text) {
        if (!c.isPrint() && c != u'\t' && !c.isSurrogate())
            return false;
    }
    return true;
}

} // namespace

CaptureMemo::CaptureMemo(QWidget *parent)
    : QPlainTextEdit(parent), m_standIns(std::make_unique<StandInGlyphs>(document()))
{
}

CaptureMemo::~CaptureMemo() = default;

void CaptureMemo::paintEvent(QPaintEvent *event)
{
    QList<QTextBlock> visible;
    const QPointF offset = contentOffset();
    const int height = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (blockBoundingGeometry(block).translated(offset).top() > height)
            break;
        visible << block;
    }
    m_standIns->Show(visible);
    QPlainTextEdit::paintEvent(event);
}

void CaptureMemo::Replace(const QTextCursor &range, const QByteArray &bytes)
{
    m_text->Edit(range.selectionStart(), range.selectionEnd(), bytes);
}

void CaptureMemo::keyPressEvent(QKeyEvent *event)
{
    if (m_text && !isReadOnly() && EditByKey(event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool CaptureMemo::EditByKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    QTextCursor cursor = textCursor();
    const int end = m_text->EndMark();

    if (event == QKeySequence::Undo) {
        m_text->Undo();
    } else if (event == QKeySequence::Redo
               || (key == Qt::Key_Y && modifiers == Qt::ControlModifier)
               || (key == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        m_text->Redo();
    } else if (event == QKeySequence::Cut) {
        Cut();
    } else if ((key == Qt::Key_Backspace && !(modifiers & ~Qt::ShiftModifier))
               || event == QKeySequence::Backspace) {
        if (!cursor.hasSelection() && cursor.position() > 0)
            cursor.setPosition(cursor.position() - 1, QTextCursor::KeepAnchor);
        Replace(cursor, QByteArray());
    } else if (event == QKeySequence::Delete) {
        if (!cursor.hasSelection() && cursor.position() < end)
            cursor.setPosition(cursor.position() + 1, QTextCursor::KeepAnchor);
        Replace(cursor, QByteArray());
    } else if (event == QKeySequence::DeleteStartOfWord || event == QKeySequence::DeleteEndOfWord) {
        if (!cursor.hasSelection())
            cursor.movePosition(event == QKeySequence::DeleteStartOfWord ? QTextCursor::PreviousWord
                                                                         : QTextCursor::NextWord,
                                QTextCursor::KeepAnchor);
        Replace(cursor, QByteArray());
    } else if (event == QKeySequence::DeleteEndOfLine || event == QKeySequence::DeleteCompleteLine) {
        auto [start, stop] = LineAround(document(), cursor.position());
        if (event == QKeySequence::DeleteEndOfLine)
            start = cursor.position();
        if (stop == cursor.position() || event == QKeySequence::DeleteCompleteLine)
            stop = std::min(stop + 1, end);  // and the break
        m_text->Edit(start, stop, QByteArray());
    } else if (event == QKeySequence::InsertParagraphSeparator
               || event == QKeySequence::InsertLineSeparator) {
        Replace(cursor, "\r\n");
    } else if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && tabChangesFocus()) {
        return false;
    } else if (IsTypedText(event)) {
        m_text->Edit(cursor.selectionStart(), cursor.selectionEnd(),
                     ByteForms::BytesOfText(event->text()), CaptureText::EditKind::Typing);
    } else {
        return false;  // moves the caret, selects, copies, pastes
    }
    return true;
}

void CaptureMemo::inputMethodEvent(QInputMethodEvent *event)
{
    if (!m_text || isReadOnly() || (event->commitString().isEmpty() && event->replacementLength() == 0)) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const QTextCursor cursor = textCursor();
    int from = cursor.selectionStart();
    int to = cursor.selectionEnd();
    if (event->replacementLength() > 0) {
        from = cursor.position() + event->replacementStart();
        to = from + event->replacementLength();
    }
    m_text->Edit(from, to, ByteForms::BytesOfText(event->commitString()), CaptureText::EditKind::Typing);
    // What is still being composed is shown by Qt as before.
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&composing);
    event->accept();
}

bool CaptureMemo::canInsertFromMimeData(const QMimeData *source) const
{
    // Data without text (a clipboard nobody owns, a file) is not pasted: Qt's
    // own paste of such data can end the program.
    return source && (source->hasFormat(BytesMimeType) || source->hasText());
}

void CaptureMemo::insertFromMimeData(const QMimeData *source)
{
    if (!m_text || isReadOnly())
        return;
    const std::optional<QByteArray> bytes = PayloadOf(source);
    if (bytes && !bytes->isEmpty())
        Replace(textCursor(), *bytes);
}

QMimeData *CaptureMemo::createMimeDataFromSelection() const
{
    if (!m_text)
        return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    const QByteArray bytes = m_text->BytesOf(cursor.selectionStart(), cursor.selectionEnd());
    auto *data = new QMimeData;
    data->setData(BytesMimeType, bytes);
    data->setText(ByteForms::TextOfBytes(bytes));
    return data;
}

void CaptureMemo::Cut()
{
    const QTextCursor cursor = textCursor();
    if (!m_text || !cursor.hasSelection())
        return;
    copy();
    Replace(cursor, QByteArray());
}

void CaptureMemo::DeleteSelection()
{
    if (m_text && textCursor().hasSelection())
        Replace(textCursor(), QByteArray());
}

void CaptureMemo::OfferSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && textCursor().hasSelection())
        clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
}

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
    return drag->exec(isReadOnly() ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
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

QMenu *CaptureMemo::CreateEditMenu(const QPoint &position)
{
    QMenu *menu = createStandardContextMenu(position);
    if (!m_text)
        return menu;
    const bool editable = !isReadOnly();
    const bool selected = textCursor().hasSelection();
    for (QAction *action : menu->actions()) {
        const QString name = action->objectName();
        std::function<void()> run;
        bool enabled = editable;
        if (name == QLatin1String("edit-undo")) {
            run = [this] { m_text->Undo(); };
            enabled = editable && m_text->CanUndo();
        } else if (name == QLatin1String("edit-redo")) {
            run = [this] { m_text->Redo(); };
            enabled = editable && m_text->CanRedo();
        } else if (name == QLatin1String("edit-cut")) {
            run = [this] { Cut(); };
            enabled = editable && selected;
        } else if (name == QLatin1String("edit-delete")) {
            run = [this] { DeleteSelection(); };
            enabled = editable && selected;
        } else {
            continue;  // copy, paste and select all are Qt's, and come here
        }
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, run);
        action->setEnabled(enabled);
    }
    return menu;
}

void CaptureMemo::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(CreateEditMenu(event->pos()));
    menu->exec(event->globalPos());
}
