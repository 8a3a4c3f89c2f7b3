#include "view/CaptureText.h"

#include "view/ByteForms.h"
#include "view/CaptureMemo.h"
#include "ui/HandlerBoundary.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Break = CaptureText::Break;
using BreakKind = CaptureText::BreakKind;

// Longest run of displayed characters without a break before a display-only
// break is put in. Qt lays a whole line out again on every change of it;
// beyond about this length that makes unbroken data clearly slower than
// lines, and a long paste without breaks cost the square of its length.
constexpr int MaxRun = 2048;

// Displayed lines are grouped up to this many, and up to MaxRun characters,
// to a block: Qt's cost of a text append is mostly per block, but it lays
// the whole last block out again on every append.
constexpr int LinesPerBlock = 8;

// A paste longer than this goes in in pieces, between which the event loop
// reads data (and nothing else: the person's input waits).
constexpr qsizetype PieceBytes = 256 * 1024;

// Where a displayed line stands: its block's lines and characters so far,
// and the length of the line's run without a break.
struct LineState {
    int lines = 0;
    int blockLength = 0;
    int run = 0;
};

// Bytes in their displayed form; break positions counted from the text's
// start.
struct Shaped {
    QString text;
    std::vector<Break> breaks;
};

Shaped Shape(const uchar *p, const uchar *const end, bool uniform, LineState s)
{
    const qsizetype count = end - p;
    Shaped shaped;
    shaped.text = QString(count + count / MaxRun + 1, Qt::Uninitialized);
    char16_t *const start = reinterpret_cast<char16_t *>(shaped.text.data());
    char16_t *out = start;
    const char16_t *const shown = ByteForms::ShownTable();

    auto addBreak = [&](std::optional<BreakKind> kind) {
        if (kind)
            shaped.breaks.push_back({int(out - start), *kind});
        if (s.lines + 1 >= LinesPerBlock || s.blockLength >= MaxRun) {
            *out++ = QChar::ParagraphSeparator;
            s.lines = 0;
            s.blockLength = 0;
        } else {
            *out++ = QChar::LineSeparator;
            ++s.lines;
            ++s.blockLength;
        }
        s.run = 0;
    };

    for (; p < end; ++p) {
        const uchar b = *p;
        if (b == '\r' || b == '\n') {
            const bool crLf = b == '\r' && p + 1 < end && p[1] == '\n';
            if (crLf)
                ++p;
            if (crLf || uniform)
                addBreak(std::nullopt);
            else
                addBreak(b == '\r' ? BreakKind::LoneCr : BreakKind::LoneLf);
        } else {
            if (s.run >= MaxRun)
                addBreak(BreakKind::DisplayOnly);
            *out++ = shown[b];
            ++s.run;
            ++s.blockLength;
        }
    }
    shaped.text.resize(out - start);
    return shaped;
}

// Feeds the bytes of document positions [from, to) to `sink` (const char *,
// qsizetype) -> bool in pieces of a modest size; stops and returns false
// when the sink fails.
template <typename Sink>
bool ForEachPiece(const QTextDocument *doc, const std::vector<Break> &breaks, int from, int to,
                  Sink &&sink)
{
    constexpr qsizetype Capacity = 64 * 1024;
    const char *const toByte = ByteForms::ByteTable();
    std::vector<char> buffer(Capacity);
    char *out = buffer.data();
    qsizetype n = 0;
    auto flush = [&] {
        const bool ok = n == 0 || sink(out, n);
        n = 0;
        return ok;
    };
    auto next = std::lower_bound(breaks.begin(), breaks.end(), from,
                                 [](const Break &b, int p) { return b.position < p; });
    auto putBreak = [&](int position) {
        while (next != breaks.end() && next->position < position)
            ++next;
        if (next == breaks.end() || next->position != position) {
            out[n++] = '\r';
            out[n++] = '\n';
            return;
        }
        switch (next->kind) {
        case BreakKind::LoneCr: out[n++] = '\r'; break;
        case BreakKind::LoneLf: out[n++] = '\n'; break;
        case BreakKind::DisplayOnly: break;
        }
    };

    const QTextBlock last = doc->lastBlock();
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const int position = block.position();
        const QString text = block.text();
        const char16_t *const start = reinterpret_cast<const char16_t *>(text.constData());
        const char16_t *c = start + std::max(0, from - position);
        const char16_t *const end = start + std::min<qsizetype>(text.size(), to - position);
        for (; c < end; ++c) {
            if (n + 2 > Capacity && !flush())
                return false;
            if (*c == QChar::LineSeparator) {
                putBreak(position + int(c - start));
            } else {
                // A surrogate pair (put in by Qt, not by us) is one
                // character without a byte.
                if (QChar::isHighSurrogate(*c) && c + 1 < end && QChar::isLowSurrogate(c[1]))
                    ++c;
                out[n++] = toByte[*c];
            }
        }
        const int separator = position + int(text.size());
        if (block != last && separator >= from && separator < to) {
            if (n + 2 > Capacity && !flush())
                return false;
            putBreak(separator);
        }
    }
    return flush();
}

} // namespace

