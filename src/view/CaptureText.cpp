/*
 * Holds the capture's bytes together with a table of the byte and position at which each displayed
 * line starts. A position counts one for each byte of a line and one for its break, be that CR LF,
 * a lone CR or LF, or a split of a long run made for display. Arriving data is added at the end by
 * AppendStored; changes elsewhere go through Replace, called by Edit, which records them for undo,
 * and by Step through Swap, which reverses them. Both ways keep bytes, lines, end and tracked
 * marks in step, and the memo is told afterwards.
 */
#include "view/CaptureText.h"

#include "view/ByteForms.h"
#include "view/CaptureMemo.h"
#include "view/NestedLoop.h"

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A paste longer than this goes in in pieces, between which the event loop
// reads data (and nothing else: the person's input waits).
constexpr qsizetype PieceBytes = 256 * 1024;

// Pieces of a write or a copy.
constexpr qsizetype CopyBytes = 64 * 1024;

// Lone breaks made CR LF, and an LF that completes the CR LF of the call
// before left out.
QByteArray Uniform(const char *p, const char *const end)
{
    QByteArray out;
    out.reserve((end - p) + (end - p) / 16 + 2);
    for (; p < end; ++p) {
        const char b = *p;
        // A CR takes the LF behind it along, so CR LF stays one break while CR CR becomes two.
        if (b == '\r') {
            out += "\r\n";
            if (p + 1 < end && p[1] == '\n')
                ++p;
        } else if (b == '\n') {
            out += "\r\n";
        } else {
            out += b;
        }
    }
    return out;
}

} // namespace

CaptureText::CaptureText(CaptureMemo *memo) : m_memo(memo)
{
    m_memo->Attach(this);
}

CaptureText::~CaptureText()
{
    m_memo->Attach(nullptr);
}

// Only the address is kept, and appends, edits and drops write through it, so a mark must stay
// alive and in place until it is untracked.
void CaptureText::Track(Mark *mark)
{
    m_marks.push_back(mark);
}

void CaptureText::Untrack(Mark *mark)
{
    m_marks.erase(std::remove(m_marks.begin(), m_marks.end(), mark), m_marks.end());
}

void CaptureText::SetReadOnly(bool readOnly)
{
    m_memo->setReadOnly(readOnly);
}

int CaptureText::LineOf(int position) const
{
    const auto after = std::upper_bound(m_lines.begin(), m_lines.end(), position,
                                        [this](int p, const Line &l) { return p < Offset(l); });
    return int(std::max<qsizetype>(0, (after - m_lines.begin()) - 1));
}

int CaptureText::LineLength(int line) const
{
    const size_t l = size_t(line);
    // The break takes one position, hence the 1 taken off. The unsigned subtraction gives the
    // right distance even where the 32-bit count has wrapped.
    if (l + 1 < m_lines.size())
        return int(quint32(m_lines[l + 1].position - m_lines[l].position)) - 1;
    return int(quint32(m_end.position - m_lines[l].position));
}

CaptureText::BreakKind CaptureText::LineBreak(int line) const
{
    const size_t l = size_t(line);
    if (l + 1 >= m_lines.size())
        return BreakKind::None;
    const qint64 base = m_lines.front().byte;
    // The bytes between the end of the line's text and the next line are its break: two are CR LF,
    // one is a lone CR or LF told apart by its value, and none is a split for display.
    const qint64 breakBytes = (m_lines[l + 1].byte - m_lines[l].byte) - LineLength(line);
    const qint64 end = m_lines[l + 1].byte - base;
    if (breakBytes == 0)
        return BreakKind::DisplayOnly;
    if (breakBytes == 2)
        return BreakKind::CrLf;
    return m_bytes[size_t(end - 1)] == '\r' ? BreakKind::LoneCr : BreakKind::LoneLf;
}

void CaptureText::LineBytes(int line, QByteArray &out) const
{
    // The table's byte values are not renumbered when the front is dropped, while m_bytes then
    // starts at the first line kept, so that line's value is taken off to get an index.
    const qint64 from = m_lines[size_t(line)].byte - m_lines.front().byte;
    const qsizetype n = LineLength(line);
    const qsizetype at = out.size();
    out.resize(at + n);
    std::copy(m_bytes.begin() + from, m_bytes.begin() + from + n, out.data() + at);
}

