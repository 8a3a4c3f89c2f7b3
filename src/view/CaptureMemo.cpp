/*
 * Shows a CaptureText as lines of equal height, turns points into text positions and back, and
 * passes edits on as bytes that replace a range. Everything horizontal rests on one table of
 * advances per byte, which Measure fills from the font: painting, hit testing, caret placing and
 * the horizontal range add up its entries and so agree on where a byte stands. The vertical bar's
 * value is the first line shown. After a change to the text, cached line widths go first, then the
 * bars are set from fresh ones, then a repaint is queued.
 */
#include "view/CaptureMemo.h"

#include "view/ByteForms.h"
#include "view/CaptureMemoAccessible.h"
#include "view/NestedLoop.h"
#include "view/StandInGlyphs.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Room left of the text and above the first line.
constexpr int LeftMargin = 4;
constexpr int TopMargin = 2;

} // namespace

const QString CaptureMemo::BytesMimeType = QStringLiteral("application/x-dralmo-capture-bytes");

// The bytes a paste or drop brings: the exact bytes of a copy made here,
// else its text; none for data without either.
std::optional<QByteArray> CaptureMemo::PayloadOf(const QMimeData *source)
{
    // The clipboard may have no data object to give, and Paste hands its pointer on unchecked.
    if (!source)
        return std::nullopt;
    // The exact bytes are asked for before the text: SelectionData puts both into a copy, and the
    // text need not lead back to the same bytes.
    if (source->hasFormat(CaptureMemo::BytesMimeType))
        return source->data(CaptureMemo::BytesMimeType);
    if (source->hasText())
        return ByteForms::BytesOfText(source->text());
    return std::nullopt;
}

CaptureMemo::CaptureMemo(QWidget *parent) : QAbstractScrollArea(parent)
{
    // The text is drawn without OpenType shaping (ligatures, contextual
    // forms) or kerning: each byte then takes the same width wherever it
    // stands, so that a line is measured by adding up its bytes. Everything
    // else of the font is the window's.
    QFont unshaped;
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    unshaped.setKerning(false);
    setFont(unshaped);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // The paint fills what it is asked to paint.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // The flash time covers a full cycle, shown and hidden, so the caret toggles after half of it:
    // 1000 ms gives 500. With a flash time of 0 the interval becomes 1, but focusInEvent then
    // never starts the timer.
    m_blink.setInterval(std::max(1, QGuiApplication::styleHints()->cursorFlashTime() / 2));
    connect(&m_blink, &QTimer::timeout, this, [this] { CaretBlink(); });
    InstallCaptureMemoAccessibility();
    Measure();
}

// Defined here because the header only declares StandInGlyphs, and destroying the unique_ptr to it
// needs the complete type.
CaptureMemo::~CaptureMemo() = default;

void CaptureMemo::Attach(CaptureText *text)
{
    // The text holds the addresses of both marks, so they are taken back from the old text before
    // the new one gets them. A null `text` detaches the view, and the other methods then work
    // without one.
    if (m_text) {
        m_text->Untrack(&m_caret);
        m_text->Untrack(&m_anchor);
    }
    m_text = text;
    m_caret = {};
    m_anchor = {};
    if (m_text) {
        m_text->Track(&m_caret);
        m_text->Track(&m_anchor);
    }
    ForgetLineWidths();
    UpdateScrollBars();
    viewport()->update();
}

// The caret is painted only while the text can be edited, hence the repaint of its place when the
// state changes.
void CaptureMemo::setReadOnly(bool readOnly)
{
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    UpdateCaret();
}

// --- Layout -----------------------------------------------------------------

void CaptureMemo::Measure()
{
    const QFontMetricsF metrics(font());
    // At least 1, because VisibleLines and PositionAt divide by it.
    m_lineHeight = std::max(1, int(std::ceil(metrics.height())));
    m_ascent = int(std::ceil(metrics.ascent()));
    m_spaceWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char(' ')));
    m_standIns = std::make_unique<StandInGlyphs>(font());
    m_lineWidths.clear();
    const char16_t *const shown = ByteForms::ShownTable();
    for (int b = 0; b < 256; ++b) {
        m_advance[b] = StandInGlyphs::IsStandIn(uchar(b)) ? m_standIns->Width(uchar(b))
                                                          : std::max<qreal>(1, metrics.horizontalAdvance(QChar(shown[b])));
    }
}

