#include "capture/CaptureText.h"

#include <QIODevice>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <array>
#include <vector>

namespace {

// The kind of line break before a block, kept in that block's user state.
// The first block's state means nothing.
enum BreakState : int {
    CrLf = -1,         // Qt's default, so a break the user types is CR LF
    LoneCr = 1,
    LoneLf = 2,
    DisplayOnly = 3,   // splits a long run for the display; no bytes
};

// Longest run of displayed characters without a break before a display-only
// break is put in. Qt lays the last line out again on every append; beyond
// about this length that makes unbroken data clearly slower than lines.
constexpr int MaxRun = 2048;

constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

struct ByteTables {
    std::array<char16_t, 256> shown{};  // byte -> displayed character
    std::array<char, 65536> bytes{};    // displayed character -> byte, '?' if none

    ByteTables()
    {
        for (int b = 0; b < 256; ++b) {
            char16_t c;
            if (b == '\t' || (b >= 0x20 && b <= 0x7E))
                c = char16_t(b);
            else if (b < 0x20)
                c = char16_t(0x2400 + b);
            else if (b == 0x7F)
                c = 0x2421;
            else if (b < 0xA0)
                c = Cp1252High[b - 0x80];
            else
                c = char16_t(b);
            shown[b] = c;
        }
        bytes.fill('?');
        for (int b = 0; b < 256; ++b) {
            if (b != '\r' && b != '\n')  // CR and LF show as breaks only
                bytes[shown[b]] = char(b);
        }
    }
};

const ByteTables &Tables()
{
    static const ByteTables tables;
    return tables;
}

// Feeds the content as bytes to `sink` (const char *, qsizetype) -> bool in
// pieces of a modest size; stops and returns false when the sink fails.
template <typename Sink>
bool ForEachPiece(const QTextDocument *doc, Sink &&sink)
{
    const char *toByte = Tables().bytes.data();
    constexpr qsizetype Capacity = 64 * 1024;
    std::vector<char> buffer(Capacity);
    char *out = buffer.data();
    qsizetype n = 0;
    auto flush = [&] {
        const bool ok = n == 0 || sink(out, n);
        n = 0;
        return ok;
    };

    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (n + 2 > Capacity && !flush())
            return false;
        if (block != doc->begin()) {
            switch (block.userState()) {
            case LoneCr: out[n++] = '\r'; break;
            case LoneLf: out[n++] = '\n'; break;
            case DisplayOnly: break;
            default: out[n++] = '\r'; out[n++] = '\n'; break;
            }
        }
        const QString text = block.text();
        const char16_t *c = reinterpret_cast<const char16_t *>(text.constData());
        const char16_t *end = c + text.size();
        for (; c < end; ++c) {
            if (n + 2 > Capacity && !flush())
                return false;
            if (*c == QChar::LineSeparator) {  // Shift+Enter: a typed break
                out[n++] = '\r';
                out[n++] = '\n';
            } else {
                // A surrogate pair is one character without a byte.
                if (QChar::isHighSurrogate(*c) && c + 1 < end && QChar::isLowSurrogate(c[1]))
                    ++c;
                out[n++] = toByte[*c];
            }
        }
    }
    return flush();
}

} // namespace

CaptureText::CaptureText(QPlainTextEdit *memo) : m_memo(memo)
{
    m_memo->setUndoRedoEnabled(false);
}

void CaptureText::AppendReceived(const QByteArray &bytes)
{
    Append(bytes, false);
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
    QTextBlock last = doc->lastBlock();

    // An LF right after a CR that ended the previous call (of the same kind):
    // together they are one CR LF, unless the user has typed in between.
    const PendingCr pendingHere = uniform ? PendingCr::Uniform : PendingCr::Received;
    if (*p == '\n' && m_pendingCr == pendingHere && doc->blockCount() == m_pendingBlockCount
        && last.length() == 1) {
        if (last.userState() != CrLf)
            last.setUserState(CrLf);
        ++p;
    }
    m_pendingCr = PendingCr::None;

    const char16_t *shown = Tables().shown.data();
    const qsizetype count = end - p;
    QString text(count + count / MaxRun + 1, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    char16_t *const textStart = out;
    std::vector<signed char> states;  // the break state of each new block
    states.reserve(count / 32 + 1);
    int run = last.length() - 1;

    for (; p < end; ++p) {
        const uchar b = *p;
        if (b == '\r' || b == '\n') {
            int state;
            if (b == '\r' && p + 1 < end && p[1] == '\n') {
                ++p;
                state = CrLf;
            } else if (uniform) {
                state = CrLf;
            } else {
                state = b == '\r' ? LoneCr : LoneLf;
            }
            *out++ = QChar::ParagraphSeparator;
            states.push_back(static_cast<signed char>(state));
            run = 0;
        } else {
            if (run >= MaxRun) {
                *out++ = QChar::ParagraphSeparator;
                states.push_back(DisplayOnly);
                run = 0;
            }
            *out++ = shown[b];
            ++run;
        }
    }
    const bool endsWithCr = bytes.back() == '\r';
    text.resize(out - textStart);
    if (text.isEmpty())
        return;

    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();

    // The new blocks are the last ones; most are CR LF, already the default.
    QTextBlock block = doc->lastBlock();
    for (auto s = states.rbegin(); s != states.rend() && block.isValid(); ++s) {
        if (block.userState() != *s)
            block.setUserState(*s);
        block = block.previous();
    }

    if (endsWithCr) {
        m_pendingCr = pendingHere;
        m_pendingBlockCount = doc->blockCount();
    }
}

QByteArray CaptureText::Bytes() const
{
    QByteArray result;
    ForEachPiece(m_memo->document(), [&](const char *data, qsizetype n) {
        result.append(data, n);
        return true;
    });
    return result;
}

bool CaptureText::WriteTo(QIODevice &out) const
{
    return ForEachPiece(m_memo->document(), [&](const char *data, qsizetype n) {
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
    QTextCursor cursor(m_memo->document());
    cursor.setPosition(mark);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_pendingCr = PendingCr::None;
}
