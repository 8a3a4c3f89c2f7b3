// The text area's keys and input methods: each edit goes to the capture
// text as bytes in place of a range; the other keys move the caret and
// select.

#include "view/ByteForms.h"
#include "view/CaptureMemo.h"
#include "view/CaptureText.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>

namespace {

// Passes only printable characters, tabs and surrogates, so a key whose text is a control
// character, such as Escape, does not count as typing.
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
        // A character outside the Basic Multilingual Plane comes as two surrogates, and neither
        // half is printable when tested alone.
        if (!c.isPrint() && c != u'\t' && !c.isSurrogate())
            return false;
    }
    return true;
}

// Decides where words end for word moves, word deletion and double clicks: foo_bar2 is one word,
// foo-bar is two.
bool IsWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

// Offers a key to EditByKey, then to MoveByKey, then to the base class. A read-only area skips the
// first but still moves, selects and copies.
void CaptureMemo::keyPressEvent(QKeyEvent *event)
{
    if (m_text && !m_readOnly && EditByKey(event)) {
        event->accept();
        return;
    }
    if (m_text && MoveByKey(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Returns true for an editing key even if it changes nothing, such as Backspace at position 0;
// false hands the key on to MoveByKey.
bool CaptureMemo::EditByKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const int end = m_text->EndMark();
    int from = SelectionStart();
    int to = SelectionEnd();
    const int caret = m_caret.position;

    if (event == QKeySequence::Undo) {
        m_text->Undo();
    } else if (event == QKeySequence::Redo
               || (key == Qt::Key_Y && modifiers == Qt::ControlModifier)
               || (key == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        m_text->Redo();
    } else if (event == QKeySequence::Cut) {
        Cut();
    } else if (event == QKeySequence::Paste) {
        Paste();
    } else if ((key == Qt::Key_Backspace && !(modifiers & ~Qt::ShiftModifier))
               || event == QKeySequence::Backspace) {
        // One position stands for a whole break, so at the start of a line the range takes in both
        // bytes of a CR LF.
        if (from == to && from > 0)
            --from;
        Replace(from, to, QByteArray());
    } else if (event == QKeySequence::Delete) {
        if (from == to && to < end)
            ++to;
        Replace(from, to, QByteArray());
    } else if (event == QKeySequence::DeleteStartOfWord || event == QKeySequence::DeleteEndOfWord) {
        if (from == to) {
            if (event == QKeySequence::DeleteStartOfWord)
                from = WordStartBefore(caret);
            else
                to = WordStartAfter(caret);
        }
        Replace(from, to, QByteArray());
    } else if (event == QKeySequence::DeleteEndOfLine || event == QKeySequence::DeleteCompleteLine) {
        // These two work from the caret and pass over the selection. For a line from 10 to 15 with
        // the caret at 12, deleting to the end takes 12 to 15; with the caret at 15 it takes the
        // break, 15 to 16; deleting the complete line takes 10 to 16.
        auto [start, stop] = LineAround(caret);
        if (event == QKeySequence::DeleteEndOfLine)
            start = caret;
        if (stop == caret || event == QKeySequence::DeleteCompleteLine)
            stop = std::min(stop + 1, end);  // and the break
        m_text->Edit(start, stop, QByteArray());
    } else if (event == QKeySequence::InsertParagraphSeparator
               || event == QKeySequence::InsertLineSeparator) {
        Replace(from, to, "\r\n");
    } else if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && m_tabChangesFocus) {
        // MoveByKey does not take the key either, so it reaches the base class. With
        // m_tabChangesFocus off, a tab goes on to IsTypedText and is inserted.
        return false;
    } else if (IsTypedText(event)) {
        m_text->Edit(from, to, ByteForms::BytesOfText(event->text()), CaptureText::EditKind::Typing);
    } else {
        return false;  // moves the caret, selects, copies
    }
    return true;
}

// Turns the key into a target position for MoveCaret; SelectAll and Copy act on the spot and
// return before that.
bool CaptureMemo::MoveByKey(QKeyEvent *event)
{
    using Key = QKeySequence::StandardKey;
    const int caret = m_caret.position;
    const int end = m_text->EndMark();
    const int line = m_text->LineOf(caret);
    // One line less than is visible, 19 of 20, and at least 1 when the view is very low.
    const int page = std::max(1, VisibleLines() - 1);
    const auto lineStart = [&](int l) { return m_text->LineStart(l); };
    const auto lineEnd = [&](int l) { return m_text->LineStart(l) + m_text->LineLength(l); };
    // The position at the kept x in line `l`.
    const auto atX = [&](int l) {
        // Negative means no x is kept. The first vertical move measures it and later ones reuse
        // it, so passing through a short line does not lose the column.
        if (m_desiredX < 0)
            m_desiredX = XOf(line, caret - lineStart(line));
        return lineStart(l) + ColumnAt(l, m_desiredX);
    };

    const auto is = [&](Key plain, Key select, bool &selecting) {
        if (event == plain) {
            selecting = false;
            return true;
        }
        if (event == select) {
            selecting = true;
            return true;
        }
        return false;
    };
    bool select = false;
    int target = -1;
    bool keepX = false;
    if (is(QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, select)) {
        target = !select && HasSelection() ? SelectionEnd() : std::min(end, caret + 1);
    } else if (is(QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, select)) {
        target = !select && HasSelection() ? SelectionStart() : std::max(0, caret - 1);
    } else if (is(QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, select)) {
        target = WordStartAfter(caret);
    } else if (is(QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, select)) {
        target = WordStartBefore(caret);
    } else if (is(QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, select)) {
        // Down on the last line goes to the end of the text, and up on the first line to 0; the
        // page keys stop at those lines and keep the column.
        target = line + 1 < m_text->LineCount() ? atX(line + 1) : end;
        keepX = true;
    } else if (is(QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, select)) {
        target = line > 0 ? atX(line - 1) : 0;
        keepX = true;
    } else if (is(QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, select)) {
        target = atX(std::min(m_text->LineCount() - 1, line + page));
        keepX = true;
    } else if (is(QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, select)) {
        target = atX(std::max(0, line - page));
        keepX = true;
    } else if (is(QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, select)
               || is(QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, select)) {
        target = lineStart(line);
    } else if (is(QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, select)
               || is(QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, select)) {
        target = lineEnd(line);
    } else if (is(QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, select)) {
        target = 0;
    } else if (is(QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, select)) {
        target = end;
    } else if (event == QKeySequence::SelectAll) {
        SelectAll();
        return true;
    } else if (event == QKeySequence::Copy) {
        Copy();
        return true;
    } else {
        return false;
    }
    // MoveCaret forgets the kept x, so it is saved here and put back after a vertical move; other
    // moves leave it at -1.
    const qreal x = m_desiredX;
    MoveCaret(target, select);
    if (keepX)
        m_desiredX = x;
    return true;
}

void CaptureMemo::MoveCaret(int position, bool select)
{
    SetSelection(select ? m_anchor.position : position, position);
    m_desiredX = -1;
    EnsureCaretVisible();
    if (select)
        OfferSelection();
}

// Goes back over what is not a word, then over the word. In foo bar, starting at 0, position 7
// gives 4 and position 4 gives 0. From the start of a line it steps to the end of the line above;
// at 0 it stays.
int CaptureMemo::WordStartBefore(int position) const
{
    const int line = m_text->LineOf(position);
    const int start = m_text->LineStart(line);
    if (position == start)
        return std::max(0, position - 1);
    // Within a line the shown text has one character for each position, so an index in it can be
    // added to the line's start.
    const QString shown = m_text->ShownOf(start, position);
    int i = int(shown.size());
    while (i > 0 && !IsWordCharacter(shown.at(i - 1)))
        --i;
    while (i > 0 && IsWordCharacter(shown.at(i - 1)))
        --i;
    return start + i;
}

// Goes past the word, or past one other character, and then past spaces. In foo, bar position 0
// gives 3, the comma, and 3 gives 5. From the end of a line it steps to the next line; at the end
// of the text it stays.
int CaptureMemo::WordStartAfter(int position) const
{
    const int line = m_text->LineOf(position);
    const int stop = m_text->LineStart(line) + m_text->LineLength(line);
    if (position >= stop)
        return std::min(m_text->EndMark(), position + 1);
    const QString shown = m_text->ShownOf(position, stop);
    int i = 0;
    const int n = int(shown.size());
    if (IsWordCharacter(shown.at(0))) {
        while (i < n && IsWordCharacter(shown.at(i)))
            ++i;
    } else if (!shown.at(0).isSpace()) {
        ++i;
    }
    while (i < n && shown.at(i).isSpace())
        ++i;
    return position + i;
}

// Takes the word at the position, or the single character there if it belongs to no word. In x =
// 10 position 5 gives 4 to 6, and position 2 gives 2 to 3.
std::pair<int, int> CaptureMemo::WordAround(int position) const
{
    const auto [start, stop] = LineAround(position);
    const QString shown = m_text->ShownOf(start, stop);
    int a = position - start;
    int b = a;
    const int n = int(shown.size());
    if (b < n && IsWordCharacter(shown.at(b))) {
        while (a > 0 && IsWordCharacter(shown.at(a - 1)))
            --a;
        while (b < n && IsWordCharacter(shown.at(b)))
            ++b;
    } else if (b < n) {
        ++b;
    } else if (a > 0 && IsWordCharacter(shown.at(a - 1))) {
        // The position is at the end of the line, so the word ending there is taken. After another
        // character, or in an empty line, the range stays empty.
        while (a > 0 && IsWordCharacter(shown.at(a - 1)))
            --a;
    }
    return {start + a, start + b};
}

// The range leaves the break out. A long run split for display counts as several lines here.
std::pair<int, int> CaptureMemo::LineAround(int position) const
{
    const int line = m_text->LineOf(position);
    const int start = m_text->LineStart(line);
    return {start, start + m_text->LineLength(line)};
}

void CaptureMemo::inputMethodEvent(QInputMethodEvent *event)
{
    if (!m_text || m_readOnly) {
        event->ignore();
        return;
    }
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    int from = SelectionStart();
    int to = SelectionEnd();
    if (event->replacementLength() > 0) {
        // Counted from the caret: with the caret at 10, a start of -3 and a length of 3 replace 7
        // to 10. Edit clamps what lies outside the text.
        from = m_caret.position + event->replacementStart();
        to = from + event->replacementLength();
    }
    // Composing starts with the selection gone.
    if (commits)
        m_text->Edit(from, to, ByteForms::BytesOfText(event->commitString()), CaptureText::EditKind::Typing);
    else if (HasSelection() && !event->preeditString().isEmpty())
        m_text->Edit(from, to, QByteArray());
    // What is still being composed is shown at the caret, not in the text.
    m_preedit = event->preeditString();
    UpdateLines(m_text->LineOf(m_caret.position), m_text->LineOf(m_caret.position));
    event->accept();
}

// Positions are given from the start of the caret's line, because that line alone is the
// surrounding text.
QVariant CaptureMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (!m_text)
        return QAbstractScrollArea::inputMethodQuery(query);
    const int line = m_text->LineOf(m_caret.position);
    const int start = m_text->LineStart(line);
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorRectangle:
        return CaretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return m_caret.position - start;
    case Qt::ImAnchorPosition:
        // An anchor in another line is drawn in to the nearer end of this one: for a line starting
        // at 40, an anchor at 20 gives 0.
        return std::clamp(m_anchor.position - start, 0, m_text->LineLength(line));
    case Qt::ImSurroundingText:
        return m_text->ShownOf(start, start + m_text->LineLength(line));
    case Qt::ImCurrentSelection:
        return SelectedText();
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine | Qt::ImhNoPredictiveText);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