void CaptureMemo::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Every advance may have changed, so the measures come before the bars, whose horizontal
        // range is computed from them.
        Measure();
        UpdateScrollBars();
        viewport()->update();
    }
}

int CaptureMemo::FirstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int CaptureMemo::VisibleLines() const
{
    // Counts whole lines only: a viewport 100 high with lines of 16 gives (100 - 2) / 16 = 6, and
    // a seventh may show in part. Never below 1, so that paging and EnsureCaretVisible still work
    // in a tiny viewport.
    return std::max(1, (viewport()->height() - TopMargin) / m_lineHeight);
}

int CaptureMemo::LineTop(int line) const
{
    return TopMargin + (line - FirstVisibleLine()) * m_lineHeight;
}

qreal CaptureMemo::XOf(int line, int column) const
{
    QByteArray bytes;
    m_text->LineBytes(line, bytes);
    qreal x = 0;
    // A column past the last byte gives the end of the line's text, so a break adds no width here.
    const int n = std::min<int>(column, int(bytes.size()));
    for (int i = 0; i < n; ++i)
        x += Advance(uchar(bytes[i]));
    return x;
}

int CaptureMemo::ColumnAt(int line, qreal x) const
{
    // Walks the line until x lies left of a byte's middle, so the nearer edge wins. With advances
    // of 8, x = 3 gives column 0, x = 4 gives 1 and x = 12 gives 2. A negative x gives 0, and one
    // past the text gives the line's length.
    QByteArray bytes;
    m_text->LineBytes(line, bytes);
    qreal left = 0;
    int column = 0;
    for (; column < bytes.size(); ++column) {
        const qreal advance = Advance(uchar(bytes[column]));
        if (x < left + advance / 2)
            break;
        left += advance;
    }
    return column;
}

qreal CaptureMemo::LineWidth(int line) const
{
    // Widths are cached by line number, so anything that changes a line or renumbers lines must
    // call ForgetLineWidths. The cache is emptied whole once it outgrows its limit, which for 6
    // visible lines is 8 * 6 + 64 = 112 entries.
    if (const auto known = m_lineWidths.find(line); known != m_lineWidths.end())
        return known->second;
    qreal width = XOf(line, m_text->LineLength(line));
    const CaptureText::BreakKind kind = m_text->LineBreak(line);
    if (kind == CaptureText::BreakKind::LoneCr || kind == CaptureText::BreakKind::LoneLf)
        width += m_standIns->BreakWidth(kind == CaptureText::BreakKind::LoneCr);
    // Those of lines long scrolled away go.
    if (m_lineWidths.size() > size_t(8 * VisibleLines() + 64))
        m_lineWidths.clear();
    m_lineWidths.emplace(line, width);
    return width;
}

void CaptureMemo::ForgetLineWidths(int from)
{
    if (from <= 0) {
        m_lineWidths.clear();
        return;
    }
    // Lines before `from` keep their widths, which spares measuring them again each time bytes are
    // appended.
    std::erase_if(m_lineWidths, [from](const auto &known) { return known.first >= from; });
}

bool CaptureMemo::CanPaint() const
{
    // While this is false, measuring lines and queuing repaints is skipped; the vertical range is
    // kept up all the same.
    return viewport()->isVisible() && viewport()->updatesEnabled();
}

void CaptureMemo::UpdateScrollBars()
{
    // setRange may clamp the value and so call scrollContentsBy, which returns at once while this
    // flag is set. Otherwise it would blit the view in the middle of the update.
    m_adjustingBars = true;
    QScrollBar *bar = verticalScrollBar();
    const int lines = m_text ? m_text->LineCount() : 1;
    bar->setSingleStep(1);
    bar->setPageStep(VisibleLines());
    // The value is the first line shown, so the range ends where the last line is the lowest whole
    // one: 100 lines with 6 visible give a maximum of 94.
    bar->setRange(0, std::max(0, lines - VisibleLines()));
    m_adjustingBars = false;
    if (CanPaint())
        UpdateHorizontalRange();
}

