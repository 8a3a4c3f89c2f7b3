// The text area's byte mapping: display, line breaks, round trips, edits.

#include "view/CaptureMemo.h"
#include "view/CaptureText.h"

#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QInputMethodEvent>
#include <QMenu>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <functional>
#include <memory>

// What the undo history holds, for the test of its limit.
struct CaptureTextProbe {
    // Reaches straight through m_history to its m_held counter, so renaming either member breaks
    // undoHistoryStaysSmall(), which compares this number with EditHistory::HeldLimit.
    static qsizetype HeldBytes(const CaptureText &text) { return text.m_history.m_held; }
};

namespace {

// The longest line the memo is expected to show. A longer run is split by breaks that exist only
// in the display and are not saved: 5000 bytes appear as 2048, 2048 and 904. Some data rows write
// 2048, 952 and 4096 out as numbers, so they have to change together with this value.
constexpr int MaxDisplayedRun = 2048;

// The values come in ascending order, so LF (0A) stands before CR (0D) with 0B and 0C between
// them. The string therefore holds two lone breaks and no CR LF pair, and copies of it can be
// joined without forming one, since it starts with 00 and ends with FF.
QByteArray AllBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

// The displayed lines.
QStringList DisplayedLines(const CaptureMemo &memo)
{
    // Each line is read from its start over its length, which leaves its break out. A text ending
    // in a break gives an empty last line: "a\r" yields "a" and "".
    const CaptureText &text = *memo.Text();
    QStringList lines;
    for (int l = 0; l < text.LineCount(); ++l)
        lines << text.ShownOf(text.LineStart(l), text.LineStart(l) + text.LineLength(l));
    return lines;
}

// All displayed characters, each break as a separator.
QString Shown(const CaptureMemo &memo)
{
    // A break takes one character here whatever its bytes are, so an index into this string is
    // also a position in the memo.
    return memo.Text()->ShownOf(0, memo.Text()->EndMark());
}

// The caret at `position`, the selection gone, scrolled into view.
void PlaceCaret(CaptureMemo &memo, int position)
{
    memo.SetCaret(position);
    memo.EnsureCaretVisible();
}

int LongestLine(const CaptureMemo &memo)
{
    int longest = 0;
    for (const QString &line : DisplayedLines(memo))
        longest = qMax(longest, int(line.size()));
    return longest;
}

// Goes through WriteTo(), the way the text is written to a device, while Bytes() returns it
// directly. Tests compare both with the same expected bytes so that the two ways cannot drift
// apart. A failed write gives a text that shows up plainly in the failed comparison.
QByteArray Written(const CaptureText &text)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!text.WriteTo(buffer))
        return "<WriteTo failed>";
    return buffer.data();
}

// The position of a displayed (line, column); line -1: the end.
int PositionOf(const CaptureMemo &memo, int line, int column)
{
    if (line < 0)
        return memo.Text()->EndMark();
    const QStringList lines = DisplayedLines(memo);
    int position = 0;
    for (int l = 0; l < line && l < lines.size(); ++l)
        position += int(lines.at(l).size()) + 1;  // and its break
    return position + column;
}

// Keys for PressKeys that type nothing.
constexpr char16_t SelectRight = u'\uE000';  // Shift+Right
// These codes lie in Unicode's private use area, apart from the characters the tests type.
// undoAndRedo() takes U+E010 to U+E012 for keys of its own, so a new code here has to differ from
// those too.
constexpr char16_t Cut = u'\uE001';          // Ctrl+X
constexpr char16_t Paste = u'\uE002';        // Ctrl+V
constexpr char16_t WordBack = u'\uE003';     // Ctrl+Backspace
constexpr char16_t WordForward = u'\uE004';  // Ctrl+Delete

// Real key presses: '\n' Enter, '\b' Backspace, U+2028 Shift+Enter, DEL
// Delete, the keys above, anything else is typed as text.
void PressKeys(QWidget *widget, const QString &keys)
{
    // The index is advanced inside the loop as well, because a character outside the basic plane
    // takes two code units but is one key press.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QChar key = keys.at(i);
        if (key == SelectRight) {
            QTest::keyClick(widget, Qt::Key_Right, Qt::ShiftModifier);
        } else if (key == Cut) {
            QTest::keyClick(widget, Qt::Key_X, Qt::ControlModifier);
        } else if (key == Paste) {
            QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
        } else if (key == WordBack) {
            QTest::keyClick(widget, Qt::Key_Backspace, Qt::ControlModifier);
        } else if (key == WordForward) {
            QTest::keyClick(widget, Qt::Key_Delete, Qt::ControlModifier);
        } else if (key == QLatin1Char('\n')) {
            QTest::keyClick(widget, Qt::Key_Return);
        } else if (key == QLatin1Char('\b')) {
            QTest::keyClick(widget, Qt::Key_Backspace);
        } else if (key == QLatin1Char('\x7f')) {
            QTest::keyClick(widget, Qt::Key_Delete);
        } else if (key == QChar::LineSeparator) {
            QTest::keyClick(widget, Qt::Key_Return, Qt::ShiftModifier);
        } else {
            // A high surrogate is sent together with the unit after it, and the low half is then
            // skipped. U+1F600 thus arrives as one event of two units and is expected to be saved
            // as one question mark, not two.
            const int n = key.isHighSurrogate() ? 2 : 1;
            // The text of the event carries the input; Key_unknown keeps it from matching a
            // shortcut.
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, keys.mid(i, n), Qt::NoModifier);
            i += n - 1;
        }
    }
}

// The columns of userEdits(): `keys` as PressKeys takes them, pressed with
// the caret at the displayed (line, column), line -1 the end; `later`
// arrives after the keys; `bytes` are then saved.
void AddEditColumns()
{
    // Rows stream their values in exactly this order, and ReplayEditRow() and the tests fetch them
    // by these names. undoAndRedo_data() adds its own column after them, so a new column here
    // shifts the values of its rows too.
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<QByteArray>>("later");
    QTest::addColumn<QByteArray>("bytes");
}

// The window's memo, with the drag of its selection handed to the test:
// `dropInto` stands for the person moving the mouse to a drop point.
class TestMemo : public CaptureMemo {
public:
    // Called from RunDrag() with the drag the memo built. What it returns is the action the memo
    // is told the drag ended with; while it is empty, drags end as ignored.
    std::function<Qt::DropAction(QDrag *)> dropInto;

protected:
    // Answers for the drag without QDrag::exec(), which would run an event loop waiting for a real
    // mouse. The test can thus let data arrive in the middle of a drag and drop at a position of
    // its choice.
    Qt::DropAction RunDrag(QDrag *drag) override
    {
        return dropInto ? dropInto(drag) : Qt::IgnoreAction;
    }
};

// Where a person points at position `position`.
QPoint PointOf(const CaptureMemo &memo, int position)
{
    // The left edge of the caret's rectangle at half its height, so that the point leads back to
    // the same position rather than to the next character. The result is in viewport coordinates
    // and is of use for the mouse only while the position is scrolled into view.
    const QRect caret = memo.CaretRect(position);
    return QPoint(caret.left(), caret.center().y());
}

// A drag of `data` entering the viewport and dropped at `at`; the action
// taken, IgnoreAction when the drop was refused.
Qt::DropAction DropAt(CaptureMemo &memo, QPoint at, const QMimeData *data, Qt::DropAction action)
{
    // Events go to the viewport, as Qt delivers them for a scroll area, and in Qt's own order of
    // enter, move and drop, so that a handler which decides on entry or on a move is exercised as
    // well.
    QWidget *viewport = memo.viewport();
    const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, possible, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, possible, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, possible, data, Qt::LeftButton, Qt::NoModifier);
    // Both copy and move are offered, so the wanted one has to be set explicitly; otherwise the
    // event's default proposal would decide, and a test of a move might see a copy.
    drop.setDropAction(action);
    QCoreApplication::sendEvent(viewport, &drop);
    // The action counts only when the event was accepted: a refused drop still carries the
    // proposed action, which would look like a success.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// A memo with its capture text, as the window holds them.
struct Area {
    // The order of the members matters: text is built with the address of memo, so memo has to
    // exist first, and it is destroyed last because members go in reverse order.
    TestMemo memo;
    CaptureText text{&memo};

    // Every list element is an AppendReceived() call of its own. Where the list splits the bytes
    // is thus part of a test: {"a\r", "\nb"} checks a CR LF cut in two, {"a\r\nb"} does not.
    void Receive(const QList<QByteArray> &arrivals)
    {
        for (const QByteArray &a : arrivals)
            text.AppendReceived(a);
    }

    // On screen, for the mouse and for drops.
    bool Show(QSize size = QSize(400, 300))
    {
        // The size is set before showing, so the first layout already has the viewport that points
        // are computed for. The result is false when the window was not exposed within Qt's
        // waiting time, and callers verify it.
        memo.resize(size);
        memo.show();
        return QTest::qWaitForWindowExposed(&memo);
    }
};

// CR LF lines of 80 bytes, numbered.
QByteArray Lines(qsizetype size)
{
    // A line is 10 digits, 68 x and CR LF, 80 bytes in all. The loop adds whole lines and may
    // overshoot by up to 79 bytes, which the reserve allows for and the truncation removes. A size
    // that is no multiple of 80 ends within a line: 4 MiB leaves 64 bytes of the last one.
    QByteArray bytes;
    bytes.reserve(size + 80);
    for (int n = 0; bytes.size() < size; ++n)
        bytes += QByteArray::number(n).rightJustified(10, '0') + QByteArray(68, 'x') + "\r\n";
    bytes.truncate(size);
    return bytes;
}

// On POSIX systems this counts the processor time of this process and not the time on the wall, so
// other load on the machine disturbs the comparison in appendCostDoesNotGrowWithHeldText() less.
double CpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

} // namespace