CaptureText::CaptureText(CaptureMemo *memo) : m_memo(memo)
{
    m_memo->setUndoRedoEnabled(false);
    m_memo->Attach(this);
    m_contentsChange = QObject::connect(m_memo->document(), &QTextDocument::contentsChange, m_memo,
                                        [this](int position, int removed, int added) {
                                            if (!m_changing)
                                                ForeignChange(position, removed, added);
                                        });
}

CaptureText::~CaptureText()
{
    QObject::disconnect(m_contentsChange);
    m_memo->Attach(nullptr);
}

void CaptureText::ForeignChange(int position, int removed, int added)
{
    // Formats changed (the memo's drawing of stand-ins marks its blocks
    // this way) show as characters removed and added again.
    if (removed == added)
        return;
    m_history.Clear();
    m_pendingCr = PendingCr::None;
    DropBreaks(position, position + removed, added - removed);
}

void CaptureText::DropBreaks(int from, int to, int shift)
{
    const auto before = [](const Break &b, int p) { return b.position < p; };
    auto first = std::lower_bound(m_breaks.begin(), m_breaks.end(), from, before);
    const auto last = std::lower_bound(first, m_breaks.end(), to, before);
    first = m_breaks.erase(first, last);
    if (shift != 0) {
        for (auto b = first; b != m_breaks.end(); ++b)
            b->position += shift;
    }
}

int CaptureText::Replace(int from, int to, const QByteArray &bytes, bool continuesRun)
{
    QTextDocument *doc = m_memo->document();
    const QTextBlock block = doc->findBlock(from);
    const QString before = block.text().left(from - block.position());
    LineState state;
    state.lines = int(before.count(QChar::LineSeparator));
    state.blockLength = int(before.size());
    // An edit starts a run of its own: typing at the end of a full line
    // does not break it.
    if (continuesRun)
        state.run = int(before.size() - (before.lastIndexOf(QChar::LineSeparator) + 1));
    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    Shaped shaped = Shape(p, p + bytes.size(), false, state);

    QTextCursor cursor(doc);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    m_changing = true;
    cursor.beginEditBlock();
    if (to > from)
        cursor.removeSelectedText();
    if (!shaped.text.isEmpty())
        cursor.insertText(shaped.text, QTextCharFormat());
    cursor.endEditBlock();
    m_changing = false;

    const int added = int(shaped.text.size());
    DropBreaks(from, to, added - (to - from));
    for (Break &b : shaped.breaks)
        b.position += from;
    const auto at = std::lower_bound(m_breaks.begin(), m_breaks.end(), from,
                                     [](const Break &b, int p) { return b.position < p; });
    m_breaks.insert(at, shaped.breaks.begin(), shaped.breaks.end());
    // A CR before the edit no longer pairs with an LF arriving after it.
    m_pendingCr = PendingCr::None;
    return added;
}

void CaptureText::AppendReceived(const QByteArray &bytes)
{
    m_memo->AppendAtEnd([&] { Append(bytes, false); });
    MoveCaretToEnd();
}

void CaptureText::AppendUniform(const QByteArray &bytes)
{
    Append(bytes, true);
}

void CaptureText::Append(const QByteArray &bytes, bool uniform)
{
    if (bytes.isEmpty())
        return;
    QTextDocument *doc = m_memo->document();
    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *const end = p + bytes.size();

    // An LF right after a CR that ended the previous call (of the same kind):
    // together they are one CR LF. Received, that CR was kept as a lone CR.
    const PendingCr pendingHere = uniform ? PendingCr::Uniform : PendingCr::Received;
    if (*p == '\n' && m_pendingCr == pendingHere) {
        const int cr = doc->characterCount() - 2;
        if (!uniform && !m_breaks.empty() && m_breaks.back().position == cr
            && m_breaks.back().kind == BreakKind::LoneCr)
            m_breaks.pop_back();
        ++p;
    }
    m_pendingCr = PendingCr::None;

    const QTextBlock last = doc->lastBlock();
    const QString lastText = last.text();
    LineState state;
    state.lines = int(lastText.count(QChar::LineSeparator));
    state.blockLength = int(lastText.size());
    state.run = int(lastText.size() - (lastText.lastIndexOf(QChar::LineSeparator) + 1));
    const int at = doc->characterCount() - 1;
    const Shaped shaped = Shape(p, end, uniform, state);
    if (!shaped.text.isEmpty()) {
        QTextCursor cursor(doc);
        m_changing = true;
        // Moved inside the edit block: the cursor does not lay out the last
        // line to remember its x.
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(shaped.text, QTextCharFormat());
        cursor.endEditBlock();
        m_changing = false;
        for (const Break &b : shaped.breaks)
            m_breaks.push_back({at + b.position, b.kind});
    }
    if (bytes.back() == '\r')
        m_pendingCr = pendingHere;
}