// The horizontal bar covers the widest line on screen, and the caret.
void CaptureMemo::UpdateHorizontalRange()
{
    if (!m_text)
        return;
    qreal widest = 0;
    const int first = FirstVisibleLine();
    // Exclusive, and one more than the whole lines, to take in a line that shows only in part.
    const int last = std::min(m_text->LineCount(), first + VisibleLines() + 1);
    for (int line = first; line < last; ++line)
        widest = std::max(widest, LineWidth(line));
    // The caret's line may be off screen and is then not among those measured above. The added
    // space leaves room for a caret at the end of the text.
    const int caretLine = m_text->LineOf(m_caret.position);
    widest = std::max(widest, XOf(caretLine, m_caret.position - m_text->LineStart(caretLine)) + m_spaceWidth);
    QScrollBar *bar = horizontalScrollBar();
    const int width = viewport()->width();
    m_adjustingBars = true;
    bar->setSingleStep(std::max(1, int(m_spaceWidth * 2)));
    bar->setPageStep(std::max(1, width));
    m_adjustingBars = false;
    // Shrunk only by as much as keeps the view where it is.
    const int range = std::max(0, int(std::ceil(widest)) + 2 * LeftMargin - width);
    // For a viewport 400 wide and a widest line of 900 the range is 900 + 8 - 400 = 508. If the
    // view already stands at 600, the maximum stays 600 and the view does not jump.
    bar->setRange(0, std::max(range, bar->value()));
}