// Qt Test calls the private slots in order of declaration and takes the rows of a test from the
// slot of the same name ending in _data. Tests build their own Area, so no text, caret or undo
// history passes from one to the next. The clipboard belongs to the application and does carry
// over; a test that pastes has to set or clear it first.
class CaptureTextTest : public QObject {
    Q_OBJECT

private slots:
    void displayedForm_data();
    void displayedForm();
    void everyByteRoundTrip_data();
    void everyByteRoundTrip();
    void breaksAcrossArrivals_data();
    void breaksAcrossArrivals();
    void randomRoundTrip_data();
    void randomRoundTrip();
    void longRunWithoutBreak_data();
    void longRunWithoutBreak();
    void uniformBreaks_data();
    void uniformBreaks();
    void userEdits_data();
    void userEdits();
    void untouchedBreaksKeepTheirKind_data();
    void untouchedBreaksKeepTheirKind();
    void textDropped_data();
    void textDropped();
    void randomEditsMatchModel();
    void caretFollowsArrivals();
    void pasteOfDataWithoutText_data();
    void pasteOfDataWithoutText();
    void everyByteThroughTheClipboard_data();
    void everyByteThroughTheClipboard();
    void textWithoutAByteSavedAsQuestionMark();
    void longPasteWithoutBreaks();
    void undoAndRedo_data();
    void undoAndRedo();
    void inputMethodCommits();
    void undoOfASelectionAnArrivalCleared();
    void undoHistoryStaysSmall();
    void moveWhileDataArrives();
    void tripleClickSelectsTheDisplayedLine_data();
    void tripleClickSelectsTheDisplayedLine();
    void middleClickPastesTheSelection_data();
    void middleClickPastesTheSelection();
    void dropFront_data();
    void dropFront();
    void appendCostDoesNotGrowWithHeldText();
};

void CaptureTextTest::displayedForm_data()
{
    QTest::addColumn<QByteArray>("byte");
    QTest::addColumn<QString>("shown");

    // Builds a row from one byte value and the one UTF-16 unit it is shown as. The row is named
    // after the byte in hexadecimal, so a failure names the byte.
    const auto row = [](int byte, char16_t shown) {
        QTest::addRow("%02X", byte) << QByteArray(1, char(byte)) << QString(QChar(shown));
    };
    // Control bytes appear as the control pictures from U+2400 on, at the byte's own offset: 1B
    // gives 241B. The tab is the exception and stays a tab. CR and LF have no row because they are
    // shown as breaks.
    row(0x00, 0x2400);
    row(0x01, 0x2401);
    row(0x09, u'\t');
    row(0x0B, 0x240B);
    row(0x0C, 0x240C);
    row(0x1A, 0x241A);
    row(0x1B, 0x241B);
    row(0x1F, 0x241F);
    row(0x20, u' ');
    row(0x41, u'A');
    row(0x7E, u'~');
    // DEL lies outside the offset rule for control bytes and has its own picture, U+2421.
    row(0x7F, 0x2421);
    // From 80 to 9F the characters are those of Windows-1252, for instance the euro sign for 80.
    // The bytes that code page leaves without a character (81, 8D, 8F, 90 and 9D) take U+2440 to
    // U+2444 instead, so that they too can be told apart and turned back into bytes.
    row(0x80, 0x20AC);
    row(0x81, 0x2440);
    row(0x8A, 0x0160);
    row(0x8D, 0x2441);
    row(0x8F, 0x2442);
    row(0x90, 0x2443);
    row(0x99, 0x2122);
    row(0x9D, 0x2444);
    row(0x9F, 0x0178);
    // The no-break space and the soft hyphen would look like a plain space or like nothing, so A0
    // and AD are shown by visible signs of their own.
    row(0xA0, 0x237D);
    row(0xAD, 0x2E17);
    row(0xE9, 0x00E9);
    row(0xFF, 0x00FF);
}

void CaptureTextTest::displayedForm()
{
    QFETCH(QByteArray, byte);
    QFETCH(QString, shown);

    Area area;
    // The brackets show that the byte becomes exactly one character and neither swallows nor
    // changes its neighbours, even for bytes a text widget might drop at the end of a line.
    area.text.AppendReceived("<" + byte + ">");
    QCOMPARE(DisplayedLines(area.memo), QStringList{"<" + shown + ">"});
    QCOMPARE(area.text.Bytes(), "<" + byte + ">");
}

void CaptureTextTest::everyByteRoundTrip_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");

    const QByteArray all = AllBytes();
    QTest::newRow("one arrival") << QList<QByteArray>{all};
    QList<QByteArray> single;
    for (char c : all)
        single << QByteArray(1, c);
    QTest::newRow("a byte per arrival") << single;
    // The empty arrival in the middle must leave no trace, and the three zero bytes must not end
    // the text as they would end a C string.
    QTest::newRow("twice, zero bytes between")
        << QList<QByteArray>{all, QByteArray(), QByteArray(3, '\0'), all};
    // Doubling puts CR CR and LF LF into single arrivals. They are two breaks each, and losing one
    // would show in the byte comparison.
    QList<QByteArray> pairs;
    for (char c : all)
        pairs << QByteArray(1, c) + QByteArray(1, c);
    QTest::newRow("each byte doubled") << pairs;
}

void CaptureTextTest::everyByteRoundTrip()
{
    QFETCH(QList<QByteArray>, arrivals);

    Area area;
    area.Receive(arrivals);
    // The expectation is the plain concatenation: how the bytes were divided into arrivals must
    // not be visible in what is saved.
    const QByteArray expected = arrivals.join();
    QCOMPARE(area.text.Bytes(), expected);
    QCOMPARE(Written(area.text), expected);
}

void CaptureTextTest::breaksAcrossArrivals_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<QStringList>("lines");

    using A = QList<QByteArray>;
    QTest::newRow("CR LF in one") << A{"a\r\nb"} << QStringList{"a", "b"};
    // A CR is shown as a break at once, without waiting for what follows. When the next arrival
    // starts with LF, that LF has to join the break already there instead of opening another line.
    QTest::newRow("CR | LF") << A{"a\r", "\nb"} << QStringList{"a", "b"};
    QTest::newRow("CR | empty | LF") << A{"a\r", "", "\nb"} << QStringList{"a", "b"};
    QTest::newRow("CR | LF only") << A{"\r", "\n"} << QStringList{"", ""};
    // Only the second CR pairs with the LF, so this is a lone CR and a CR LF: two breaks, three
    // lines.
    QTest::newRow("CR CR | LF") << A{"a\r\r", "\n"} << QStringList{"a", "", ""};
    QTest::newRow("CR | CR LF") << A{"a\r", "\r\n"} << QStringList{"a", "", ""};
    QTest::newRow("CR | x LF") << A{"a\r", "x\n"} << QStringList{"a", "x", ""};
    QTest::newRow("LF | CR") << A{"a\n", "\r"} << QStringList{"a", "", ""};
    QTest::newRow("LF CR in one") << A{"a\n\rb"} << QStringList{"a", "", "b"};
    // The first LF completes the CR. The pair is then closed, and the second LF is a break of its
    // own.
    QTest::newRow("CR | LF | LF") << A{"a\r", "\n", "\n"} << QStringList{"a", "", ""};
    QTest::newRow("lone CR at the end") << A{"a\r"} << QStringList{"a", ""};
}

void CaptureTextTest::breaksAcrossArrivals()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QStringList, lines);

    Area area;
    area.Receive(arrivals);
    // Lines and bytes are checked together, because a pair wrongly shown as two breaks would still
    // save the right bytes.
    QCOMPARE(DisplayedLines(area.memo), lines);
    QCOMPARE(area.text.Bytes(), arrivals.join());
}

void CaptureTextTest::randomRoundTrip_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint32>("seed");

    const char *kinds[] = {"any byte", "mostly CR and LF", "long runs"};
    for (int kind = 0; kind < 3; ++kind) {
        for (quint32 seed = 1; seed <= 6; ++seed)
            QTest::addRow("%s, seed %u", kinds[kind], seed) << kind << seed;
    }
}

void CaptureTextTest::randomRoundTrip()
{
    QFETCH(int, kind);
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    // The upper bound of bounded() is exclusive, so a text has from 1 to 39999 bytes. The array
    // starts uninitialized, which is fine because the loop below writes each element.
    const int size = random.bounded(1, 40000);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) {
        const quint32 r = random.bounded(256);
        // The index runs from 0 to 6, so the NUL written in the literal is among the choices and
        // the terminator after it is not. Four of the seven choices are CR or LF, which makes
        // pairs, doubled breaks and pairs cut by an arrival frequent.
        if (kind == 1)
            c = "\r\n\r\nab\0"[r % 7];
        else if (kind == 2)
            c = r == 13 && random.bounded(20) == 0 ? '\n' : char(r == 13 || r == 10 ? 'z' : r);
        else
            c = char(r);
    }

    Area area;
    QList<QByteArray> arrivals;
    for (qsizetype at = 0; at < bytes.size();) {
        // bounded() may return 0, which gives an empty arrival and leaves the position where it
        // is; a later draw moves on. For long runs an arrival can reach 8999 bytes and so span
        // several displayed lines at once.
        const qsizetype n = qMin<qsizetype>(random.bounded(kind == 2 ? 9000 : 300), bytes.size() - at);
        arrivals << bytes.mid(at, n);
        at += n;
    }
    area.Receive(arrivals);

    QCOMPARE(area.text.Bytes(), bytes);
    QCOMPARE(Written(area.text), bytes);
    QVERIFY(LongestLine(area.memo) <= MaxDisplayedRun);
}

void CaptureTextTest::longRunWithoutBreak_data()
{
    QTest::addColumn<int>("arrivalSize");

    // The sizes lie around the places where splitting can go wrong: one arrival over many lines,
    // arrivals that fill a line exactly, arrivals one byte too long for it, and small ones that
    // meet the limit at shifting offsets.
    QTest::newRow("one arrival") << 100000;
    QTest::newRow("a displayed line each") << MaxDisplayedRun;
    QTest::newRow("1000 bytes each") << 1000;
    QTest::newRow("a displayed line and one each") << MaxDisplayedRun + 1;
    QTest::newRow("97 bytes each") << 97;
}