QString CaptureText::ShownOf(int from, int to) const
{
    from = std::clamp(from, 0, EndMark());
    to = std::clamp(to, from, EndMark());
    QString shown;
    shown.reserve(to - from);
    const char16_t *const table = ByteForms::ShownTable();
    QByteArray bytes;
    for (int line = LineOf(from); line < LineCount() && LineStart(line) < to; ++line) {
        const int start = LineStart(line);
        const int length = LineLength(line);
        bytes.clear();
        LineBytes(line, bytes);
        const int a = std::max(from, start) - start;
        const int b = std::min(to, start + length) - start;
        for (int i = a; i < b; ++i)
            shown += QChar(table[uchar(bytes[i])]);
        // A split for display adds no character, so over several lines the result can be shorter
        // than the range; within one line it has one character for each position.
        if (LineBreak(line) != BreakKind::None && start + length >= from && start + length < to)
            shown += QChar::LineSeparator;
    }
    return shown;
}

// For abc, CR LF, de: position 3, before the break, gives byte 3, and position 4, at the d, gives
// byte 5.
qint64 CaptureText::ByteAt(int position) const
{
    const int line = LineOf(position);
    const Line &l = m_lines[size_t(line)];
    return (l.byte - m_lines.front().byte) + std::min(position - LineStart(line), LineLength(line));
}

void CaptureText::AppendReceived(QByteArrayView bytes)
{
    int firstChanged = LineCount() - 1;
    int firstColumn = LineLength(firstChanged);
    if (!bytes.isEmpty()) {
        const char *p = bytes.data();
        const char *const end = p + bytes.size();
        // An LF right after a CR that ended the previous arrival: together
        // they are one CR LF. The line after the CR starts after the LF.
        if (*p == '\n' && m_pendingCr == PendingCr::Received) {
            m_bytes.push_back('\n');
            // The break still takes one position, so only the byte values move and no line is
            // added.
            ++m_lines.back().byte;
            ++m_end.byte;
            ++p;
            if (firstChanged > 0) { // its break is no longer a lone CR
                --firstChanged;
                firstColumn = LineLength(firstChanged);
            }
        }
        m_pendingCr = PendingCr::None;
        AppendStored(p, end - p);
        if (bytes.back() == '\r')
            m_pendingCr = PendingCr::Received;
    }
    m_memo->TextAppended(firstChanged, firstColumn);
    MoveCaretToEnd();
}

void CaptureText::AppendUniform(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const int firstChanged = LineCount() - 1;
    const int firstColumn = LineLength(firstChanged);
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    if (*p == '\n' && m_pendingCr == PendingCr::Uniform)
        ++p;  // its CR was made CR LF already
    m_pendingCr = PendingCr::None;
    const QByteArray uniform = Uniform(p, end);
    AppendStored(uniform.constData(), uniform.size());
    // The break is already whole in the text, so an LF opening the next call must be skipped.
    // AppendReceived has a state of its own because there such an LF has to be stored.
    if (bytes.back() == '\r')
        m_pendingCr = PendingCr::Uniform;
    m_memo->TextAppended(firstChanged, firstColumn);
}

void CaptureText::AppendStored(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    const Line start = m_end;
    // The last line may hold text already, so its length counts towards the run.
    qint64 run = quint32(m_end.position - m_lines.back().position);
    qint64 byte = m_end.byte;
    quint32 position = m_end.position;
    const uchar *p = reinterpret_cast<const uchar *>(data);
    const uchar *const end = p + size;
    while (p < end) {
        // The run up to the next break, or to the end of a displayed line.
        const uchar *stop = p + std::min<qint64>(end - p, std::max<qint64>(0, MaxRun - run));
        // With no room left in the line, stop equals p and the scan ends at once. The test below
        // then sees a break that follows a full run and uses it instead of adding a split before
        // it.
        const uchar *q = p;
        while (q < stop && *q != '\r' && *q != '\n')
            ++q;
        byte += q - p;
        position += quint32(q - p);
        run += q - p;
        p = q;
        // Data ending in a full run opens no empty line; the split is made when a further byte
        // arrives.
        if (p == end)
            break;
        if (*p == '\r' || *p == '\n') {
            const qint64 n = *p == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1;
            p += n;
            byte += n;
        }
        // A break, or a full run: a new displayed line.
        position += 1;
        run = 0;
        m_lines.push_back({byte, position});
    }
    // Tracked marks at the end follow it, unless they keep their place.
    for (Mark *mark : m_marks) {
        if (!mark->keepOnInsert && mark->position == Offset(start))
            mark->position = int(quint32(position - m_lines.front().position));
    }
    m_bytes.insert(m_bytes.end(), data, data + size);
    m_end = {byte, position};
}