void CaptureMemo::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Read before the bars are updated, since that moves the maximum. When 10 visible lines shrink
    // to 6 in a text of 100, the maximum goes from 90 to 94, and a view that was at the end
    // follows it.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    UpdateScrollBars();
    if (atEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CaptureMemo::scrollContentsBy(int dx, int dy)
{
    if (m_adjustingBars || !CanPaint())
        return;
    // The lines that stay are blitted; the margin above them stays blank.
    if (dy != 0 && std::abs(dy) < VisibleLines())
        viewport()->scroll(0, dy * m_lineHeight,
                           QRect(0, TopMargin, viewport()->width(), viewport()->height() - TopMargin));
    else if (dy != 0)
        viewport()->update();
    if (dx != 0)
        viewport()->update();
    // Other lines are on screen now, so the widest may be another one.
    if (dy != 0)
        UpdateHorizontalRange();
}

void CaptureMemo::UpdateLines(int from, int to)
{
    if (!CanPaint())
        return;
    // The bottom of `to` is the top of the line after it. Lines wholly outside the viewport leave
    // top >= bottom, and nothing is queued.
    const int top = std::max(0, LineTop(from));
    const int bottom = std::min(viewport()->height(), LineTop(to + 1));
    if (top < bottom)
        viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
}

void CaptureMemo::TextAppended(int firstChanged, int firstColumn)
{
    // The x that up and down aim for no longer applies once the text has changed.
    m_desiredX = -1;
    ForgetLineWidths(firstChanged);
    UpdateScrollBars();
    if (!CanPaint())
        return;
    // What changed or came, not the blank below it: of the first line only
    // from where it changed (a glyph may reach a little to the left of its
    // place), then whole lines.
    const int top = LineTop(firstChanged);
    // The first changed line may be scrolled out of view; it is then neither measured nor
    // repainted.
    if (top + m_lineHeight > 0 && top < viewport()->height()) {
        const int left = int(std::floor(LeftMargin - horizontalScrollBar()->value() + XOf(firstChanged, firstColumn))) - 2;
        const int from = std::max(0, left);
        if (from < viewport()->width())
            viewport()->update(QRect(from, top, viewport()->width() - from, m_lineHeight));
    }
    UpdateLines(firstChanged + 1, m_text->LineCount() - 1);
    TellAccessibility();
}

void CaptureMemo::TextEdited()
{
    m_desiredX = -1;
    // An edit can add or remove breaks and so renumber the lines after it, which is why the whole
    // cache goes.
    ForgetLineWidths();
    UpdateScrollBars();
    if (CanPaint())
        viewport()->update();
    TellAccessibility();
}

void CaptureMemo::LinesDropped(int lines)
{
    ForgetLineWidths(); // the lines' numbers change
    // The view stays on the lines it shows.
    QScrollBar *bar = verticalScrollBar();
    const int value = std::max(0, bar->value() - lines);
    m_adjustingBars = true;
    bar->setValue(value);
    m_adjustingBars = false;
    UpdateScrollBars();
    if (CanPaint())
        viewport()->update();
}

// --- Caret and selection ----------------------------------------------------

void CaptureMemo::SetCaret(int position)
{
    SetSelection(position, position);
}

void CaptureMemo::SetSelection(int anchor, int caret)
{
    // Positions out of range are clamped, not refused. Without a text both ends become 0.
    const int end = m_text ? m_text->EndMark() : 0;
    anchor = std::clamp(anchor, 0, end);
    caret = std::clamp(caret, 0, end);
    if (anchor == m_anchor.position && caret == m_caret.position)
        return;
    if (m_text && CanPaint()) {
        // The lines of the old and the new selection and caret.
        const int lines[] = {m_text->LineOf(m_anchor.position), m_text->LineOf(m_caret.position),
                             m_text->LineOf(anchor), m_text->LineOf(caret)};
        // Queued before the marks move, which is fine because update() paints later, with the new
        // marks. The span covers everything between the outermost of the four lines.
        UpdateLines(*std::min_element(std::begin(lines), std::end(lines)),
                    *std::max_element(std::begin(lines), std::end(lines)));
    }
    m_anchor.position = anchor;
    m_caret.position = caret;
    // A caret that has just moved is shown at once, and restarting the timer keeps it shown for a
    // full interval.
    m_caretShown = true;
    if (m_blink.isActive())
        m_blink.start();
    TellAccessibility();
}

QString CaptureMemo::SelectedText() const
{
    if (!m_text || !HasSelection())
        return QString();
    QString text = m_text->ShownOf(SelectionStart(), SelectionEnd());
    text.replace(QChar::LineSeparator, QChar::ParagraphSeparator);
    return text;
}

void CaptureMemo::EnsureCaretVisible()
{
    if (!m_text)
        return;
    const int line = m_text->LineOf(m_caret.position);
    QScrollBar *bar = verticalScrollBar();
    if (line < bar->value())
        bar->setValue(line);
    else if (line >= bar->value() + VisibleLines())
        bar->setValue(line - VisibleLines() + 1);
    if (!CanPaint())
        return;
    // The range has to reach the caret before the bar is set, or setValue would be clamped to the
    // old maximum.
    UpdateHorizontalRange();
    const qreal x = XOf(line, m_caret.position - m_text->LineStart(line)) + LeftMargin;
    QScrollBar *across = horizontalScrollBar();
    // Goes a quarter of the viewport further than needed, so that typing on does not scroll at
    // every character. With a width of 400, a view at 0 and x = 500, it asks for 502 - 400 + 100 =
    // 202, or gets the bar's maximum if that is less.
    const int width = viewport()->width();
    if (x < across->value())
        across->setValue(std::max(0, int(x) - width / 4));
    else if (x + 2 > across->value() + width)
        across->setValue(int(x) + 2 - width + width / 4);
}

int CaptureMemo::PositionAt(const QPoint &point) const
{
    if (!m_text)
        return 0;
    // Integer division rounds towards zero, so a point just above the first line would count as on
    // it; the extra 1 puts it on the line before. With a line height of 16, y = -10 gives 0 - 1.
    // Points beyond the text are clamped to its first or last line.
    const int line = std::clamp(FirstVisibleLine() + (point.y() - TopMargin) / m_lineHeight
                                    - (point.y() < TopMargin ? 1 : 0),
                                0, m_text->LineCount() - 1);
    return m_text->LineStart(line) + ColumnAt(line, point.x() + horizontalScrollBar()->value() - LeftMargin);
}

QRect CaptureMemo::CaretRect(int position) const
{
    if (!m_text)
        return QRect(LeftMargin, TopMargin, 1, m_lineHeight);
    const int line = m_text->LineOf(position);
    const qreal x = XOf(line, position - m_text->LineStart(line)) + LeftMargin - horizontalScrollBar()->value();
    return QRect(int(std::floor(x)), LineTop(line), 1, m_lineHeight);
}

void CaptureMemo::UpdateCaret()
{
    if (CanPaint())
        viewport()->update(CaretRect().adjusted(-2, 0, 2, 0));
}

void CaptureMemo::CaretBlink()
{
    m_caretShown = !m_caretShown;
    UpdateCaret();
}

void CaptureMemo::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_caretShown = true;
    // Without a flash time the caret stays shown and the timer stays off.
    if (QGuiApplication::styleHints()->cursorFlashTime() > 0)
        m_blink.start();
    UpdateCaret();
}