void CaptureTextTest::longRunWithoutBreak()
{
    QFETCH(int, arrivalSize);

    // The pattern repeats every 251 bytes, which does not divide 2048. Displayed lines therefore
    // start at different places in the pattern, and a lost, doubled or swapped line changes the
    // bytes. The values 10 and 13 are replaced by 0 to keep the run free of breaks.
    QByteArray run(100000, Qt::Uninitialized);
    for (int i = 0; i < run.size(); ++i)
        run[i] = char(i % 251 == 13 || i % 251 == 10 ? 0 : i % 251);

    Area area;
    for (qsizetype at = 0; at < run.size(); at += arrivalSize)
        area.text.AppendReceived(run.mid(at, arrivalSize));
    area.text.AppendReceived("\r\nend");

    QCOMPARE(area.text.Bytes(), run + "\r\nend");
    // The 100000 bytes fill 48 lines of 2048 and leave 1696 for a 49th; with "end" after the real
    // break that makes 50. The count below catches lines that were split too early.
    QCOMPARE(LongestLine(area.memo), MaxDisplayedRun);
    // The run fills whole displayed lines but the last, then the real break.
    QCOMPARE(DisplayedLines(area.memo).size(), (run.size() + MaxDisplayedRun - 1) / MaxDisplayedRun + 1);
    QCOMPARE(DisplayedLines(area.memo).last(), QStringLiteral("end"));
}

void CaptureTextTest::uniformBreaks_data()
{
    // The chunks go in through AppendUniform(), as an earlier capture that is loaded, and what is
    // received goes in through AppendReceived(). The first turns each break into CR LF, the second
    // keeps the bytes.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("received");
    QTest::addColumn<QByteArray>("bytes");

    using A = QList<QByteArray>;
    QTest::newRow("LF, CR, CR LF") << A{"a\nb\rc\r\n"} << A{} << QByteArray("a\r\nb\r\nc\r\n");
    QTest::newRow("CR | LF") << A{"a\r", "\nb"} << A{} << QByteArray("a\r\nb");
    QTest::newRow("CR | empty | LF") << A{"a\r", "", "\nb"} << A{} << QByteArray("a\r\nb");
    QTest::newRow("CR | CR LF") << A{"\r", "\r\n"} << A{} << QByteArray("\r\n\r\n");
    QTest::newRow("LF | CR") << A{"a\n", "\r"} << A{} << QByteArray("a\r\n\r\n");
    // Reads as CR, CR LF, LF, CR: four breaks, so four CR LF pairs come out of five bytes.
    QTest::newRow("CR CR LF, LF CR") << A{"\r\r\n\n\r"} << A{} << QByteArray("\r\n\r\n\r\n\r\n");
    // In the ascending string the bytes 0A, 0B, 0C and 0D are neighbours, so one replacement of
    // these four covers both breaks and leaves the two control bytes between them as they are.
    QTest::newRow("other bytes untouched") << A{AllBytes()} << A{}
                                           << AllBytes().replace("\n\x0B\x0C\r", "\r\n\x0B\x0C\r\n");
    // Data received after loading is kept as it comes: its LF is its own.
    QTest::newRow("loaded CR, received LF") << A{"a\r"} << A{"\nb"} << QByteArray("a\r\n\nb");
    // The two kinds of input meet here: the loaded LF becomes CR LF, while the received CR and LF
    // join into one pair and the last LF stays alone.
    QTest::newRow("loaded, received lone CR | LF")
        << A{"a\n"} << A{"b\r", "\nc\n"} << QByteArray("a\r\nb\r\nc\n");
}

void CaptureTextTest::uniformBreaks()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, received);
    QFETCH(QByteArray, bytes);

    Area area;
    for (const QByteArray &chunk : chunks)
        area.text.AppendUniform(chunk);
    area.Receive(received);
    QCOMPARE(area.text.Bytes(), bytes);
}

void CaptureTextTest::userEdits_data()
{
    AddEditColumns();

    using A = QList<QByteArray>;
    QTest::newRow("typed at the end") << A{"ab\n"} << -1 << 0 << QStringLiteral("X\u00E9\u20AC")
                                      << A{} << QByteArray("ab\nX\xE9\x80");
    // None of the three characters has a byte. The emoji's two units give one question mark
    // together. U+2409 pictures a tab, but a received tab is shown as a tab, so that sign maps
    // back to nothing. The literal is cut into pieces because two question marks before an
    // exclamation mark would form a trigraph.
    QTest::newRow("no byte for it") << A{"ab"} << -1 << 0 << QStringLiteral("\u2603\U0001F600\u2409!")
                                    << A{} << QByteArray("ab?" "?" "?!");
    QTest::newRow("Enter in a CR LF line") << A{"abc\r\ndef"} << 0 << 1 << QStringLiteral("\n")
                                           << A{} << QByteArray("a\r\nbc\r\ndef");
    QTest::newRow("Enter in a lone LF line") << A{"ab\ncd"} << 1 << 1 << QStringLiteral("\n")
                                             << A{} << QByteArray("ab\nc\r\nd");
    // The break typed by the person goes in as CR LF behind the lone CR. The result, CR CR LF,
    // must keep both, with the old CR still a break by itself.
    QTest::newRow("Enter at the start of a lone CR line")
        << A{"ab\rcd"} << 1 << 0 << QStringLiteral("\n") << A{} << QByteArray("ab\r\r\ncd");
    QTest::newRow("Enter at the end of a lone LF line")
        << A{"ab\ncd\nef"} << 1 << 2 << QStringLiteral("\n") << A{} << QByteArray("ab\ncd\r\n\nef");
    QTest::newRow("Enter and text in the first line")
        << A{"ab\ncd"} << 0 << 0 << QStringLiteral("Z\n") << A{} << QByteArray("Z\r\nab\ncd");
    // Qt would normally put in a line separator for Shift+Enter; here it has to be saved as the
    // same CR LF as Enter.
    QTest::newRow("Shift+Enter") << A{"ab\rcd"} << 0 << 1 << QStringLiteral("\u2028")
                                 << A{} << QByteArray("a\r\nb\rcd");
    QTest::newRow("Backspace joins lines") << A{"ab\ncd\ref"} << 1 << 0 << QStringLiteral("\b")
                                           << A{} << QByteArray("abcd\ref");
    QTest::newRow("typed in a long run")
        << A{QByteArray(5000, 'x')} << 1 << 0 << QStringLiteral("Y") << A{}
        << QByteArray(MaxDisplayedRun, 'x') + "Y" + QByteArray(5000 - MaxDisplayedRun, 'x');
    QTest::newRow("Enter in a long run")
        << A{QByteArray(5000, 'x')} << 1 << 0 << QStringLiteral("\n") << A{}
        << QByteArray(MaxDisplayedRun, 'x') + "\r\n" + QByteArray(5000 - MaxDisplayedRun, 'x');
    // An edit between a CR and the LF of the next arrival parts them. Were the LF still joined to
    // what stands before it, it would vanish into the typed CR LF.
    QTest::newRow("Enter between CR and LF arrivals")
        << A{"a\r"} << -1 << 0 << QStringLiteral("\n") << A{"\nb"} << QByteArray("a\r\r\n\nb");
    QTest::newRow("text between CR and LF arrivals")
        << A{"a\r"} << -1 << 0 << QStringLiteral("Z") << A{"\nb"} << QByteArray("a\rZ\nb");
    // The caret stands in the first line, yet later arrivals go to the end of the text and not to
    // where the person was typing.
    QTest::newRow("typed, then more arrives")
        << A{"a\r\n"} << 0 << 1 << QStringLiteral("Q") << A{"b\n", "c"} << QByteArray("aQ\r\nb\nc");
}

namespace {

// A row with the columns of AddEditColumns(): the arrivals, the keys at the
// caret, and what arrives later.
void ReplayEditRow(Area &area)
{
    // QFETCH reads the columns of the row now running, so this works from any test whose data has
    // them.
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, keys);
    QFETCH(QList<QByteArray>, later);

    // A failing check returns from this helper only, not from the test that called it. Callers
    // therefore ask QTest::currentTestFailed() before they go on.
    QVERIFY(area.Show());
    area.Receive(arrivals);
    // Computed after the arrivals because it depends on how they were divided into displayed
    // lines.
    const int position = PositionOf(area.memo, line, column);
    QVERIFY(position <= area.text.EndMark());
    PlaceCaret(area.memo, position);
    PressKeys(&area.memo, keys);
    area.Receive(later);
}

} // namespace

void CaptureTextTest::userEdits()
{
    QFETCH(QByteArray, bytes);

    Area area;
    ReplayEditRow(area);
    // Without this, a failure inside the helper would be followed by a misleading comparison of a
    // half-prepared text.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(area.text.Bytes(), bytes);
    QCOMPARE(Written(area.text), bytes);
}

void CaptureTextTest::untouchedBreaksKeepTheirKind_data()
{
    AddEditColumns();

    using A = QList<QByteArray>;
    const QByteArray run(3000, 'a');
    QByteArray eightLines;
    for (int i = 0; i < 8; ++i)
        eightLines += "line\r\n";
    QTest::newRow("Backspace after a lone LF, a lone CR before it")
        << A{"p\rq\nr"} << 2 << 0 << QStringLiteral("\b") << A{} << QByteArray("p\rqr");
    QTest::newRow("Delete of a lone CR, a lone LF after it")
        << A{"p\rq\nr"} << 0 << 1 << QStringLiteral("\x7f") << A{} << QByteArray("pq\nr");
    QTest::newRow("Backspace at a display-only break after CR LF lines")
        << A{eightLines + run} << 9 << 0 << QStringLiteral("\b") << A{} << eightLines + run;
    QTest::newRow("Backspace at a lone LF after a long run")
        << A{run + "\nnext"} << 2 << 0 << QStringLiteral("\b") << A{} << run + "next";
    // Backspace takes the CR away and Enter puts CR LF in its place. The LF arriving next must not
    // be taken for the second half of the removed CR.
    QTest::newRow("Backspace and Enter between CR and LF arrivals")
        << A{"a\r"} << -1 << 0 << QStringLiteral("\b\n") << A{"\nb"} << QByteArray("a\r\n\nb");
    // Qt reports the formats it resets along with some of these as text
    // removed and added again.
    const QString select = QString(SelectRight);
    QTest::newRow("Enter over a selection from the start")
        << A{"a\rb\nc\rd"} << 0 << 0 << select.repeated(3) + "\n" << A{} << QByteArray("\r\n\nc\rd");
    QTest::newRow("Enter over a selected lone CR")
        << A{"a\rb\nc"} << 0 << 1 << select + "\n" << A{} << QByteArray("a\r\nb\nc");
    QTest::newRow("a character typed over one selected")
        << A{"a\rb\nc"} << 1 << 0 << select + "X" << A{} << QByteArray("a\rX\nc");
    // Pasting plain text would bring the lone CR back as CR LF. The expected result holds only if
    // the cut keeps the bytes beside the text and the paste prefers them.
    QTest::newRow("cut and pasted back: the bytes come back as they were")
        << A{"a\rb\nc\rd"} << 0 << 0 << select.repeated(2) + Cut + Paste << A{}
        << QByteArray("a\rb\nc\rd");
    // The first four positions (a, CR, b, LF) are cut. Of the remaining "c\rd\ne" two more
    // positions are selected, and the paste replaces them, which leaves "a\rb\n" in front of
    // "d\ne".
    QTest::newRow("pasted over a selection from the start")
        << A{"a\rb\nc\rd\ne"} << 0 << 0 << select.repeated(4) + Cut + select.repeated(2) + Paste
        << A{} << QByteArray("a\rb\nd\ne");
    QTest::newRow("Ctrl+Backspace: the word before")
        << A{"ab\rcd ef\ngh"} << 1 << 5 << QString(WordBack) << A{} << QByteArray("ab\rcd \ngh");
    QTest::newRow("Ctrl+Delete: the word after")
        << A{"ab\rcd ef\ngh"} << 1 << 0 << QString(WordForward) << A{} << QByteArray("ab\ref\ngh");
    QTest::newRow("Enter inside lines of every kind")
        << A{"a\rb\nc\r\nd\re"} << 2 << 0 << QStringLiteral("X\n") << A{}
        << QByteArray("a\rb\nX\r\nc\r\nd\re");
}

