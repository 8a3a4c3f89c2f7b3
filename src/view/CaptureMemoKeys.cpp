// The text area's keys and input methods: each edit goes to the capture
// text as bytes in place of a range.

#include "view/ByteForms.h"
#include "view/CaptureMemo.h"
#include "view/CaptureText.h"

#include <QKeyEvent>

namespace {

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
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    if (!m_text || isReadOnly() || (!commits && event->preeditString().isEmpty())) {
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
    // Composing starts with the selection gone, taken out here rather than
    // by Qt.
    if (commits)
        m_text->Edit(from, to, ByteForms::BytesOfText(event->commitString()), CaptureText::EditKind::Typing);
    else if (cursor.hasSelection())
        m_text->Edit(from, to, QByteArray());
    // What is still being composed Qt shows beside the text.
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&composing);
    event->accept();
}

