#pragma once

#include "view/CaptureText.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>
#include <unordered_map>
#include <optional>
#include <utility>

class StandInGlyphs;
class QDrag;
class QMenu;
class QMimeData;
class QPainter;

// The text area that shows the capture: a view of CaptureText's lines that
// lays out and paints only the lines on screen. All lines have one height;
// the vertical scroll bar counts lines, the horizontal one covers the
// widest line on screen. Lines do not wrap: a run without a break is split
// into lines of CaptureText::MaxRun characters.
//
// Every way a person edits it ends in CaptureText::Edit as "these bytes in
// place of these positions": keys and input methods, paste (keys, menu,
// middle button), drag and drop, undo and redo. Copies carry the exact
// bytes beside the text, so they paste back as they were.
class CaptureMemo : public QAbstractScrollArea {
public:
    explicit CaptureMemo(QWidget *parent = nullptr);
    ~CaptureMemo() override;

    // The capture text shown and edited here; set by CaptureText itself.
    void Attach(CaptureText *text);
    CaptureText *Text() const { return m_text; }

    // The bytes of a copy, exactly; plain text goes beside them.
    static const QString BytesMimeType;

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    bool tabChangesFocus() const { return m_tabChangesFocus; }
    void setTabChangesFocus(bool changes) { m_tabChangesFocus = changes; }

    // The caret and the selection, which runs from the anchor to the caret.
    int CaretPosition() const { return m_caret.position; }
    int AnchorPosition() const { return m_anchor.position; }
    bool HasSelection() const { return m_caret.position != m_anchor.position; }
    int SelectionStart() const { return std::min(m_caret.position, m_anchor.position); }
    int SelectionEnd() const { return std::max(m_caret.position, m_anchor.position); }
    // The caret at `position`, the selection gone.
    void SetCaret(int position);
    void SetSelection(int anchor, int caret);
    // The selection's displayed characters, each break as U+2029.
    QString SelectedText() const;
    void EnsureCaretVisible();

    // Where positions are on the viewport, and which is at a point of it.
    int PositionAt(const QPoint &point) const;
    QRect CaretRect(int position) const;
    QRect CaretRect() const { return CaretRect(m_caret.position); }
    int LineHeight() const { return m_lineHeight; }

    // The context menu with the edit actions.
    QMenu *CreateEditMenu(const QPoint &position);

    void Cut();
    void Copy();
    void Paste();
    void DeleteSelection();
    void SelectAll();

    // What CaptureText tells of its changes: bytes appended from the line
    // `firstChanged` on, from its column `firstColumn` (what is left of it
    // stays), an edit anywhere, lines dropped at the start.
    void TextAppended(int firstChanged, int firstColumn);
    void TextEdited();
    void LinesDropped(int lines);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    // Runs a drag of the selection and says what became of it.
    virtual Qt::DropAction RunDrag(QDrag *drag);

private:
    // The bytes a paste or drop brings, none for data without them.
    static std::optional<QByteArray> PayloadOf(const QMimeData *source);
    QMimeData *SelectionData() const;
    void Replace(int from, int to, const QByteArray &bytes);
    void Insert(const QMimeData *source);

    // Layout: the font's measures, a line's top, a position's x.
    void Measure();
    int FirstVisibleLine() const;
    int VisibleLines() const;
    int LineTop(int line) const;
    qreal Advance(uchar byte) const { return m_advance[byte]; }
    qreal XOf(int line, int column) const;  // in the line, without scrolling
    int ColumnAt(int line, qreal x) const;  // the column nearest to x, its inverse
    qreal LineWidth(int line) const; // known for lines on screen until they change
    void ForgetLineWidths(int from = 0);
    void UpdateScrollBars();
    void UpdateHorizontalRange();
    bool CanPaint() const;
    void UpdateLines(int from, int to);  // lines [from, to] repainted
    void UpdateCaret();
    void PaintLine(QPainter &painter, int line, int y, const QRect &clip) const;

    // Moves and selects by keys.
    bool EditByKey(QKeyEvent *event);
    bool MoveByKey(QKeyEvent *event);
    int WordStartBefore(int position) const;
    int WordStartAfter(int position) const;
    std::pair<int, int> WordAround(int position) const;
    std::pair<int, int> LineAround(int position) const;
    void MoveCaret(int position, bool select);
    void SelectLine(const QPoint &at);
    void StartDrag();
    void OfferSelection();
    void CaretBlink();
    void TellAccessibility();

    CaptureText *m_text = nullptr;
    CaptureText::Mark m_caret;
    CaptureText::Mark m_anchor;
    bool m_readOnly = false;
    bool m_tabChangesFocus = false;

    std::unique_ptr<StandInGlyphs> m_standIns;
    std::array<qreal, 256> m_advance{};
    mutable std::unordered_map<int, qreal> m_lineWidths;
    int m_lineHeight = 1;
    int m_ascent = 0;
    qreal m_spaceWidth = 1;
    bool m_adjustingBars = false;

    QTimer m_blink;
    bool m_caretShown = true;
    qreal m_desiredX = -1;  // kept by up and down
    QString m_preedit;      // what an input method is composing

    // A press inside the selection: a drag may start from it.
    std::optional<QPoint> m_pressInSelection;
    bool m_selecting = false;
    QElapsedTimer m_sinceDoubleClick;
    QPoint m_doubleClickAt;
    // The drag under way from here, and the text it takes: its start moves
    // with text put in before it, its end stays with text put in at it.
    QPointer<QDrag> m_drag;
    CaptureText::Mark m_dragStart;
    CaptureText::Mark m_dragEnd{0, true};
    bool m_droppedHere = false;
    int m_dropAt = -1;  // where a drop would go, shown while a drag is over
};