void CaptureMemo::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    UpdateCaret();
}

// When this returns false, QWidget passes Tab and Backtab on to keyPressEvent as ordinary keys.
bool CaptureMemo::focusNextPrevChild(bool next)
{
    // Tab types a TAB unless it moves the focus.
    if (!m_tabChangesFocus && m_text && !m_readOnly)
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool CaptureMemo::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The edit keys are the text area's, before any shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::Paste || key == QKeySequence::Cut
            || key == QKeySequence::Undo || key == QKeySequence::Redo || key == QKeySequence::SelectAll) {
            // Accepting the override makes Qt send the key as a normal key press instead of
            // triggering a shortcut of the window.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void CaptureMemo::TellAccessibility()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent moved(this, m_caret.position);
    QAccessible::updateAccessibility(&moved);
}

// --- Painting ---------------------------------------------------------------

void CaptureMemo::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect clip = event->rect();
    // The viewport is marked as opaque, so Qt clears nothing beforehand; without this fill old
    // pixels would remain.
    painter.fillRect(clip, palette().brush(QPalette::Base));
    if (!m_text)
        return;
    painter.setFont(font());
    // Starts at the line under the top of the clip: with a line height of 16, a clip from y = 50
    // skips (50 - 2) / 16 = 3 lines.
    const int first = FirstVisibleLine() + std::max(0, (clip.top() - TopMargin) / m_lineHeight);
    for (int line = first; line < m_text->LineCount(); ++line) {
        const int y = LineTop(line);
        if (y >= clip.bottom() + 1)
            break;
        // Each line within its own height, so that what a glyph draws
        // beyond it is the same however many lines are repainted.
        painter.setClipRect(QRect(0, y, viewport()->width(), m_lineHeight));
        PaintLine(painter, line, y, clip);
    }
}