void CaptureTextTest::untouchedBreaksKeepTheirKind()
{
    // The rows have the same columns, and QFETCH looks them up in the row now running, so the
    // other test's body serves unchanged.
    userEdits();
}

namespace {

// The bytes the edits of randomEditsMatchModel() should leave: one byte
// string per displayed character (a separator holds the bytes of its break,
// none for a break of the display only), and the person's edits as undo
// and redo take them.
class EditModel {
public:
    // Bytes as the characters `shown` hold them: each separator is the break
    // the bytes after it start, or one of the display only. False when they
    // do not match one to one.
    static bool Units(const QString &shown, const QByteArray &bytes, QList<QByteArray> &units)
    {
        // The index b walks through the bytes while the loop walks through the characters. Results
        // are appended to units and not put in place of what it holds, which lets Arrive() extend
        // the model directly.
        qsizetype b = 0;
        for (const QChar c : shown) {
            if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
                // The bytes decide what a separator stands for: two for CR LF, one for a lone CR
                // or LF, and none when the next byte is no break, as at the limit of a displayed
                // line. The pair has to be tested first, or a CR LF would be taken as a lone CR.
                const qsizetype n = bytes.mid(b, 2) == "\r\n" ? 2
                    : b < bytes.size() && (bytes[b] == '\r' || bytes[b] == '\n') ? 1 : 0;
                units << bytes.mid(b, n);
                b += n;
            } else {
                units << bytes.mid(b++, 1);
            }
        }
        // Bytes left over mean too few characters. Too many characters push b past the end,
        // because b grows even where mid() has nothing to give. Both cases end in false.
        return b == bytes.size();
    }

    // An arrival, `shown` as the characters it added. A CR ending one
    // arrival and an LF starting the next are one break, unless there was an
    // edit in between.
    bool Arrive(const QString &shown, QByteArray bytes)
    {
        // Noted before the leading LF may be removed. An arrival is expected to have at least one
        // byte; an empty one would reset the pending CR. The random arrivals meet this, as their
        // pieces hold at least one byte and are cut to one or more.
        const bool endsWithCr = bytes.endsWith('\r');
        if (m_crPending && bytes.startsWith('\n')) {
            // The LF goes into the unit that already holds the CR, so the number of units does not
            // change. This matches `shown`, which has no new character for it.
            m_units.last() += '\n';
            bytes.remove(0, 1);
        }
        m_crPending = endsWithCr;
        return Units(shown, bytes, m_units);
    }

    // The person's edit: `bytes`, shown as `shown`, in place of [from, to).
    // Typed text right after typed text is undone with it.
    bool Edit(int from, int to, const QByteArray &bytes, const QString &shown, bool typing = false,
              bool joinsPrevious = false)
    {
        // An edit that changes nothing, such as Backspace at the very start, must neither add an
        // undo step nor clear the redo list, nor part a pending CR from its LF.
        if (from == to && bytes.isEmpty())
            return true;
        // Read before Replace(), which discards these bytes; undo needs them later.
        const QByteArray held = BytesOf(from, to);
        if (!Replace(from, to, bytes, shown))
            return false;
        m_redo.clear();
        // Typing extends the last step only if it replaced nothing and starts exactly where that
        // step ends. Three characters typed at 5 and two more at 8 become one step of five
        // characters at 5. Enter is passed in without the typing flag and so stays a step by
        // itself.
        if (typing && held.isEmpty() && !m_undo.isEmpty() && m_undo.last().typing
            && m_undo.last().position + m_undo.last().characters == from)
            m_undo.last().characters += int(shown.size());
        else
            m_undo << Step{from, int(shown.size()), held, joinsPrevious, typing};
        return true;
    }

    // One Undo (or Redo), given the document after it and its caret, which
    // follows the bytes the last edit taken put back.
    bool Undo(const QString &document, int caret) { return Swap(m_undo, m_redo, true, document, caret); }
    bool Redo(const QString &document, int caret) { return Swap(m_redo, m_undo, false, document, caret); }

    QByteArray Bytes() const { return m_units.join(); }
    QByteArray BytesOf(int from, int to) const { return m_units.mid(from, to - from).join(); }

private:
    // One entry of the undo or redo list: the range that now stands in the document and the bytes
    // that go back in its place. Taking it from one list puts its opposite on the other.
    struct Step {
        // Counted in displayed characters, like all positions of the model, not in bytes.
        int position;
        // How many characters the edit left at that position. It is 0 for a deletion, and undo
        // then inserts without removing anything.
        int characters;
        QByteArray held;
        // Set on the second half of a move, the insertion, so that one Undo takes it back together
        // with the removal before it.
        bool joinsPrevious;
        bool typing;
    };

    bool Replace(int from, int to, const QByteArray &bytes, const QString &shown)
    {
        // The new units are built first and the model changes only if they match, so a refused
        // edit leaves m_units as it was.
        QList<QByteArray> units;
        if (!Units(shown, bytes, units))
            return false;
        m_units = m_units.mid(0, from) + units + m_units.mid(to);
        // A person's edit ends the pairing across arrivals: an LF that comes next is a break of
        // its own.
        m_crPending = false;
        return true;
    }

    bool Swap(QList<Step> &from, QList<Step> &to, bool undo, const QString &document, int caret)
    {
        // Usually one turn. A move takes two: undo meets the insertion first and goes on because
        // that step joins the previous one; redo meets the removal first and goes on because the
        // next step in its list is the joined insertion.
        while (!from.isEmpty()) {
            const Step step = from.takeLast();
            const QByteArray current = BytesOf(step.position, step.position + step.characters);
            // The model cannot know how many characters the returned bytes take, since
            // display-only breaks may be among them. The memo's caret stands right behind them, so
            // the distance from the step's position is that number. In a move only the last step
            // taken puts bytes back, so the final caret fits.
            const int count = step.held.isEmpty() ? 0 : caret - step.position;
            if (count < 0 || !Replace(step.position, step.position + step.characters, step.held,
                                      document.mid(step.position, count)))
                return false;
            // The opposite step is never marked as typing, so characters typed after an undo or
            // redo start a new step instead of extending this one.
            to << Step{step.position, count, current, step.joinsPrevious, false};
            const bool more = undo ? step.joinsPrevious : !from.isEmpty() && from.last().joinsPrevious;
            if (!more)
                break;
        }
        return true;
    }

    // One entry for each position of the document. A display-only break has an empty entry, which
    // keeps index and position equal although it adds nothing to Bytes().
    QList<QByteArray> m_units;
    QList<Step> m_undo;
    QList<Step> m_redo;
    // True while the text ends in a CR that came last in an arrival and no edit has followed. The
    // last unit is then that CR, which Arrive() relies on when it adds an LF to it.
    bool m_crPending = false;
};

// Appends an arrival to both; false when it is not shown one to one.
bool Arrive(Area &area, EditModel &model, const QByteArray &bytes)
{
    // The old end is taken before the append; the characters from there on are what the arrival
    // added. An LF that completes a CR adds none, just as the model expects.
    const int end = area.text.EndMark();
    area.text.AppendReceived(bytes);
    return model.Arrive(area.text.ShownOf(end, area.text.EndMark()), bytes);
}

// Device bytes with every kind of break, all 256 values and long runs.
QByteArray RandomDeviceBytes(QRandomGenerator &random)
{
    QByteArray bytes;
    const int pieces = random.bounded(1, 7);
    for (int i = 0; i < pieces; ++i) {
        switch (random.bounded(4)) {
        case 0:  // any byte
            for (int n = random.bounded(1, 400); n > 0; --n)
                bytes += char(random.bounded(256));
            break;
        case 1:  // breaks and little else
            for (int n = random.bounded(1, 20); n > 0; --n)
                bytes += "\r\n\r\nab"[random.bounded(6)];
            break;
        case 2:  // a long run without a break
            // From 2000 to 4199 bytes, so a run may stay below one displayed line or need one or
            // two breaks of the display.
            bytes += QByteArray(random.bounded(2000, 4200), char('A' + random.bounded(26)));
            break;
        default:  // CR LF lines
            for (int n = random.bounded(1, 12); n > 0; --n)
                bytes += QByteArray(random.bounded(0, 40), 'x') + "\r\n";
            break;
        }
    }
    return bytes;
}

QString RandomText(QRandomGenerator &random, const QString &alphabet, int most)
{
    QString text;
    // From 1 to `most` characters. A character that occurs more than once in the alphabet is drawn
    // more often; callers use this to get more line breaks.
    for (int n = random.bounded(1, most + 1); n > 0; --n)
        text += alphabet.at(random.bounded(int(alphabet.size())));
    return text;
}