QByteArray CaptureText::Bytes() const
{
    QByteArray bytes(qsizetype(m_bytes.size()), Qt::Uninitialized);
    std::copy(m_bytes.begin(), m_bytes.end(), bytes.data());
    return bytes;
}

// A range ending at a line's end leaves the break out, one ending at the next line's start takes
// all of its bytes, and a split for display adds none.
QByteArray CaptureText::BytesOf(int from, int to) const
{
    from = std::clamp(from, 0, EndMark());
    to = std::clamp(to, from, EndMark());
    const qint64 a = ByteAt(from);
    const qint64 b = ByteAt(to);
    QByteArray bytes(b - a, Qt::Uninitialized);
    std::copy(m_bytes.begin() + a, m_bytes.begin() + b, bytes.data());
    return bytes;
}

bool CaptureText::WriteTo(QIODevice &out) const
{
    std::vector<char> buffer(CopyBytes);
    for (auto at = m_bytes.begin(); at != m_bytes.end();) {
        const qsizetype n = std::min<qsizetype>(CopyBytes, m_bytes.end() - at);
        std::copy(at, at + n, buffer.data());
        at += n;
        // A short write is retried, so that a full disk shows as an error
        // with its reason.
        const char *data = buffer.data();
        for (qsizetype left = n; left > 0;) {
            const qint64 written = out.write(data, left);
            // Zero counts as failure too, as the loop would otherwise never end.
            if (written <= 0)
                return false;
            data += written;
            left -= written;
        }
    }
    return true;
}

void CaptureText::MoveCaretToEnd()
{
    m_memo->SetCaret(EndMark());
    m_memo->EnsureCaretVisible();
}

void CaptureText::RemoveFrom(int mark)
{
    Replace(mark, EndMark(), QByteArray());
    // Recorded edits may refer to positions in the text just removed, so none is kept.
    m_history.Clear();
}

// Drops whole displayed lines only: the count is rounded down to the start of its line, so a count
// within the first line drops nothing. Returns the number of bytes dropped.
qint64 CaptureText::DropFront(int characters)
{
    characters = std::clamp(characters, 0, EndMark());
    const int line = LineOf(characters);
    characters = LineStart(line);
    if (line == 0)
        return 0;
    const qint64 bytes = m_lines[size_t(line)].byte - m_lines.front().byte;
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + bytes);
    m_lines.erase(m_lines.begin(), m_lines.begin() + line);
    // Line offsets are taken from the first line and so follow by themselves. Marks and history
    // hold plain offsets and must be shifted; a mark in the dropped text goes to 0.
    for (Mark *mark : m_marks)
        mark->position = std::max(0, mark->position - characters);
    m_history.DropFront(characters);
    m_memo->LinesDropped(line);
    return bytes;
}

// Drops at most the given number of bytes. With lines at bytes 0, 10 and 25 and a limit of 20, the
// last line starting within it is the one at 10, so 10 bytes go.
qint64 CaptureText::DropFrontBytes(qint64 most)
{
    const qint64 until = m_lines.front().byte + most;
    auto after = std::upper_bound(m_lines.begin(), m_lines.end(), until,
                                  [](qint64 b, const Line &l) { return b < l.byte; });
    if (after == m_lines.begin())
        return 0;
    return DropFront(Offset(*(after - 1)));
}

