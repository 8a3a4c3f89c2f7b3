#pragma once

#include "store/ShownTail.h"
#include "view/EditHistory.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <vector>

class QIODevice;
class CaptureMemo;

// The capture as shown in the text area: its bytes, exactly, and an index of
// where each displayed line starts.
//
// CR LF, a lone CR and a lone LF each end a displayed line. Long runs without
// a break are split over displayed lines of MaxRun characters by breaks that
// belong to the display only. A position counts the displayed characters: a
// byte that is not CR or LF is one, every break (whatever bytes it stands
// for, none for a break of the display only) is one more. A line's break is
// told by the bytes it ends with.
//
// Every change goes through this class: arrivals at the end, and the
// person's edits, which the text area hands over as "these bytes in place of
// these positions" and which can be undone and redone.
class CaptureText : public ShownTail {
public:
    // Longest run of displayed characters before a break of the display only.
    static constexpr int MaxRun = 2048;

    explicit CaptureText(CaptureMemo *memo);
    ~CaptureText() override;
    CaptureText(const CaptureText &) = delete;
    CaptureText &operator=(const CaptureText &) = delete;

    // Appends raw bytes at the end, exactly as received, and moves the caret
    // to the end. A CR ending one call and an LF starting the next are one
    // CR LF, unless the text was edited in between.
    void AppendReceived(QByteArrayView bytes) override;

    // Appends bytes read from an earlier capture, with every line break made
    // CR LF. A CR ending one call and an LF starting the next are one break.
    void AppendUniform(const QByteArray &bytes) override;

    // The whole content as bytes, and the bytes of positions [from, to).
    QByteArray Bytes() const override;
    QByteArray BytesOf(int from, int to) const;
    qint64 HeldBytes() const override { return qint64(m_bytes.size()); }

    // Writes the whole content as bytes; false when the device fails.
    bool WriteTo(QIODevice &out) const override;

    // Caret after the last character, scrolled into view.
    void MoveCaretToEnd() override;

    // Where the content ends now; RemoveFrom(mark) drops everything appended
    // after that point (a load that failed part-way).
    int EndMark() const { return Offset(m_end); }
    void RemoveFrom(int mark);
    void Clear() override { RemoveFrom(0); }

    // Removes the displayed lines before position `characters` (a line's
    // start) and returns the number of bytes they stood for. Later breaks
    // keep their kind, edits made after the cut can still be undone.
    qint64 DropFront(int characters);
    qint64 DropFrontBytes(qint64 most) override;

    // The person's edit: `bytes` in place of the positions [from, to). The
    // caret goes after them. `typing` joins it to typing just before for
    // undo; `joinsPrevious` undoes it with the edit before (a move).
    enum class EditKind { Single, Typing, JoinsPrevious };
    void Edit(int from, int to, const QByteArray &bytes, EditKind kind = EditKind::Single);
    bool CanUndo() const { return m_history.CanUndo(); }
    bool CanRedo() const { return m_history.CanRedo(); }
    void Undo() { Step(EditHistory::Way::Undo); }
    void Redo() { Step(EditHistory::Way::Redo); }

    bool Edited() const override { return m_edited; }
    void ForgetEdited() override { m_edited = false; }
    void SetReadOnly(bool readOnly) override;

    // The displayed lines.
    enum class BreakKind : char { CrLf, LoneCr, LoneLf, DisplayOnly, None };
    int LineCount() const { return int(m_lines.size()); }
    // The line that holds `position` (its characters or its break).
    int LineOf(int position) const;
    int LineStart(int line) const { return Offset(m_lines[size_t(line)]); }
    // Its characters, without the break.
    int LineLength(int line) const;
    BreakKind LineBreak(int line) const;
    // Its characters' bytes, appended to `out`.
    void LineBytes(int line, QByteArray &out) const;
    // The displayed characters of [from, to), each break as U+2028.
    QString ShownOf(int from, int to) const;

    // A position that follows the changes around it, as a caret does: text
    // put in before it moves it on, and so does text put in at it unless
    // `keepOnInsert`; text taken out around it leaves it at the cut.
    struct Mark {
        int position = 0;
        bool keepOnInsert = false;
    };
    void Track(Mark *mark);
    void Untrack(Mark *mark);

private:
    friend struct CaptureTextProbe;

    // Where a displayed line starts, counted since the text was made: its
    // byte, and its position modulo 2^32. Offsets in the text are those less
    // the first line's, so that dropping lines at the start moves nothing;
    // positions in the text fit an int, so their difference is exact. Packed
    // to 12 bytes: the index costs little beside the bytes.
#pragma pack(push, 4)
    struct Line {
        qint64 byte;
        quint32 position;
    };
#pragma pack(pop)
    int Offset(const Line &line) const { return int(quint32(line.position - m_lines.front().position)); }
    enum class PendingCr { None, Received, Uniform };

    qint64 ByteAt(int position) const;
    // Appends bytes that are stored as they are.
    void AppendStored(const char *data, qsizetype size);
    // Puts `bytes` in place of [from, to) and returns the number of
    // positions they took; the one step of an edit that changes the text.
    // `continuesRun`: the bytes go on the run of the line before them (the
    // next piece of a paste), which they fill up to a displayed line.
    int Replace(int from, int to, const QByteArray &bytes, bool continuesRun = false);
    void PlaceCaret(int position);
    // Undoes or redoes the next edit, and those that go with it.
    void Step(EditHistory::Way way);
    EditHistory::Edit Swap(const EditHistory::Edit &edit);

    CaptureMemo *m_memo;
    std::deque<char> m_bytes;
    std::deque<Line> m_lines{Line{0, 0}};
    Line m_end{0, 0};  // where the content ends, counted as the lines are
    std::vector<Mark *> m_marks;
    // The last byte appended was a CR, and nothing was appended or edited
    // since; an LF arriving next completes its CR LF.
    PendingCr m_pendingCr = PendingCr::None;
    bool m_edited = false;
    EditHistory m_history;
};
