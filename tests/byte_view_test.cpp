// What the text area draws of the bytes: every byte value a cell of its own,
// control bytes as tall as letters, the end always reachable, nothing drawn
// while nobody can see it, and what a screen reader and an input method get.

#include "store/CaptureStore.h"
#include "view/CaptureMemo.h"
#include "view/CaptureText.h"
#include "ui/SparingScrollBar.h"

#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QInputMethodEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>

namespace {

// The widget, its text and the helpers that turn a character position into a picture. The memo is
// declared first because the text is built with a pointer to it, and so the text is also destroyed
// first.
struct Area {
    CaptureMemo memo;
    CaptureText text{&memo};

    // Returns false when the window is not exposed in time, so callers check the result before
    // they rely on any geometry or picture.
    bool Show(QSize size = QSize(553, 425))
    {
        memo.resize(size);
        SparingScrollBar::Install(&memo);
        memo.show();
        memo.setFocus();
        return QTest::qWaitForWindowExposed(&memo);
    }
    // Format_RGB32 takes four bytes a pixel and leaves no padding at the end of a row, so Key()
    // can compare pictures byte by byte.
    QImage Drawn() { return memo.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The cell of the character at `position`, from its x to the next one's.
    QRect Cell(int position) const
    {
        // The width is the distance between two caret positions, so `position + 1` has to lie on
        // the same line; across a line end the difference would say nothing about the cell.
        const QRect at = memo.CaretRect(position);
        const QRect next = memo.CaretRect(position + 1);
        return QRect(at.left(), at.top(), next.left() - at.left(), at.height());
    }
    QRect LineRect(int line) const
    {
        const QRect at = memo.CaretRect(text.LineStart(line));
        return QRect(0, at.top(), memo.viewport()->width(), at.height());
    }
};

// The size goes in front of the pixels because pictures of different shape can hold equal bytes:
// 2x3 and 3x2 pixels of one colour are both 24 bytes.
QByteArray Key(const QImage &image)
{
    return QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()) + ':'
        + QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
}

// The rows of `image` that hold a pixel other than `ground`.
std::pair<int, int> InkRows(const QImage &image, QRgb ground)
{
    // Both stay -1 when no pixel differs from the ground, which is how callers recognise a blank
    // picture. Ink on rows 3 and 7 only gives {3, 7}.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != ground) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// The bytes run from 0 to 255 in order, so LF (10) and CR (13) are not adjacent and each is a lone
// break.
QByteArray AllBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

} // namespace

class ByteViewTest : public QObject {
    Q_OBJECT

private slots:
    // A flash time of 0 stops the caret from blinking, so two pictures of one state do not differ
    // by the blink phase.
    void initTestCase() { QApplication::setCursorFlashTime(0); }
    void everyByteDrawsACellOfItsOwn();
    void theEndIsAlwaysReachable_data();
    void theEndIsAlwaysReachable();
    void longLinesScrollAcross();
    void nothingIsDrawnWhileHidden();
    void screenReadersReadTextCaretAndSelection();
    void composedTextIsShownAtTheCaret();
};

void ByteViewTest::everyByteDrawsACellOfItsOwn()
{
    // A line for each byte but CR and LF, then lines that end in a lone CR,
    // a lone LF and CR LF.
    Area area;
    QByteArray bytes;
    QList<int> values;
    for (int b = 0; b < 256; ++b) {
        if (b == '\r' || b == '\n')
            continue;
        // CR and LF are left out above because they would end the line instead of filling a cell.
        bytes += char(b) + QByteArray("\r\n");
        values << b;
    }
    bytes += "x\ry\nz\r\n";
    // 254 byte lines and three break lines fit into 260 line heights, so one picture holds them
    // all without scrolling.
    QVERIFY(area.Show(QSize(300, area.memo.LineHeight() * (values.size() + 6))));
    area.text.AppendReceived(bytes);
    area.memo.SetCaret(0);
    area.memo.clearFocus();  // no caret in the pictures
    const QImage drawn = area.Drawn();
    const QRgb ground = area.memo.palette().color(QPalette::Base).rgb();

    // Maps a picture to the byte that was drawn that way first, so a failure can name both bytes.
    QHash<QByteArray, int> seen;
    const QRect letter = area.Cell(area.text.LineStart(values.indexOf('A')));
    const auto [letterTop, letterBottom] = InkRows(drawn.copy(letter), ground);
    for (int line = 0; line < values.size(); ++line) {
        const int b = values[line];
        const QRect cell = area.Cell(area.text.LineStart(line));
        QVERIFY2(cell.width() > 0, qPrintable(QString::number(b, 16)));
        QCOMPARE(cell.height(), letter.height());
        const QImage image = drawn.copy(cell);
        const QByteArray key = Key(image);
        // The key holds the cell's width too, so blank cells can differ by width alone. Space
        // (0x20) and 0xA0 are both in the list and have to differ as well.
        QVERIFY2(!seen.contains(key), qPrintable(QStringLiteral("byte %1 drawn as byte %2")
                                                     .arg(b, 2, 16, QLatin1Char('0'))
                                                     .arg(seen.value(key), 2, 16, QLatin1Char('0'))));
        seen.insert(key, b);
        if (b < 0x20 || b == 0x7F) {
            // A box at least as tall as the letter, inside its line.
            const auto [top, bottom] = InkRows(image, ground);
            // InkRows gives -1 for a blank cell, and -1 would pass `top <= letterTop`, hence the
            // test for 0 first.
            QVERIFY2(top >= 0 && top <= letterTop && bottom >= letterBottom,
                     qPrintable(QStringLiteral("byte %1: rows %2..%3, a letter's %4..%5")
                                    .arg(b, 2, 16).arg(top).arg(bottom).arg(letterTop).arg(letterBottom)));
        }
    }
    // The line ends: a lone CR, a lone LF and CR LF each look different.
    QSet<QByteArray> ends;
    for (int line = values.size(); line < values.size() + 3; ++line) {
        // QRect::right() is the last column inside the cell, so the strip starts one pixel after
        // it and keeps the letters x, y and z out of the picture.
        const QRect rest = area.LineRect(line).adjusted(area.Cell(area.text.LineStart(line)).right() + 1, 0, 0, 0);
        ends.insert(Key(drawn.copy(rest)));
    }
    QCOMPARE(ends.size(), 3);
}

void ByteViewTest::theEndIsAlwaysReachable_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QByteArray controls;
    // Each record ends in a different control byte. 13 is replaced by 0 so that no CR stands
    // before the CR LF; 10 stays, which puts a lone LF before the pair in every 32nd record.
    for (int n = 0; n < 600; ++n)
        controls += QByteArray("\x01\x1b\x7f\x81 ctl ") + char(n % 32 == 13 ? 0 : n % 32) + "\r\n";
    QTest::newRow("control bytes") << controls;
    QTest::newRow("every byte value") << AllBytes().repeated(400);
    QByteArray longLines;
    // Even lines end in LF, odd ones in CR. Each is longer than one run of the text: 5000
    // characters are 2048, 2048 and 904.
    for (int n = 0; n < 40; ++n)
        longLines += QByteArray(5000 + n, char('a' + n % 26)) + (n % 2 ? "\r" : "\n");
    QTest::newRow("long lines, lone breaks") << longLines;
    QByteArray tail;
    tail.reserve(CaptureStore::WindowBytes() + 100);
    // A record is 10 + 60 + 5 = 75 bytes and the loop stops at the first size that reaches the
    // window, so it overshoots by at most 74 bytes, within the 100 reserved.
    for (int n = 0; tail.size() < CaptureStore::WindowBytes(); ++n)
        tail += QByteArray::number(n).rightJustified(10, '0') + QByteArray(60, 'x') + "\x1b\x02\x81\r\n";
    QTest::newRow("a full tail") << tail;
}