// What text from another program is saved as: a line break as CR LF, a
// character as its byte.
QByteArray ForeignBytes(const QString &text, const QHash<QChar, char> &byteOf)
{
    QByteArray bytes;
    // A character missing from the table is saved as a question mark, which is the fallback the
    // memo is held to as well.
    for (const QChar c : text)
        bytes += c == QLatin1Char('\n') ? QByteArray("\r\n") : QByteArray(1, byteOf.value(c, '?'));
    return bytes;
}

// The characters the text holds in [from, the caret).
QString ShownUpToCaret(const CaptureMemo &memo, int from)
{
    return memo.Text()->ShownOf(from, memo.CaretPosition());
}

// Makes `position` visible and says whether its point is in the viewport.
bool Visible(CaptureMemo &memo, int position, bool scroll)
{
    // Scrolling goes through PlaceCaret(), which ends a selection. Callers that still need the
    // selection, or that have just scrolled another point into view, pass false and skip the step
    // if the point is outside. The margin of 2 pixels keeps the mouse off the very edge.
    if (scroll)
        PlaceCaret(memo, position);
    return memo.viewport()->rect().adjusted(2, 2, -2, -2).contains(PointOf(memo, position));
}

// A menu action of the memo's context menu, run as a click on it would.
bool TriggerMenuAction(CaptureMemo &memo, const QString &name)
{
    const std::unique_ptr<QMenu> menu(memo.CreateEditMenu(QPoint(1, 1)));
    for (QAction *action : menu->actions()) {
        // A disabled action counts as not found, so a false result also tells a test that the
        // entry is greyed out. The menu lives until the function returns and so outlasts the
        // triggered action.
        if (action->objectName() == name && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// Replays one seed; an empty result means the saved bytes matched.
QString ReplayEdits(quint32 seed, const QHash<QChar, char> &byteOf, const QString &typeable)
{
    // All choices come from this one generator in a fixed order, so a seed gives the same steps
    // again on the same platform. An added or removed draw changes what each seed tests.
    QRandomGenerator random(seed);
    Area area;
    area.memo.resize(400, 300);
    area.memo.show();
    TestMemo &memo = area.memo;
    QWidget *viewport = memo.viewport();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // What a paste of the clipboard brings: the bytes of a copy made here,
    // or of text from elsewhere.
    clipboard->clear();
    // Kept next to the real clipboard and changed whenever a step changes that: model bytes for a
    // copy or cut made here, ForeignBytes() for text set from outside.
    QByteArray clip;

    EditModel model;
    const QByteArray device = RandomDeviceBytes(random);
    for (qsizetype at = 0; at < device.size();) {
        const qsizetype n = random.bounded(1, 600);
        if (!Arrive(area, model, device.mid(at, n)))
            return QStringLiteral("the device bytes are not shown one to one");
        at += n;
    }
    if (area.text.Bytes() != device)
        return QStringLiteral("the device bytes are not saved as they came");

    QString log;
    QString fault;
    // Lets data arrive with a chance of one in `chance`, at most 299 bytes. Only the first fault
    // is kept, because later ones would merely follow from it.
    const auto arriveMaybe = [&](int chance) {
        if (random.bounded(chance) != 0)
            return;
        const QByteArray more = RandomDeviceBytes(random).left(random.bounded(1, 300));
        log += QStringLiteral(" +%1 bytes").arg(more.size());
        if (!Arrive(area, model, more) && fault.isEmpty())
            fault = QStringLiteral("an arrival after steps%1 is not shown one to one").arg(log);
    };
    // Called after the memo has carried out the edit: the characters put in are read from the
    // memo, from the edit's start to the caret behind them. It therefore has to run before the
    // next arrival, which moves the caret to the end.
    const auto edit = [&](int from, int to, const QByteArray &bytes, bool typing = false, bool joins = false) {
        if (!model.Edit(from, to, bytes, bytes.isEmpty() ? QString() : ShownUpToCaret(memo, from), typing, joins)
            && fault.isEmpty())
            fault = QStringLiteral("an edit after steps%1 is not shown one to one").arg(log);
    };

    for (int step = random.bounded(1, 25); step > 0 && fault.isEmpty(); --step) {
        const int length = area.text.EndMark();
        const int position = random.bounded(length + 1);
        PlaceCaret(memo, position);
        switch (random.bounded(5)) {  // a selection first
        case 0: {
            static constexpr Qt::Key Keys[] = {Qt::Key_Right, Qt::Key_Left, Qt::Key_Down, Qt::Key_Up};
            const Qt::Key key = Keys[random.bounded(4)];
            for (int n = random.bounded(1, key == Qt::Key_Right || key == Qt::Key_Left ? 40 : 4); n > 0; --n)
                QTest::keyClick(&memo, key, Qt::ShiftModifier);
            break;
        }
        case 1: {  // dragged over with the mouse
            // The other end lies up to 150 positions away and is kept inside the text. Only the
            // first point may scroll; scrolling to the second could push the first out of view, so
            // the drag is skipped when both do not fit.
            const int other = qBound(0, position + random.bounded(-150, 150), length);
            if (Visible(memo, position, true) && Visible(memo, other, false)) {
                QTest::mousePress(viewport, Qt::LeftButton, {}, PointOf(memo, position));
                QTest::mouseMove(viewport, PointOf(memo, other));
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, PointOf(memo, other));
            }
            break;
        }
        default:
            break;
        }
        // The selection is read back from the memo instead of being worked out, since arrow keys
        // and mouse may have selected less than was aimed at. Without a selection both ends are
        // the caret.
        const int from = memo.SelectionStart();
        const int to = memo.SelectionEnd();
        const bool selected = from != to;
        const int op = random.bounded(14);
        log += QStringLiteral(" [%1..%2) op %3").arg(from).arg(to).arg(op);
        switch (op) {
        case 0:
        case 1: {
            const QString text = RandomText(random, typeable, 5);
            PressKeys(&memo, text);
            edit(from, to, ForeignBytes(text, byteOf), true);
            break;
        }
        case 2:
            PressKeys(&memo, random.bounded(4) == 0 ? QString(QChar::LineSeparator) : QStringLiteral("\n"));
            edit(from, to, "\r\n");
            break;
        case 3:
            PressKeys(&memo, QStringLiteral("\b"));
            // Without a selection Backspace takes one position, which may be a whole CR LF or a
            // display-only break without bytes. At the start the range is empty and the model
            // ignores the edit.
            edit(selected ? from : qMax(0, from - 1), to, {});
            break;
        case 4:
            PressKeys(&memo, QStringLiteral("\x7f"));
            edit(from, selected ? to : qMin(length, to + 1), {});
            break;
        case 5:  // cut
            switch (random.bounded(3)) {
            case 0: QTest::keyClick(&memo, Qt::Key_X, Qt::ControlModifier); break;
            case 1: QTest::keyClick(&memo, Qt::Key_Delete, Qt::ShiftModifier); break;
            default: TriggerMenuAction(memo, QStringLiteral("edit-cut")); break;
            }
            // The bytes are copied from the model before the edit removes them. Without a
            // selection the clipboard keeps its content, and so does clip.
            if (selected) {
                clip = model.BytesOf(from, to);
                edit(from, to, {});
            }
            break;
        case 6:  // copy
            QTest::keyClick(&memo, random.bounded(2) ? Qt::Key_C : Qt::Key_Insert, Qt::ControlModifier);
            if (selected)
                clip = model.BytesOf(from, to);
            break;
        case 7: {  // text copied in another program
            // The two extra line breaks in the alphabet make breaks likelier. The case then falls
            // through, so the new clipboard text is pasted in the same step.
            const QString text = RandomText(random, typeable + QStringLiteral("\n\n"), 30);
            clipboard->setText(text);
            clip = ForeignBytes(text, byteOf);
            Q_FALLTHROUGH();
        }
        case 8:  // paste
            switch (random.bounded(3)) {
            case 0: QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier); break;
            case 1: QTest::keyClick(&memo, Qt::Key_Insert, Qt::ShiftModifier); break;
            default: TriggerMenuAction(memo, QStringLiteral("edit-paste")); break;
            }
            // With nothing to paste, the selection must stay as well, so the model is not given an
            // edit that would delete it.
            if (!clip.isEmpty())
                edit(from, to, clip);
            break;
        case 9: {  // the selection dragged elsewhere, moved or (Ctrl) copied
            // The press has to land on the selection to start a drag. With the caret at its end,
            // the start of the last selected character is used; otherwise the first one, so that
            // the point is near the caret and likely in view.
            const int inside = memo.CaretPosition() == to ? to - 1 : from;
            if (!selected || !Visible(memo, inside, false))
                break;
            const int target = random.bounded(length + 1);
            const bool move = random.bounded(3) != 0;
            int dropped = -1;
            // Runs while the memo is inside its drag. Data may arrive first, which ends the
            // visible selection; the drag must still carry the bytes picked up. If the target
            // cannot be shown, the drag ends without a drop and `dropped` stays -1.
            memo.dropInto = [&](QDrag *drag) {
                arriveMaybe(3);  // data arriving during the drag
                if (!Visible(memo, target, true))
                    return Qt::IgnoreAction;
                const QPoint at = PointOf(memo, target);
                // Asked from the memo for the actual point instead of assuming the target, since
                // the point is what the drop event carries.
                dropped = memo.PositionAt(at);
                return DropAt(memo, at, drag->mimeData(), move ? Qt::MoveAction : Qt::CopyAction);
            };
            const QByteArray bytes = model.BytesOf(from, to);
            QTest::mousePress(viewport, Qt::LeftButton, {}, PointOf(memo, inside));
            // 30 pixels are well beyond the distance at which Qt usually takes a press and move
            // for a drag.
            QTest::mouseMove(viewport, PointOf(memo, inside) + QPoint(0, 30));
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, PointOf(memo, inside) + QPoint(0, 30));
            memo.dropInto = nullptr;
            log += QStringLiteral(" %1 to %2").arg(move ? "moved" : "copied").arg(dropped);
            if (dropped < 0 || (dropped >= from && dropped <= to))
                break;  // not dropped, or onto itself
            // A move is a removal followed by an insertion that is undone with it. Behind the
            // removed range the target shifts left by the range's length: with [4, 8) taken out, a
            // drop at 10 goes in at 6.
            if (move) {
                edit(from, to, {});
                if (dropped > to)
                    dropped -= to - from;
                edit(dropped, dropped, bytes, false, true);
            } else {
                edit(dropped, dropped, bytes);
            }
            break;
        }
        case 10: {  // text from another program dropped
            if (!Visible(memo, position, true))
                break;
            const QString text = RandomText(random, typeable + QStringLiteral("\n"), 20);
            QMimeData data;
            data.setText(text);
            const QPoint at = PointOf(memo, position);
            const int dropped = memo.PositionAt(at);
            // A refused drop must leave the text alone, so the model takes no edit. An accepted
            // one goes in at the drop point and replaces nothing.
            if (DropAt(memo, at, &data, Qt::CopyAction) != Qt::IgnoreAction)
                edit(dropped, dropped, ForeignBytes(text, byteOf));
            break;
        }
        case 11: {  // middle button: the other program's selection
            // Only some platforms, X11 among them, have a selection of their own beside the
            // clipboard; elsewhere this step does nothing.
            if (!clipboard->supportsSelection() || !Visible(memo, position, true))
                break;
            const QString text = RandomText(random, typeable + QStringLiteral("\n"), 20);
            clipboard->setText(text, QClipboard::Selection);
            const QPoint at = PointOf(memo, position);
            const int clicked = memo.PositionAt(at);
            QTest::mouseClick(viewport, Qt::MiddleButton, {}, at);
            edit(clicked, clicked, ForeignBytes(text, byteOf));
            break;
        }
        case 12:
            if (random.bounded(2))
                QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
            else
                TriggerMenuAction(memo, QStringLiteral("edit-undo"));
            // The model gets the whole document and the caret as they are after the memo's undo,
            // because Swap() reads from them how the returned bytes are shown. With nothing to
            // undo both sides stay unchanged.
            if (!model.Undo(Shown(memo), memo.CaretPosition()))
                fault = QStringLiteral("an undo after steps%1 is not shown one to one").arg(log);
            break;
        default:
            switch (random.bounded(3)) {
            case 0: QTest::keyClick(&memo, Qt::Key_Y, Qt::ControlModifier); break;
            case 1: QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); break;
            default: TriggerMenuAction(memo, QStringLiteral("edit-redo")); break;
            }
            if (!model.Redo(Shown(memo), memo.CaretPosition()))
                fault = QStringLiteral("a redo after steps%1 is not shown one to one").arg(log);
            break;
        }
        // Arrivals between the steps test that edits, undo and redo leave received data in order.
        // The comparison after them covers both, and the loop stops at the first difference, so
        // the log ends with the step that caused it.
        arriveMaybe(4);  // more arrives meanwhile
        if (fault.isEmpty() && area.text.Bytes() != model.Bytes())
            fault = QStringLiteral("after steps%1").arg(log);
    }
    return fault;
}

} // namespace

