/*
 * Lets assistive technology read, select and edit the text of a CaptureMemo. The object keeps no
 * state of its own: each call goes to the memo for the caret, selection and geometry, or to its
 * CaptureText for the characters and lines, so answers follow the current text. Qt obtains it
 * through Factory, which InstallCaptureMemoAccessibility registers. Offsets are handed on
 * unconverted because both sides count the same positions, while points are mapped between the
 * screen and the viewport.
 */
#include "view/CaptureMemoAccessible.h"

#include "view/ByteForms.h"
#include "view/CaptureMemo.h"
#include "view/CaptureText.h"

#include <QAccessibleWidget>
#include <QScrollBar>

#include <algorithm>

namespace {

// Offsets are the text's positions; each break reads as "\n".
class CaptureMemoAccessible : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
public:
    explicit CaptureMemoAccessible(CaptureMemo *memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast picks the base that is asked for before the pointer becomes void*. With several
        // bases each has its own address, and a plain `this` would point to the wrong one.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.editable = !Memo()->isReadOnly();
        s.readOnly = Memo()->isReadOnly();
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        // The value is the whole text; the name, description and the rest come from the base
        // class.
        if (t == QAccessible::Value && Text())
            return text(0, characterCount());
        return QAccessibleWidget::text(t);
    }

    // Selection.
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        // There is at most one selection, index 0; for other indexes the range stays 0 to 0.
        if (index == 0 && Memo()->HasSelection()) {
            *start = Memo()->SelectionStart();
            *end = Memo()->SelectionEnd();
        }
    }
    int selectionCount() const override { return Memo()->HasSelection() ? 1 : 0; }
    // Replaces the current selection, as the memo can hold only one.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        // Puts the anchor where the caret is, so the selection goes and the caret stays.
        if (index == 0)
            Memo()->SetCaret(Memo()->CaretPosition());
    }
    void setSelection(int index, int start, int end) override
    {
        // `start` becomes the anchor and `end` the caret. SetSelection clamps both to the text.
        if (index == 0)
            Memo()->SetSelection(start, end);
    }

    // Caret.
    int cursorPosition() const override { return Memo()->CaretPosition(); }
    void setCursorPosition(int position) override
    {
        Memo()->SetCaret(position);
        Memo()->EnsureCaretVisible();
    }

    // Text.
    QString text(int start, int end) const override
    {
        if (!Text())
            return QString();
        QString shown = Text()->ShownOf(start, end);
        // One character for one, so the string keeps its length and offsets into it still match.
        shown.replace(QChar::LineSeparator, QLatin1Char('\n'));
        return shown;
    }
    int characterCount() const override { return Text() ? Text()->EndMark() : 0; }

    // A line is read from the line itself, not from the whole text.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *start, int *end) const override
    {
        // Words, sentences and other boundaries are left to Qt's default, which works on the text
        // it gets from this interface.
        if (!Text() || (boundary != QAccessible::LineBoundary && boundary != QAccessible::CharBoundary))
            return QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
        // An offset at or past the end is taken as the end: in a text of 10 characters, offset 10
        // gives the range 10 to 10 and an empty string.
        offset = std::clamp(offset, 0, characterCount());
        if (boundary == QAccessible::CharBoundary) {
            *start = offset;
            *end = std::min(offset + 1, characterCount());
        } else {
            const int line = Text()->LineOf(offset);
            *start = Text()->LineStart(line);
            *end = std::min(characterCount(), *start + Text()->LineLength(line) + 1);
        }
        return text(*start, *end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                             int *end) const override
    {
        if (!Text() || boundary != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textBeforeOffset(offset, boundary, start, end);
        const int line = Text()->LineOf(std::clamp(offset, 0, characterCount()));
        // Nothing comes before the first line, which is told by -1 for both ends.
        if (line == 0) {
            *start = *end = -1;
            return QString();
        }
        // The line before is read as the line at its own start, so all three methods give lines
        // the same limits.
        return textAtOffset(Text()->LineStart(line - 1), boundary, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                            int *end) const override
    {
        if (!Text() || boundary != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAfterOffset(offset, boundary, start, end);
        const int line = Text()->LineOf(std::clamp(offset, 0, characterCount()));
        if (line + 1 >= Text()->LineCount()) {
            *start = *end = -1;
            return QString();
        }
        return textAtOffset(Text()->LineStart(line + 1), boundary, start, end);
    }

    // Geometry, on the screen.
    QRect characterRect(int offset) const override
    {
        const QRect caret = Memo()->CaretRect(offset);
        const QRect next = Memo()->CaretRect(std::min(offset + 1, characterCount()));
        // A character reaches to the caret place of the next offset: places at x = 20 and 28 make
        // it 8 wide. If the next offset is on another line, or there is none, the width is 1.
        const int width = next.top() == caret.top() ? std::max(1, next.left() - caret.left()) : 1;
        const QPoint at = Memo()->viewport()->mapToGlobal(caret.topLeft());
        return QRect(at, QSize(width, caret.height()));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        // PositionAt counts from the viewport's corner, not the widget's, hence the mapping
        // through the viewport.
        return Memo()->PositionAt(Memo()->viewport()->mapFromGlobal(point));
    }
    // Goes through the caret, so it also moves the caret to `start` and clears the selection.
    void scrollToSubstring(int start, int) override { setCursorPosition(start); }
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return QString();
    }

    // Editing.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override
    {
        // Edits the text directly, past the memo's own methods, so the read-only state has to be
        // checked here. Deleting and inserting both come through this method, as an empty text or
        // an empty range.
        if (Text() && !Memo()->isReadOnly())
            Text()->Edit(start, end, ByteForms::BytesOfText(text));
    }

private:
    // The cast holds because Factory creates this object only for a CaptureMemo.
    CaptureMemo *Memo() const { return static_cast<CaptureMemo *>(widget()); }
    CaptureText *Text() const { return Memo()->Text(); }
};

QAccessibleInterface *Factory(const QString &, QObject *object)
{
    // CaptureMemo has no Q_OBJECT, so the class name passed in is that of its base and cannot tell
    // it apart; the object's real type decides. A null result lets Qt try further factories.
    if (auto *memo = dynamic_cast<CaptureMemo *>(object))
        return new CaptureMemoAccessible(memo);
    return nullptr;
}

} // namespace

void InstallCaptureMemoAccessibility()
{
    // Each CaptureMemo constructor calls this; the initialiser of a local static runs once, so
    // only the first call registers the factory.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}