void ByteViewTest::theEndIsAlwaysReachable()
{
    QFETCH(QByteArray, bytes);

    Area area;
    QVERIFY(area.Show());
    for (qsizetype at = 0; at < bytes.size(); at += 1024 * 1024)
        area.text.AppendReceived(bytes.mid(at, 1024 * 1024));
    area.text.AppendReceived("the end");
    QScrollBar *bar = area.memo.verticalScrollBar();
    const QRect view = area.memo.viewport()->rect();
    const int last = area.text.LineCount() - 1;
    // The line's rectangle is asked for at each call, so the same check holds after every scroll.
    // `last` is fixed here, so nothing may be appended below.
    const auto lastLineShown = [&] { return view.contains(area.LineRect(last)); };
    const auto caretShown = [&] {
        return area.memo.CaretPosition() == area.text.EndMark() && view.contains(area.memo.CaretRect());
    };
    // After an arrival.
    QVERIFY(lastLineShown());
    QVERIFY(caretShown());

    // Going to the start first proves that the later checks see a real move to the end and not the
    // position left by the arrival.
    QTest::keyClick(&area.memo, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    QVERIFY(!lastLineShown());
    // The scroll bar at its end shows the last line.
    bar->setValue(bar->maximum());
    QVERIFY(lastLineShown());
    QTest::keyClick(&area.memo, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&area.memo, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(lastLineShown());
    QVERIFY(caretShown());
    QCOMPARE(bar->value(), bar->maximum());
    // And it is drawn there.
    const QImage drawn = area.Drawn().copy(area.LineRect(last));
    QVERIFY(InkRows(drawn, area.memo.palette().color(QPalette::Base).rgb()).first >= 0);
}

void ByteViewTest::longLinesScrollAcross()
{
    // Lines do not wrap: the horizontal bar reaches the end of a long line
    // on screen, and the caret at its end is shown.
    Area area;
    QVERIFY(area.Show());
    area.text.AppendReceived(QByteArray(3000, 'w') + "\r\nshort");
    QTest::keyClick(&area.memo, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(area.text.LineCount(), 3);  // 2048 and 952 characters, then "short"
    QScrollBar *across = area.memo.horizontalScrollBar();
    QVERIFY(across->maximum() > 0);
    QTest::keyClick(&area.memo, Qt::Key_End);
    // The first line is a run cut at MaxRun without a break in the bytes, and End stops at that
    // cut.
    QCOMPARE(area.memo.CaretPosition(), CaptureText::MaxRun);
    QVERIFY(area.memo.viewport()->rect().contains(area.memo.CaretRect()));
    QVERIFY(across->value() > 0);
    QTest::keyClick(&area.memo, Qt::Key_Home);
    QCOMPARE(across->value(), 0);
}

void ByteViewTest::nothingIsDrawnWhileHidden()
{
    // Returns false so that the viewport still gets its events. It is declared before the area and
    // so outlives the viewport it watches.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    Area area;
    QVERIFY(area.Show());
    area.memo.viewport()->installEventFilter(&counter);
    area.memo.hide();
    // Paints still pending from the time on screen are delivered before the count starts.
    QCoreApplication::processEvents();
    counter.paints = 0;
    for (int n = 0; n < 200; ++n)
        area.text.AppendReceived(QByteArray("record ") + QByteArray::number(n) + "\r\n");
    // Repaints arrive through the event loop, so the loop has to run for a while before a count of
    // 0 means anything.
    QTest::qWait(50);
    QCOMPARE(counter.paints, 0);
    // Nor with repaints off, as the window has it offscreen.
    area.memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.memo));
    area.memo.setUpdatesEnabled(false);
    counter.paints = 0;
    for (int n = 0; n < 200; ++n)
        area.text.AppendReceived(QByteArray("record ") + QByteArray::number(n) + "\r\n");
    QTest::qWait(50);
    QCOMPARE(counter.paints, 0);
    // Seen again, it shows the end.
    area.memo.setUpdatesEnabled(true);
    area.text.MoveCaretToEnd();
    // The repaint comes later through the event loop, so the check is polled.
    QTRY_VERIFY(counter.paints > 0);
    QVERIFY(area.memo.viewport()->rect().contains(area.memo.CaretRect()));
}

void ByteViewTest::screenReadersReadTextCaretAndSelection()
{
    Area area;
    QVERIFY(area.Show());
    // Positions: a 0, b 1, CR 2, c 3, ESC 4, LF 5, "last" 6 to 9, end 10. Each lone break is one
    // character.
    area.text.AppendReceived(QByteArray("ab\rc\x1b\nlast"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&area.memo);
    QVERIFY(accessible);
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), area.text.EndMark());
    // Both kinds of break read as a line feed, and ESC (0x1B) as its control picture U+241B, so
    // offsets match the memo's positions.
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("ab\nc\u241B\nlast"));
    QCOMPARE(text->cursorPosition(), area.text.EndMark());
    int start = -1;
    int end = -1;
    // Offset 4 lies in the second line, positions 3 to 5 with its break; the end, 6, is exclusive.
    QCOMPARE(text->textAtOffset(4, QAccessible::LineBoundary, &start, &end), QStringLiteral("c\u241B\n"));
    QCOMPARE(std::make_pair(start, end), std::make_pair(3, 6));

    text->setSelection(0, 1, 4);
    QCOMPARE(area.memo.SelectionStart(), 1);
    QCOMPARE(area.memo.SelectionEnd(), 4);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(std::make_pair(start, end), std::make_pair(1, 4));
    text->setCursorPosition(2);
    QCOMPARE(area.memo.CaretPosition(), 2);
    QCOMPARE(text->selectionCount(), 0);
    QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
    QVERIFY(editable);
    editable->insertText(0, QStringLiteral("\u20AC"));
    // The euro sign becomes the single byte 0x80. The literal is split because "\x80ab" would be
    // read as one longer hex escape.
    QCOMPARE(area.text.Bytes(), QByteArray("\x80" "ab\rc\x1b\nlast"));
}