void CaptureTextTest::textDropped_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<int>("caret");  // where the caret was before the drop
    QTest::addColumn<int>("line");   // where the text is dropped
    QTest::addColumn<int>("column");
    QTest::addColumn<QByteArray>("bytes");

    using A = QList<QByteArray>;
    // The caret is elsewhere on purpose: the text must go in at the drop point, and its LF must
    // become CR LF while the lone breaks around it stay.
    QTest::newRow("dropped after the caret")
        << A{"a\rb\nc\rd"} << 0 << 2 << 1 << QByteArray("a\rb\ncX\r\nY\rd");
    QTest::newRow("dropped before the caret")
        << A{"a\rb\nc\rd"} << 7 << 1 << 0 << QByteArray("a\rX\r\nYb\nc\rd");
    // The drop point is the start of the second displayed line, behind 2048 bytes of the run,
    // where a break without bytes sits. The other 952 bytes follow the dropped text.
    QTest::newRow("dropped at a block start")
        << A{QByteArray(3000, 'a') + "\rb\nc"} << 0 << 1 << 0
        << QByteArray(2048, 'a') + "X\r\nY" + QByteArray(952, 'a') + "\rb\nc";
}

void CaptureTextTest::textDropped()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(int, caret);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QByteArray, bytes);

    Area area;
    area.memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.memo));
    area.Receive(arrivals);
    PlaceCaret(area.memo, caret);

    // The point comes from the caret's rectangle at the target and does not move the caret, which
    // stays where PlaceCaret() put it.
    const QPoint at = area.memo.CaretRect(PositionOf(area.memo, line, column)).center();
    QMimeData data;
    data.setText(QStringLiteral("X\nY"));
    QWidget *viewport = area.memo.viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());

    QCOMPARE(area.text.Bytes(), bytes);
}

void CaptureTextTest::randomEditsMatchModel()
{
    // What each displayed character is saved as, and what can be typed.
    QHash<QChar, char> byteOf;
    QString typeable;
    {
        // The table is learnt from the memo itself: append one byte, look at the character it adds
        // last. CR and LF are left out because they show as breaks, and displayedForm() checks the
        // characters against fixed values.
        Area area;
        for (int b = 0; b < 256; ++b) {
            if (b == '\r' || b == '\n')
                continue;
            area.text.AppendReceived(QByteArray(1, char(b)));
            const QChar shown = Shown(area.memo).back();
            byteOf.insert(shown, char(b));
            // A tab, for example, is in byteOf but cannot be typed here because it is not
            // printable.
            if (shown.isPrint())  // typing drops the rest
                typeable += shown;
        }
    }
    // When the variable is set, the one seed it names is replayed; otherwise seeds 1 to 200 run.
    // The failure message gives the seed to put there.
    const QByteArray only = qgetenv("CAPTURE_EDIT_SEED");
    const quint32 first = only.isEmpty() ? 1 : only.toUInt();
    const quint32 last = only.isEmpty() ? 200 : first;
    for (quint32 seed = first; seed <= last; ++seed) {
        const QString fault = ReplayEdits(seed, byteOf, typeable);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("seed %1 (replay with CAPTURE_EDIT_SEED=%1): %2")
                                                 .arg(seed).arg(fault)));
    }
}

void CaptureTextTest::caretFollowsArrivals()
{
    Area area;
    area.memo.resize(300, 200);
    area.memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.memo));

    area.text.AppendReceived(Lines(80 * 500));
    QScrollBar *bar = area.memo.verticalScrollBar();
    // Two conditions: the caret is at the end of the text, and its rectangle lies wholly inside
    // the viewport. The first alone would hold even if the view had not scrolled.
    const auto caretShown = [&] {
        return area.memo.CaretPosition() == area.text.EndMark()
            && area.memo.viewport()->rect().contains(area.memo.CaretRect());
    };
    // 500 lines do not fit into 200 pixels. Without a scroll range the rest of the test would pass
    // without showing anything.
    QVERIFY(bar->maximum() > 0);
    QVERIFY(caretShown());

    // The user looks elsewhere; the next arrival brings the view back.
    PlaceCaret(area.memo, 0);
    QCOMPARE(bar->value(), 0);
    QVERIFY(!caretShown());
    area.text.AppendReceived("more\r\n");
    QVERIFY(caretShown());
}

void CaptureTextTest::appendCostDoesNotGrowWithHeldText()
{
    constexpr qsizetype Arrival = 64 * 1024;
    const QByteArray probe = Lines(4 * 1024 * 1024);
    // Feeds the same 64 arrivals of 64 KiB to an Area and returns the processor time they took.
    const auto timeProbe = [&](Area &area) {
        const double start = CpuSeconds();
        for (qsizetype at = 0; at < probe.size(); at += Arrival)
            area.text.AppendReceived(probe.mid(at, Arrival));
        return CpuSeconds() - start;
    };

    Area empty;
    empty.memo.show();
    const double onEmpty = timeProbe(empty);

    Area full;
    full.memo.show();
    const QByteArray held = Lines(24 * 1024 * 1024);
    for (qsizetype at = 0; at < held.size(); at += Arrival)
        full.text.AppendReceived(held.mid(at, Arrival));
    const double onFull = timeProbe(full);

    qInfo("4 MB of arrivals: %.3f CPU s on an empty text, %.3f CPU s after 24 MB", onEmpty, onFull);
    // The empty text holds 2 MB on average during its probe, the full one 26 MB. A cost that grew
    // with the text held would thus be about 13 times as high, far above the factor of 3. The 0.05
    // s keep a very small first time from making the bound too tight.
    QVERIFY2(onFull < 3 * onEmpty + 0.05, "appending costs more the more text is held");
}

namespace {

void Select(CaptureMemo &memo, int from, int to)
{
    memo.SetSelection(from, to);
    memo.EnsureCaretVisible();
}

void SelectAll(CaptureMemo &memo)
{
    Select(memo, 0, memo.Text()->EndMark());
}

} // namespace