QByteArray CaptureText::Bytes() const
{
    return BytesOf(0, EndMark());
}

QByteArray CaptureText::BytesOf(int from, int to) const
{
    QByteArray result;
    ForEachPiece(m_memo->document(), m_breaks, from, to, [&](const char *data, qsizetype n) {
        result.append(data, n);
        return true;
    });
    return result;
}

bool CaptureText::WriteTo(QIODevice &out) const
{
    return ForEachPiece(m_memo->document(), m_breaks, 0, EndMark(), [&](const char *data, qsizetype n) {
        // A short write is retried, so that a full disk shows as an error
        // with its reason.
        while (n > 0) {
            const qint64 written = out.write(data, n);
            if (written <= 0)
                return false;
            data += written;
            n -= written;
        }
        return true;
    });
}

void CaptureText::MoveCaretToEnd()
{
    // Moved inside an edit block, the cursor does not lay the last line out
    // once more just to remember its x, which is costly for a long line.
    QTextCursor cursor(m_memo->document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.endEditBlock();
    m_memo->setTextCursor(cursor);
    m_memo->ensureCursorVisible();
}

int CaptureText::EndMark() const
{
    return m_memo->document()->characterCount() - 1;
}

void CaptureText::RemoveFrom(int mark)
{
    Replace(mark, EndMark(), QByteArray());
    m_history.Clear();
}

qint64 CaptureText::DropFront(int characters)
{
    characters = std::clamp(characters, 0, EndMark());
    if (characters == 0)
        return 0;
    qint64 bytes = 0;
    ForEachPiece(m_memo->document(), m_breaks, 0, characters, [&](const char *, qsizetype n) {
        bytes += n;
        return true;
    });
    const PendingCr pending = m_pendingCr;
    Replace(0, characters, QByteArray());
    // Nothing was edited at the end: a CR there still pairs with an LF.
    m_pendingCr = pending;
    m_history.DropFront(characters);
    return bytes;
}

void CaptureText::Edit(int from, int to, const QByteArray &bytes, EditKind kind)
{
    if (from > to)
        std::swap(from, to);
    from = std::clamp(from, 0, EndMark());
    to = std::clamp(to, from, EndMark());
    if (from == to && bytes.isEmpty())
        return;
    EditHistory::Edit edit;
    edit.held = BytesOf(from, to);
    edit.joinsPrevious = kind == EditKind::JoinsPrevious;
    edit.typing = kind == EditKind::Typing;
    if (bytes.size() <= PieceBytes) {
        edit.position = from;
        edit.characters = Replace(from, to, bytes);
    } else {
        Replace(from, to, QByteArray());
        // Both ends stay where they are when data arrives at them.
        QTextCursor start(m_memo->document());
        start.setPosition(from);
        start.setKeepPositionOnInsert(true);
        QTextCursor end = start;
        for (qsizetype at = 0; at < bytes.size();) {
            qsizetype n = std::min(PieceBytes, bytes.size() - at);
            if (at + n < bytes.size() && bytes[at + n - 1] == '\r' && bytes[at + n] == '\n')
                ++n;  // a CR LF stays one break
            const int position = end.position();
            end.setPosition(position + Replace(position, position, bytes.mid(at, n), at > 0));
            at += n;
            RunNestedEventLoop([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); return 0; });
        }
        edit.position = start.position();
        edit.characters = end.position() - start.position();
    }
    m_history.Record(edit);
    PlaceCaret(edit.position + edit.characters);
}

EditHistory::Edit CaptureText::Swap(const EditHistory::Edit &edit)
{
    EditHistory::Edit swapped = edit;
    swapped.held = BytesOf(edit.position, edit.position + edit.characters);
    swapped.characters = Replace(edit.position, edit.position + edit.characters, edit.held);
    return swapped;
}

void CaptureText::Step(EditHistory::Way way)
{
    while (std::optional<EditHistory::Edit> edit = m_history.Take(way)) {
        const EditHistory::Edit swapped = Swap(*edit);
        m_history.Done(way, swapped);
        PlaceCaret(swapped.position + swapped.characters);
        if (!m_history.Continues(way))
            break;
    }
}

void CaptureText::PlaceCaret(int position)
{
    QTextCursor cursor(m_memo->document());
    cursor.setPosition(std::clamp(position, 0, EndMark()));
    m_memo->setTextCursor(cursor);
    m_memo->ensureCursorVisible();
}