void ByteViewTest::composedTextIsShownAtTheCaret()
{
    Area area;
    QVERIFY(area.Show());
    area.text.AppendReceived("first\r\nsecond");
    const QRect line = area.LineRect(1);
    const QImage before = area.Drawn().copy(line);
    QInputMethodEvent composing(QStringLiteral("xyz"), {});
    QCoreApplication::sendEvent(&area.memo, &composing);
    // Text still being composed is drawn but is not part of the bytes until it is committed.
    QCOMPARE(area.text.Bytes(), QByteArray("first\r\nsecond"));
    QVERIFY(area.Drawn().copy(line) != before);
    // Called through QWidget, where inputMethodQuery is public; the call is virtual, so the memo's
    // own answer comes back.
    QVERIFY(static_cast<QWidget &>(area.memo).inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());
    // Only the caret's line is given, without its break and without the text being composed.
    QCOMPARE(static_cast<QWidget &>(area.memo).inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("second"));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00E9"));
    QCoreApplication::sendEvent(&area.memo, &commit);
    QCOMPARE(area.text.Bytes(), QByteArray("first\r\nsecond\xE9"));
    QCOMPARE(area.Drawn().copy(line).size(), before.size());
}

QTEST_MAIN(ByteViewTest)
#include "byte_view_test.moc"
