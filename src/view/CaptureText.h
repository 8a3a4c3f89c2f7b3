#pragma once

#include "view/EditHistory.h"

#include <QByteArray>
#include <QMetaObject>

#include <vector>

class QIODevice;
class CaptureMemo;

// The capture as shown in the text area, kept byte-exact.
//
// Every byte has one displayed form (ByteForms). CR LF, a lone CR and a lone
// LF each end a displayed line. Long runs without a break are split over
// several displayed lines by breaks that belong to the display only. Every
// break that is not CR LF is kept by the position of its separator
// character in the document.
//
// Every change of the document goes through this class, which so knows
// exactly what each one did: arrivals at the end, and the person's edits,
// which the text area hands over as "these bytes in place of these
// characters" and which can be undone and redone.
class CaptureText {
public:
    // Takes over the memo's content as it is, and its edits; turns Qt's
    // undo/redo off, since its stack would keep a second copy of every
    // arrival.
    explicit CaptureText(CaptureMemo *memo);
    ~CaptureText();
    CaptureText(const CaptureText &) = delete;
    CaptureText &operator=(const CaptureText &) = delete;

    // Appends raw bytes at the end, exactly as received, and moves the caret
    // to the end. A CR ending one call and an LF starting the next are one
    // CR LF, unless the text was edited in between.
    void AppendReceived(const QByteArray &bytes);

    // Appends bytes read from an earlier capture, with every line break made
    // CR LF. A CR ending one call and an LF starting the next are one break.
    void AppendUniform(const QByteArray &bytes);

    // The whole content as bytes, and the bytes of document positions
    // [from, to).
    QByteArray Bytes() const;
    QByteArray BytesOf(int from, int to) const;

    // Writes the whole content as bytes; false when the device fails.
    bool WriteTo(QIODevice &out) const;

    // Caret after the last character, scrolled into view.
    void MoveCaretToEnd();

    // Where the content ends now; RemoveFrom(mark) drops everything appended
    // after that point (a load that failed part-way).
    int EndMark() const;
    void RemoveFrom(int mark);

    // Removes the first `characters` document positions (a block boundary)
    // and returns the number of bytes they stood for. Later breaks keep
    // their kind, edits made after the cut can still be undone.
    qint64 DropFront(int characters);

    // The person's edit: `bytes` in place of the characters [from, to). The
    // caret goes after them. `typing` joins it to typing just before for
    // undo; `joinsPrevious` undoes it with the edit before (a move).
    enum class EditKind { Single, Typing, JoinsPrevious };
    void Edit(int from, int to, const QByteArray &bytes, EditKind kind = EditKind::Single);
    bool CanUndo() const { return m_history.CanUndo(); }
    bool CanRedo() const { return m_history.CanRedo(); }
    void Undo() { Step(EditHistory::Way::Undo); }
    void Redo() { Step(EditHistory::Way::Redo); }
    const EditHistory &History() const { return m_history; }

    // A break that is not CR LF: the position of its separator character in
    // the document, and what it stands for.
    enum class BreakKind : char { LoneCr, LoneLf, DisplayOnly };
    struct Break {
        int position;
        BreakKind kind;
    };

private:
    enum class PendingCr { None, Received, Uniform };

    void Append(const QByteArray &bytes, bool uniform);
    // Puts `bytes` in place of [from, to) and returns the number of
    // characters they took; the one step that changes the document.
    // `continuesRun`: the bytes go on the run of the line before them (the
    // next piece of a paste), which they fill up to a displayed line.
    int Replace(int from, int to, const QByteArray &bytes, bool continuesRun = false);
    // A change that was not made here: Qt's own, which should not happen
    // but for formats; followed as well as it can be.
    void ForeignChange(int position, int removed, int added);
    // The breaks in [from, to) go; those after it move by `shift`.
    void DropBreaks(int from, int to, int shift);
    void PlaceCaret(int position);
    // Undoes or redoes the next edit, and those that go with it.
    void Step(EditHistory::Way way);
    EditHistory::Edit Swap(const EditHistory::Edit &edit);

    CaptureMemo *m_memo;
    QMetaObject::Connection m_contentsChange;
    // Ordered by position.
    std::vector<Break> m_breaks;
    bool m_changing = false;
    // The last byte appended was a CR, and nothing was appended or edited
    // since; an LF arriving next completes its CR LF.
    PendingCr m_pendingCr = PendingCr::None;
    EditHistory m_history;
};