void CaptureMemo::PaintLine(QPainter &painter, int line, int y, const QRect &clip) const
{
    QByteArray bytes;
    m_text->LineBytes(line, bytes);
    const int start = m_text->LineStart(line);
    // Relative to this line, so either end may be negative or past its last byte. A selection from
    // 90 to 130 becomes -10 to 30 on a line that starts at 100, and the comparisons below still
    // hold.
    const int selectionStart = SelectionStart() - start;
    const int selectionEnd = SelectionEnd() - start;
    const char16_t *const shown = ByteForms::ShownTable();
    const QPalette &colours = palette();
    const QColor ink = colours.color(QPalette::Text);
    const QColor selectedInk = colours.color(QPalette::HighlightedText);
    const qreal left = clip.left() - 1;
    const qreal right = clip.right() + 1;
    const qreal baseline = y + m_ascent;

    qreal x = LeftMargin - horizontalScrollBar()->value();
    int i = 0;
    // The characters left of what is painted.
    while (i < bytes.size() && x + Advance(uchar(bytes[i])) < left)
        x += Advance(uchar(bytes[i++]));

    // Runs of text of one colour, drawn at once; stand-ins one by one.
    QString run;
    qreal runX = x;
    bool runSelected = false;
    // Drawing a whole run at once is right only because the font has neither shaping nor kerning:
    // its characters then land where the summed advances put them.
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        painter.setPen(runSelected ? selectedInk : ink);
        painter.drawText(QPointF(runX, baseline), run);
        run.clear();
    };
    for (; i < bytes.size() && x < right; ++i) {
        const uchar b = uchar(bytes[i]);
        const qreal advance = Advance(b);
        const bool selected = i >= selectionStart && i < selectionEnd;
        if (selected)
            painter.fillRect(QRectF(x, y, advance, m_lineHeight), colours.brush(QPalette::Highlight));
        if (StandInGlyphs::IsStandIn(b)) {
            flush();
            m_standIns->Draw(painter, QRectF(x, y, advance, m_lineHeight), StandInGlyphs::Label(b), colours,
                             selected);
        } else {
            // A run has one pen colour, so it also ends where the selection begins or ends.
            if (!run.isEmpty() && selected != runSelected)
                flush();
            if (run.isEmpty()) {
                runX = x;
                runSelected = selected;
            }
            run += QChar(shown[b]);
        }
        x += advance;
    }
    flush();
    if (i < bytes.size())
        return;  // the line goes on past the right edge

    // The break: a lone CR or LF is named, a selected break shows as a
    // selected blank.
    const CaptureText::BreakKind kind = m_text->LineBreak(line);
    // The break takes the position just after the last byte. On a line of 20 bytes starting at 100
    // that is 120, so a selection from 110 to 121 includes the break and one from 110 to 120 does
    // not.
    const bool breakSelected = kind != CaptureText::BreakKind::None && bytes.size() >= selectionStart
                            && bytes.size() < selectionEnd;
    if (kind == CaptureText::BreakKind::LoneCr || kind == CaptureText::BreakKind::LoneLf) {
        const bool cr = kind == CaptureText::BreakKind::LoneCr;
        m_standIns->Draw(painter, QRectF(x, y, m_standIns->BreakWidth(cr), m_lineHeight),
                         cr ? QStringLiteral("CR") : QStringLiteral("LF"), colours, breakSelected);
    } else if (breakSelected) {
        painter.fillRect(QRectF(x, y, m_spaceWidth, m_lineHeight), colours.brush(QPalette::Highlight));
    }

    // The caret, with what an input method composes beside it.
    const int caretLine = m_text->LineOf(m_caret.position);
    if (caretLine == line) {
        const qreal caretX = LeftMargin - horizontalScrollBar()->value() + XOf(line, m_caret.position - start);
        if (!m_preedit.isEmpty()) {
            const QFontMetricsF metrics(font());
            const QRectF box(caretX, y, metrics.horizontalAdvance(m_preedit), m_lineHeight);
            painter.fillRect(box, colours.brush(QPalette::Base));
            painter.setPen(ink);
            painter.drawText(QPointF(caretX, baseline), m_preedit);
            painter.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()));
        }
        if (hasFocus() && !m_readOnly && m_caretShown)
            painter.fillRect(QRectF(std::floor(caretX), y, 1, m_lineHeight), ink);
    }
    if (m_dropAt >= 0 && m_text->LineOf(m_dropAt) == line) {
        const qreal dropX = LeftMargin - horizontalScrollBar()->value() + XOf(line, m_dropAt - start);
        painter.fillRect(QRectF(std::floor(dropX), y, 1, m_lineHeight), ink);
    }
}

// --- Clipboard and menu -----------------------------------------------------

void CaptureMemo::Replace(int from, int to, const QByteArray &bytes)
{
    // Checks nothing itself: callers make sure that there is a text and that it may be edited.
    m_text->Edit(from, to, bytes);
}

