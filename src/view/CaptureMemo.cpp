#include "view/CaptureMemo.h"

#include "view/ByteForms.h"
#include "view/CaptureText.h"
#include "view/StandInGlyphs.h"
#include "ui/HandlerBoundary.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

const QString CaptureMemo::BytesMimeType = QStringLiteral("application/x-dralmo-capture-bytes");

// The bytes a paste or drop brings: the exact bytes of a copy made here,
// else its text; none for data without either.
std::optional<QByteArray> CaptureMemo::PayloadOf(const QMimeData *source)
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
std::pair<int, int> CaptureMemo::LineAround(const QTextDocument *doc, int position)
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

CaptureMemo::CaptureMemo(QWidget *parent)
    : QPlainTextEdit(parent), m_standIns(std::make_unique<StandInGlyphs>(document()))
{
    // The text is laid out and drawn without OpenType shaping (ligatures,
    // contextual forms), which scripts that need it still get: for the
    // records and control pictures of a capture, shaping is most of what
    // a line costs to lay out and to draw. Everything else of the font is
    // the window's.
    QFont unshaped;
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    setFont(unshaped);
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

void CaptureMemo::AppendAtEnd(const std::function<void()> &append)
{
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    const int end = document()->characterCount() - 1;
    const QSizeF size = layout->documentSize();
    {
        // The layout's repaint requests are left out: for a grown last
        // block it asks for the whole view.
        const QSignalBlocker quiet(layout);
        append();
    }
    const QSizeF grown = layout->documentSize();
    if (grown != size)
        emit layout->documentSizeChanged(grown); // the scroll bars follow
    // A view that is not drawn now is drawn whole when it is again; the line
    // of the end need not even be laid out for it.
    if (!viewport()->isVisible() || !viewport()->updatesEnabled())
        return;
    const int top = std::max(0, TopOfAppendAt(end));
    if (top < viewport()->height())
        viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

// Where in the view the change of an append at `position` starts: at the
// displayed line of `position`, or at the line before it where that one
// was wrapped, since the append can move its last word down.
int CaptureMemo::TopOfAppendAt(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
    const QTextLayout *layout = block.layout();
    const QTextLine line = layout->lineForTextPosition(position - block.position());
    if (!line.isValid())
        return int(std::floor(box.top()));
    QTextLine first = line;
    if (line.lineNumber() > 0) {
        const QTextLine before = layout->lineAt(line.lineNumber() - 1);
        const int last = before.textStart() + before.textLength() - 1;
        if (block.text().at(last) != QChar::LineSeparator)
            first = before;
    }
    return int(std::floor(box.top() + first.y()));
}

void CaptureMemo::Replace(const QTextCursor &range, const QByteArray &bytes)
{
    m_text->Edit(range.selectionStart(), range.selectionEnd(), bytes);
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

QMenu *CaptureMemo::CreateEditMenu(const QPoint &position)
{
    QMenu *menu = createStandardContextMenu(position);
    if (!m_text)
        return menu;
    const bool editable = !isReadOnly();
    const bool selected = textCursor().hasSelection();
    for (QAction *action : menu->actions()) {
        // Qt's submenu of Unicode control characters would insert them
        // past the capture text; none of them stands for a byte.
        if (action->menu()) {
            menu->removeAction(action);
            continue;
        }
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
    RunNestedEventLoop([&] { return menu->exec(event->globalPos()) != nullptr; });
}