void CaptureTextTest::pasteOfDataWithoutText_data()
{
    QTest::addColumn<QString>("how");
    for (const char *how : {"Ctrl+V", "Shift+Insert", "menu", "drop"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void CaptureTextTest::pasteOfDataWithoutText()
{
    // A clipboard nobody owns, or one that holds no text (a picture, files):
    // nothing is pasted, and the program goes on.
    QFETCH(QString, how);

    Area area;
    area.memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.memo));
    area.Receive({"a\rb\nc"});
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Builds fresh objects on each call, because ownership differs by way: the clipboard takes
    // over what it is given, while a dropped object is deleted by the test. The length of the
    // binary data is given explicitly, since it starts with a NUL.
    const auto noText = [] {
        QList<QMimeData *> all;
        all << new QMimeData;
        auto *image = new QMimeData;
        image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
        all << image;
        auto *binary = new QMimeData;
        binary->setData(QStringLiteral("application/octet-stream"), QByteArray("\0\1\2", 3));
        all << binary;
        return all;
    };
    for (QMimeData *data : noText()) {
        // With a selection in place, a paste that wrongly went ahead with empty text would delete
        // it, and the comparison at the end would show the loss.
        Select(area.memo, 1, 3);
        if (how == QLatin1String("drop")) {
            QCOMPARE(DropAt(area.memo, PointOf(area.memo, 2), data, Qt::CopyAction), Qt::IgnoreAction);
            delete data;
            continue;
        }
        clipboard->setMimeData(data);  // the clipboard owns it
        if (how == QLatin1String("Ctrl+V"))
            QTest::keyClick(&area.memo, Qt::Key_V, Qt::ControlModifier);
        else if (how == QLatin1String("Shift+Insert"))
            QTest::keyClick(&area.memo, Qt::Key_Insert, Qt::ShiftModifier);
        else
            QVERIFY(!TriggerMenuAction(area.memo, QStringLiteral("edit-paste")));
    }
    clipboard->clear();
    QTest::keyClick(&area.memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(area.text.Bytes(), QByteArray("a\rb\nc"));
}

void CaptureTextTest::everyByteThroughTheClipboard_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("cut");

    const QByteArray all = AllBytes();
    QTest::newRow("all 256, copied") << all << false;
    QTest::newRow("all 256, cut") << all << true;
    QTest::newRow("all 256 with breaks between") << all + "\r" + all + "\n" + all + "\r\n" << false;
    QTest::newRow("A0 alone") << QByteArray("\xA0") << true;
    // Both runs are longer than a displayed line, so the copy contains breaks of the display,
    // which must appear neither in the pasted bytes nor in the plain text.
    QTest::newRow("a long run") << QByteArray(5000, '\xA0') + "\r" + QByteArray(3000, 'y') << true;
}

void CaptureTextTest::everyByteThroughTheClipboard()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, cut);

    Area area;
    area.memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.memo));
    area.Receive({"<", bytes, ">"});
    // Selects exactly the tested bytes between the two brackets, which stay behind when they are
    // cut.
    Select(area.memo, 1, area.text.EndMark() - 1);
    QTest::keyClick(&area.memo, cut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(area.text.Bytes(), cut ? QByteArray("<>") : "<" + bytes + ">");

    // Pasted back here: the bytes as they were.
    area.text.MoveCaretToEnd();
    QTest::keyClick(&area.memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(area.text.Bytes(), (cut ? "<>" : "<" + bytes + ">") + bytes);

    // The text beside them is what is shown, without the display's breaks;
    // pasted as text, it gives the same bytes but for line breaks, CR LF.
    const QString text = QGuiApplication::clipboard()->text();
    // Counting CR and LF and subtracting the pairs gives the number of real breaks: for "\r\n"
    // that is 1 + 1 - 1 = 1. Each must be one LF in the text.
    QCOMPARE(text.count(QLatin1Char('\n')), bytes.count('\r') + bytes.count('\n') - bytes.count("\r\n"));
    QCOMPARE(text.count(QChar::LineSeparator) + text.count(QChar::ParagraphSeparator), 0);
    Area other;
    other.memo.show();
    // Setting the text anew drops the bytes offered beside it, so this paste has to go by the
    // characters alone, as from another program.
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(&other.memo, Qt::Key_V, Qt::ControlModifier);
    QByteArray uniform = bytes;
    // The order matters: pairs are first reduced to LF and lone CRs then turned into LF, and only
    // after that does each LF become CR LF. Starting with lone CRs would make two breaks of a
    // pair.
    uniform.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
    QCOMPARE(other.text.Bytes(), uniform);
}

void CaptureTextTest::textWithoutAByteSavedAsQuestionMark()
{
    Area area;
    area.memo.show();
    // Two noncharacters, a snowman and an emoji of two UTF-16 units: each must come out as one
    // question mark, and the letters between them show that nothing else is lost.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\uFDD0b\uFFFEc\u2603d\U0001F600e"));
    QTest::keyClick(&area.memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(area.text.Bytes(), QByteArray("a?b?c?d?e"));
}

void CaptureTextTest::longPasteWithoutBreaks()
{
    // A paste of 1 MB without a break is shown over lines of the same
    // length as a received run, so it costs linear time; data is read while
    // it goes in, and stays in arrival order after it.
    Area area;
    QVERIFY(area.Show());
    area.Receive({"start\r\n"});
    QByteArray paste(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < paste.size(); ++i)
        paste[i] = char('a' + i % 26);
    QGuiApplication::clipboard()->setText(QString::fromLatin1(paste));

    QByteArray received;
    bool pasting = false;
    QTimer device;
    // Stands for the device. It delivers only while the flag is set, that is from inside the key
    // press, so data gets in only if the paste lets events be handled. Each arrival carries the
    // number of bytes before it, which makes a wrong order visible.
    QObject::connect(&device, &QTimer::timeout, [&] {
        if (!pasting)
            return;
        const QByteArray more = "[" + QByteArray::number(received.size()) + "]\n";
        received += more;
        area.text.AppendReceived(more);
    });
    // An interval of 0 makes the timer fire whenever events are processed.
    device.start(0);
    pasting = true;
    QTest::keyClick(&area.memo, Qt::Key_V, Qt::ControlModifier);
    pasting = false;

    QVERIFY2(!received.isEmpty(), "no data was read during the paste");
    QCOMPARE(area.text.Bytes(), "start\r\n" + paste + received);
    QVERIFY(LongestLine(area.memo) <= MaxDisplayedRun);
    // Undone in one step, the arrivals kept.
    QTest::keyClick(&area.memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(area.text.Bytes(), "start\r\n" + received);
}

void CaptureTextTest::undoAndRedo_data()
{
    AddEditColumns();
    QTest::addColumn<QString>("undo");  // keys pressed after `later`

    using A = QList<QByteArray>;
    // Codes for this test's own loop. PressKeys() does not know them and would type them as text,
    // so they belong in the last column and not in `keys`.
    const QString undo = QStringLiteral("\uE010");
    const QString redo = QStringLiteral("\uE011");
    const QString redoShift = QStringLiteral("\uE012");
    QTest::newRow("typing undone at once") << A{"ab\r"} << -1 << 0 << QStringLiteral("xyz") << A{}
                                           << QByteArray("ab\r") << undo;
    QTest::newRow("and redone") << A{"ab\r"} << -1 << 0 << QStringLiteral("xyz") << A{}
                                << QByteArray("ab\rxyz") << undo + redo;
    // The Enter in the middle splits the input into three steps, so it takes three undos and three
    // redos.
    QTest::newRow("redone with Ctrl+Shift+Z") << A{"ab\r"} << -1 << 0 << QStringLiteral("x\ny") << A{}
                                              << QByteArray("ab\rx\r\ny") << undo + undo + undo + redoShift + redoShift + redoShift;
    // The CR and LF of the later arrivals still join each other, and taking back Q and Enter must
    // not touch them.
    QTest::newRow("undo leaves later arrivals")
        << A{"ab\n"} << 0 << 1 << QStringLiteral("Q\n") << A{"c\r", "\nd"} << QByteArray("ab\nc\r\nd")
        << undo + undo;
    QTest::newRow("a deleted lone CR and LF come back")
        << A{"a\rb\nc"} << 0 << 0 << QString(SelectRight).repeated(4) + "\b" << A{"e"}
        << QByteArray("a\rb\nce") << undo;
    // The selected steps reach past the display-only break behind byte 2048, so undo has to
    // restore bytes from two displayed lines without saving a break between them.
    QTest::newRow("a cut long run comes back")
        << A{QByteArray(3000, 'r') + "\nz"} << 0 << 0 << QString(SelectRight).repeated(3000) + Cut
        << A{} << QByteArray(3000, 'r') + "\nz" << undo;
    QTest::newRow("nothing to undo") << A{"ab"} << -1 << 0 << QString() << A{} << QByteArray("ab") << undo + redo;
    QTest::newRow("undo past the first edit") << A{"ab"} << 0 << 1 << QStringLiteral("\x7f") << A{}
                                              << QByteArray("ab") << undo + undo + undo;
    // Delete takes the b, undo returns it with the caret behind it, and Z is typed there. That new
    // edit empties the redo list, so the final redo must not delete the b again.
    QTest::newRow("a new edit ends redo") << A{"ab"} << 0 << 1 << QStringLiteral("\x7f") << A{}
                                          << QByteArray("abZ") << undo + QStringLiteral("Z") + redo;
}

void CaptureTextTest::undoAndRedo()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, undo);

    Area area;
    ReplayEditRow(area);
    if (QTest::currentTestFailed())
        return;
    // These keys follow the `later` arrivals, so undo works on a text that has grown since the
    // edit.
    for (const QChar key : undo) {
        if (key == u'\uE010')
            QTest::keyClick(&area.memo, Qt::Key_Z, Qt::ControlModifier);
        else if (key == u'\uE011')
            QTest::keyClick(&area.memo, Qt::Key_Y, Qt::ControlModifier);
        else if (key == u'\uE012')
            QTest::keyClick(&area.memo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        else
            PressKeys(&area.memo, key);
    }
    QCOMPARE(area.text.Bytes(), bytes);
}

void CaptureTextTest::inputMethodCommits()
{
    // Composed text (dead keys, input methods) is typed like keys, over the
    // selection, and undone with typing next to it.
    Area area;
    QVERIFY(area.Show());
    area.Receive({"a\rbc\nd"});
    Select(area.memo, 2, 3);  // "b"
    // Composition text is shown but not yet entered. It already replaces the selection, so the
    // saved bytes lose the b and gain nothing.
    QInputMethodEvent composing(QStringLiteral("e"), {});
    QCoreApplication::sendEvent(&area.memo, &composing);
    QCOMPARE(area.text.Bytes(), QByteArray("a\rc\nd"));  // the selection goes, "e" is not in yet
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00E9\u20AC"));
    QCoreApplication::sendEvent(&area.memo, &commit);
    // The expected literal is split because the c after \x80 is a hexadecimal digit and would be
    // read as part of the escape.
    QCOMPARE(area.text.Bytes(), QByteArray("a\r\xE9\x80" "c\nd"));
    // The committed characters go with the first undo and the removed selection comes back with
    // the second, so they are two separate steps.
    QTest::keyClick(&area.memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(area.text.Bytes(), QByteArray("a\rc\nd"));
    QTest::keyClick(&area.memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(area.text.Bytes(), QByteArray("a\rbc\nd"));
}

void CaptureTextTest::undoOfASelectionAnArrivalCleared()
{
    // The person selects, data arrives and moves the caret to the end, the
    // Backspace meant for the selection takes the last byte received: Undo
    // brings it back.
    Area area;
    area.memo.show();
    area.Receive({"first\r\nsecond"});
    Select(area.memo, 0, 5);
    area.Receive({"\r\nthird"});
    QTest::keyClick(&area.memo, Qt::Key_Backspace);
    QCOMPARE(area.text.Bytes(), QByteArray("first\r\nsecond\r\nthir"));
    QVERIFY(TriggerMenuAction(area.memo, QStringLiteral("edit-undo")));
    QCOMPARE(area.text.Bytes(), QByteArray("first\r\nsecond\r\nthird"));
    // The arrivals are not the person's edits and must not be offered for undo.
    QVERIFY(!TriggerMenuAction(area.memo, QStringLiteral("edit-undo")));  // greyed: nothing left
    QVERIFY(TriggerMenuAction(area.memo, QStringLiteral("edit-redo")));
    QCOMPARE(area.text.Bytes(), QByteArray("first\r\nsecond\r\nthir"));
}

void CaptureTextTest::undoHistoryStaysSmall()
{
    // Every edit keeps only the bytes it took out, and the history drops
    // its oldest edits beyond a limit, though never the newest.
    Area area;
    area.memo.show();
    const QByteArray block(1024 * 1024, 'm');
    for (int i = 0; i < 20; ++i)
        area.Receive({block + "\r\n"});
    // Received data adds nothing to the history, however much of it there is.
    QCOMPARE(CaptureTextProbe::HeldBytes(area.text), 0);
    QGuiApplication::clipboard()->setText(QString::fromLatin1(block));
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(&area.memo, Qt::Key_V, Qt::ControlModifier);  // pastes hold nothing
    QCOMPARE(CaptureTextProbe::HeldBytes(area.text), 0);
    for (int i = 0; i < 16; ++i) {
        // Counts positions, and the display-only breaks among them have no bytes. A position may
        // be a CR LF, so one deletion holds at most block.size() + 2 bytes, which is the slack the
        // check below allows beyond the limit.
        Select(area.memo, 0, int(block.size()) + 1);
        QTest::keyClick(&area.memo, Qt::Key_Delete);
        QVERIFY(CaptureTextProbe::HeldBytes(area.text) <= EditHistory::HeldLimit + block.size() + 2);
    }
    const QByteArray before = area.text.Bytes();
    // Makes sure that the next deletion alone is larger than the limit; otherwise its undo would
    // not show that the newest edit is kept regardless.
    QVERIFY(before.size() > EditHistory::HeldLimit);
    SelectAll(area.memo);
    QTest::keyClick(&area.memo, Qt::Key_Delete);
    QCOMPARE(area.text.Bytes(), QByteArray());
    QTest::keyClick(&area.memo, Qt::Key_Z, Qt::ControlModifier);  // the newest always comes back
    QCOMPARE(area.text.Bytes(), before);
}

void CaptureTextTest::moveWhileDataArrives()
{
    // The arrival moves the caret and ends the selection; the drag still
    // moves what was dragged, and undo puts it back in one step.
    Area area;
    QVERIFY(area.Show());
    area.Receive({"one\rtwo\nthree\r\nfour"});
    // Positions 0 to 3 are "one" and its CR, 4 to 6 are "two" and 7 is the LF, so the range [4, 8)
    // includes the break.
    Select(area.memo, 4, 8);  // "two" and its lone LF
    area.memo.dropInto = [&](QDrag *drag) {
        // Arrives after the drag has begun and before the drop. The selection is gone by then, so
        // the memo has to remember the range itself to take it out of its old place.
        area.Receive({"\nfive"});
        return DropAt(area.memo, PointOf(area.memo, 1), drag->mimeData(), Qt::MoveAction);
    };
    const QPoint inside = PointOf(area.memo, 5);
    QTest::mousePress(area.memo.viewport(), Qt::LeftButton, {}, inside);
    QTest::mouseMove(area.memo.viewport(), inside + QPoint(0, 40));
    QTest::mouseRelease(area.memo.viewport(), Qt::LeftButton, {}, inside + QPoint(0, 40));
    QCOMPARE(area.text.Bytes(), QByteArray("otwo\nne\rthree\r\nfour\nfive"));
    QTest::keyClick(&area.memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(area.text.Bytes(), QByteArray("one\rtwo\nthree\r\nfour\nfive"));
    QTest::keyClick(&area.memo, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(area.text.Bytes(), QByteArray("otwo\nne\rthree\r\nfour\nfive"));
}

void CaptureTextTest::tripleClickSelectsTheDisplayedLine_data()
{
    QTest::addColumn<int>("line");
    for (int line : {0, 3, 7, 9})
        QTest::addRow("line %d", line) << line;
}

void CaptureTextTest::tripleClickSelectsTheDisplayedLine()
{
    QFETCH(int, line);

    Area area;
    QVERIFY(area.Show());
    area.Receive({"line 0\rline 1\nline 2\r\nline 3\rline 4\nline 5\rline 6\nline 7\rline 8\nline 9"});
    const QPoint at = PointOf(area.memo, PositionOf(area.memo, line, 2));
    // Qt Test has no triple click; a double click followed at once by a click at the same point is
    // what the memo sees as one.
    QTest::mouseDClick(area.memo.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseClick(area.memo.viewport(), Qt::LeftButton, {}, at);
    const QString selected = area.memo.SelectedText();
    // The break must not be part of the selection, and lines after CR, LF and CR LF must be found
    // alike.
    QCOMPARE(selected, QStringLiteral("line %1").arg(line));
}

void CaptureTextTest::dropFront_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<int>("line");      // the first displayed line kept
    QTest::addColumn<qint64>("dropped");  // bytes

    using A = QList<QByteArray>;
    // Eight lines with seven single-byte breaks and one CR LF: 17 bytes, which is what dropping
    // them has to report.
    const QByteArray eight = "1\r2\n3\r\n4\r5\n6\r7\n8\r";
    QTest::newRow("lines of every kind") << A{eight + "9\na\rb\r\nc"} << 8 << qint64(eight.size());
    QTest::newRow("a long run") << A{QByteArray(5000, 'x') + "\ny\rz"} << 2 << qint64(4096);
    QTest::newRow("nothing") << A{"a\rb"} << 0 << qint64(0);
}

void CaptureTextTest::dropFront()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(int, line);
    QFETCH(qint64, dropped);

    Area area;
    area.memo.show();
    area.Receive(arrivals);
    const QByteArray all = arrivals.join();
    // An edit after the cut, and one before it.
    area.text.Edit(0, 0, "B");
    area.text.Edit(area.text.EndMark(), area.text.EndMark(), "E");
    // Looked up after the edits, since the inserted B moves the starts of the later lines by one
    // position.
    const int cut = area.text.LineStart(line);
    // DropFront() returns bytes, and the B at the front is one more of them whenever anything is
    // dropped: 18 for the first row.
    QCOMPARE(area.text.DropFront(cut), dropped + (line > 0 ? 1 : 0));
    QCOMPARE(area.text.Bytes(), (line > 0 ? QByteArray() : QByteArray("B")) + all.mid(dropped) + "E");
    area.text.AppendReceived("\nmore");
    // The edit behind the cut must still be undone at the right place although all positions have
    // moved, and the data that came after the E must stay.
    area.text.Undo();
    QCOMPARE(area.text.Bytes(), (line > 0 ? QByteArray() : QByteArray("B")) + all.mid(dropped) + "\nmore");
    area.text.Undo();  // before the cut: gone with it
    QCOMPARE(area.text.Bytes(), (line > 0 ? all.mid(dropped) : all) + "\nmore");
}

void CaptureTextTest::middleClickPastesTheSelection_data()
{
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QString>("selection");  // text from elsewhere; empty: owned by nobody
    QTest::addColumn<QByteArray>("bytes");

    // "a\rb\nc\rd\ne\rf\ng\rh\ni", one block of eight lines and more.
    QTest::newRow("at the very start, caret elsewhere")
        << 9 << 0 << QStringLiteral("X\nY") << QByteArray("X\r\nYa\rb\nc\rd\ne\rf\ng\rh\ni");
    // Letters have even positions and breaks odd ones, so 3 is the LF behind b, and the text goes
    // in before it. The caret at 0 shows that the click decides the place.
    QTest::newRow("at a lone LF") << 0 << 3 << QStringLiteral("Z") << QByteArray("a\rbZ\nc\rd\ne\rf\ng\rh\ni");
    QTest::newRow("owned by nobody") << 0 << 3 << QString() << QByteArray("a\rb\nc\rd\ne\rf\ng\rh\ni");
}

void CaptureTextTest::middleClickPastesTheSelection()
{
    QFETCH(int, caret);
    QFETCH(int, clicked);
    QFETCH(QString, selection);
    QFETCH(QByteArray, bytes);

    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        QSKIP("no selection to paste on this platform (the test runs under Xvfb as capture_text_test_x11)");
    Area area;
    QVERIFY(area.Show());
    area.Receive({"a\rb\nc\rd\ne\rf\ng\rh\ni"});
    PlaceCaret(area.memo, caret);
    if (selection.isEmpty())
        clipboard->clear(QClipboard::Selection);
    else
        clipboard->setText(selection, QClipboard::Selection);
    QTest::mouseClick(area.memo.viewport(), Qt::MiddleButton, {}, PointOf(area.memo, clicked));
    QCOMPARE(area.text.Bytes(), bytes);

    // A selection made here pastes back as its bytes.
    const QByteArray selected = area.text.BytesOf(0, 4);
    // Selecting with the mouse is what offers the selection to the platform. Its data must include
    // the raw bytes under the memo's own type, because text alone could not tell CR, LF and CR LF
    // apart.
    QTest::mousePress(area.memo.viewport(), Qt::LeftButton, {}, PointOf(area.memo, 0));
    QTest::mouseMove(area.memo.viewport(), PointOf(area.memo, 4));
    QTest::mouseRelease(area.memo.viewport(), Qt::LeftButton, {}, PointOf(area.memo, 4));
    QCOMPARE(clipboard->mimeData(QClipboard::Selection)->data(CaptureMemo::BytesMimeType), selected);
    QTest::mouseClick(area.memo.viewport(), Qt::MiddleButton, {}, PointOf(area.memo, area.text.EndMark()));
    QCOMPARE(area.text.Bytes(), bytes + selected);
}

// The memo, the menus and the clipboard need a QApplication, which this macro creates; the guiless
// variant would not do.
QTEST_MAIN(CaptureTextTest)
#include "capture_text_test.moc"