// Returns how many positions the new bytes take, which can differ from their number, as a CR LF
// takes one. It does not order or clamp the range and records nothing for undo; both are left to
// the callers.
int CaptureText::Replace(int from, int to, const QByteArray &bytes, bool continuesRun)
{
    const qint64 base = m_lines.front().byte;
    const quint32 origin = m_lines.front().position;
    const int line = LineOf(from);
    // Both are worked out before the bytes and lines change, because ByteAt reads the line table.
    const qint64 byteFrom = ByteAt(from);
    const qint64 byteTo = ByteAt(to);

    // The new lines the bytes start, and how many positions they take. An
    // edit starts a run of its own: typing at the end of a full line does
    // not break it.
    std::vector<Line> starts;
    qint64 run = continuesRun ? from - LineStart(line) : 0;
    qint64 byte = base + byteFrom;
    quint32 position = origin + quint32(from);
    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *const end = p + bytes.size();
    while (p < end) {
        if (*p == '\r' || *p == '\n') {
            const qint64 n = *p == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1;
            p += n;
            byte += n;
        } else if (run < MaxRun) {
            ++p;
            ++byte;
            ++position;
            ++run;
            continue;
        }
        ++position;
        run = 0;
        starts.push_back({byte, position});
    }
    const int added = int(quint32(position - (origin + quint32(from))));
    // Replacing 1 to 3 in abcde by x and CR LF puts in three bytes for two, a byte shift of 1, but
    // two positions for two, a position shift of 0.
    const qint64 byteShift = bytes.size() - (byteTo - byteFrom);
    const qint64 positionShift = added - (to - from);

    m_bytes.erase(m_bytes.begin() + byteFrom, m_bytes.begin() + byteTo);
    m_bytes.insert(m_bytes.begin() + byteFrom, bytes.constBegin(), bytes.constEnd());

    // The lines whose breaks were taken out go, those after them move.
    const auto after = [this](int p, const Line &l) { return p < Offset(l); };
    const auto first = std::upper_bound(m_lines.begin(), m_lines.end(), from, after);
    // A line starting exactly at from stays, as the break before it is outside the range; one
    // starting at to goes.
    const auto last = std::upper_bound(first, m_lines.end(), to, after);
    auto at = m_lines.erase(first, last);
    for (auto l = at; l != m_lines.end(); ++l) {
        l->byte += byteShift;
        l->position += quint32(positionShift);
    }
    m_lines.insert(at, starts.begin(), starts.end());
    m_end.byte += byteShift;
    m_end.position += quint32(positionShift);

    // Marks behind the range shift with the text. Those inside it or at its edges go to the end of
    // the new bytes, or to from if they keep their place.
    for (Mark *mark : m_marks) {
        if (mark->position > to)
            mark->position += int(positionShift);
        else if (mark->position >= from)
            mark->position = mark->keepOnInsert ? from : from + added;
    }
    // A CR before the edit no longer pairs with an LF arriving after it.
    m_pendingCr = PendingCr::None;
    m_memo->TextEdited();
    return added;
}

void CaptureText::Edit(int from, int to, const QByteArray &bytes, EditKind kind)
{
    if (from > to)
        std::swap(from, to);
    from = std::clamp(from, 0, EndMark());
    to = std::clamp(to, from, EndMark());
    if (from == to && bytes.isEmpty())
        return;
    m_edited = true;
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
        Mark start{from, true};
        Mark end{from, true};
        Track(&start);
        Track(&end);
        for (qsizetype at = 0; at < bytes.size();) {
            qsizetype n = std::min(PieceBytes, bytes.size() - at);
            if (at + n < bytes.size() && bytes[at + n - 1] == '\r' && bytes[at + n] == '\n')
                ++n;  // a CR LF stays one break
            const int position = end.position;
            // The mark keeps its place on insertion, so it is set forward by hand. It is read anew
            // for each piece because events handled in between may move it, as when lines are
            // dropped from the front. Pieces after the first continue the run, so a long line is
            // still split across the seam.
            end.position = position + Replace(position, position, bytes.mid(at, n), at > 0);
            at += n;
            NestedLoop::Run([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); return 0; });
        }
        Untrack(&start);
        Untrack(&end);
        edit.position = start.position;
        edit.characters = end.position - start.position;
    }
    m_history.Record(edit);
    PlaceCaret(edit.position + edit.characters);
}

// Puts the held bytes back and holds those taken out instead, so the result is the edit that
// reverses this one, and the same code serves undo and redo.
EditHistory::Edit CaptureText::Swap(const EditHistory::Edit &edit)
{
    EditHistory::Edit swapped = edit;
    swapped.held = BytesOf(edit.position, edit.position + edit.characters);
    swapped.characters = Replace(edit.position, edit.position + edit.characters, edit.held);
    return swapped;
}

// Takes edits until the history says that the step is complete, so that the deletion and insertion
// of a moved selection go together. With nothing to take it does nothing.
void CaptureText::Step(EditHistory::Way way)
{
    while (std::optional<EditHistory::Edit> edit = m_history.Take(way)) {
        m_edited = true;
        const EditHistory::Edit swapped = Swap(*edit);
        m_history.Done(way, swapped);
        PlaceCaret(swapped.position + swapped.characters);
        if (!m_history.Continues(way))
            break;
    }
}

void CaptureText::PlaceCaret(int position)
{
    m_memo->SetCaret(std::clamp(position, 0, EndMark()));
    m_memo->EnsureCaretVisible();
}
