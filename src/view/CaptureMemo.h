#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPointer>
#include <QTextCursor>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CaptureText;
class StandInGlyphs;
class QDrag;
class QMenu;

// The text area that shows the capture. Every way a person edits it ends
// in CaptureText::Edit as "these bytes in place of these characters": keys
// and input methods, paste (keys, menu, middle button), drag and drop, and
// undo and redo, which Qt's own text control would do on its own terms.
// Copies carry the exact bytes beside the text, so they paste back as they
// were.
class CaptureMemo : public QPlainTextEdit {
public:
    explicit CaptureMemo(QWidget *parent = nullptr);
    ~CaptureMemo() override;

    // The capture text that edits go to; set by CaptureText itself.
    void Attach(CaptureText *text) { m_text = text; }

    // The bytes of a copy, exactly; plain text goes beside them.
    static const QString BytesMimeType;

    // The context menu with the edit actions done here.
    QMenu *CreateEditMenu(const QPoint &position);

    void Cut();
    void DeleteSelection();

    // Runs `append`, which adds text at the end, and has only what it
    // changed repainted: the end's last displayed line and those after it.
    // Qt's layout repaints the whole view whenever the last block grows by
    // a line; scrolled to follow the end, the view then blits what stays.
    void AppendAtEnd(const std::function<void()> &append);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    // Runs a drag of the selection and says what became of it.
    virtual Qt::DropAction RunDrag(QDrag *drag);

private:
    // The bytes a paste or drop brings, none for data without them.
    static std::optional<QByteArray> PayloadOf(const QMimeData *source);
    // The displayed line around `position`: [start, its break).
    static std::pair<int, int> LineAround(const QTextDocument *doc, int position);
    // What a key press does to the text, if it edits it here.
    bool EditByKey(QKeyEvent *event);
    int TopOfAppendAt(int position) const;
    void Replace(const QTextCursor &range, const QByteArray &bytes);
    void SelectLine(const QPoint &at);
    void StartDrag();
    void OfferSelection();

    CaptureText *m_text = nullptr;
    std::unique_ptr<StandInGlyphs> m_standIns;
    // A press inside the selection: a drag may start from it.
    std::optional<QPoint> m_pressInSelection;
    QElapsedTimer m_sinceDoubleClick;
    QPoint m_doubleClickAt;
    // The drag under way from here, and the text it takes: its start moves
    // with text put in before it, its end stays with text put in at it.
    QPointer<QDrag> m_drag;
    QTextCursor m_dragStart;
    QTextCursor m_dragEnd;
    bool m_droppedHere = false;
};