void CaptureMemo::Insert(const QMimeData *source)
{
    if (!m_text || m_readOnly)
        return;
    const std::optional<QByteArray> bytes = PayloadOf(source);
    // An empty payload changes nothing; passing it on would delete the selection.
    if (bytes && !bytes->isEmpty())
        Replace(SelectionStart(), SelectionEnd(), *bytes);
}

QMimeData *CaptureMemo::SelectionData() const
{
    // Needs a text. The caller takes over the returned object, and the clipboard takes it from
    // there in setMimeData.
    const QByteArray bytes = m_text->BytesOf(SelectionStart(), SelectionEnd());
    auto *data = new QMimeData;
    data->setData(BytesMimeType, bytes);
    data->setText(ByteForms::TextOfBytes(bytes));
    return data;
}

void CaptureMemo::Copy()
{
    // With nothing selected the clipboard keeps what it has.
    if (m_text && HasSelection())
        QGuiApplication::clipboard()->setMimeData(SelectionData());
}

void CaptureMemo::Cut()
{
    if (!m_text || !HasSelection() || m_readOnly)
        return;
    // Copied first, because the replacement removes the bytes the copy is made from.
    Copy();
    Replace(SelectionStart(), SelectionEnd(), QByteArray());
}

void CaptureMemo::Paste()
{
    // Data without text (a clipboard nobody owns, a file) is not pasted.
    Insert(QGuiApplication::clipboard()->mimeData());
}

void CaptureMemo::DeleteSelection()
{
    if (m_text && HasSelection() && !m_readOnly)
        Replace(SelectionStart(), SelectionEnd(), QByteArray());
}

void CaptureMemo::SelectAll()
{
    if (m_text)
        SetSelection(0, m_text->EndMark());
    OfferSelection();
}

void CaptureMemo::OfferSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Only some platforms have this second clipboard for the current selection. An empty selection
    // is not offered, so whatever was there before stays. SetSelection does not call this;
    // SelectAll does so itself.
    if (m_text && clipboard->supportsSelection() && HasSelection())
        clipboard->setMimeData(SelectionData(), QClipboard::Selection);
}

QMenu *CaptureMemo::CreateEditMenu(const QPoint &)
{
    // The parent would keep the menu for as long as the widget lives, so whoever asks for it
    // deletes it after use, as contextMenuEvent does through its unique_ptr.
    auto *menu = new QMenu(this);
    const bool editable = m_text && !m_readOnly;
    const bool selected = m_text && HasSelection();
    // Whether an action is enabled is settled when the menu is built and does not follow later
    // changes.
    const auto add = [&](const char *name, const QString &text, QKeySequence::StandardKey key, bool enabled,
                         std::function<void()> run) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(key);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, run);
    };
    // `editable` is true only with a text, so it has to stand before the call to CanUndo.
    add("edit-undo", tr("&Undo"), QKeySequence::Undo, editable && m_text->CanUndo(), [this] { m_text->Undo(); });
    add("edit-redo", tr("&Redo"), QKeySequence::Redo, editable && m_text->CanRedo(), [this] { m_text->Redo(); });
    menu->addSeparator();
    add("edit-cut", tr("Cu&t"), QKeySequence::Cut, editable && selected, [this] { Cut(); });
    add("edit-copy", tr("&Copy"), QKeySequence::Copy, selected, [this] { Copy(); });
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    // The same two formats that PayloadOf accepts, asked for without fetching the data.
    const bool pasteable = clip && (clip->hasFormat(BytesMimeType) || clip->hasText());
    add("edit-paste", tr("&Paste"), QKeySequence::Paste, editable && pasteable, [this] { Paste(); });
    add("edit-delete", tr("Delete"), QKeySequence::UnknownKey, editable && selected, [this] { DeleteSelection(); });
    menu->addSeparator();
    add("select-all", tr("Select All"), QKeySequence::SelectAll, m_text && m_text->EndMark() > 0,
        [this] { SelectAll(); });
    return menu;
}

void CaptureMemo::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(CreateEditMenu(event->pos()));
    NestedLoop::Run([&] { return menu->exec(event->globalPos()) != nullptr; });
}
