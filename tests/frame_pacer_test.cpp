// Arrivals reach the text area at the pace of frames where it can be seen:
// the first at once, those that follow within a frame together at its end,
// in order, with the caret and the view at the end; held arrivals are there
// before the user's input and before a save. Where nobody can see it, each
// arrival is shown at once.

#include "store/CaptureFileName.h"
#include "view/CaptureMemo.h"
#include "view/CaptureText.h"
#include "ui/EndProgram.h"
#include "ui/FramePacer.h"
#include "ui/Unit1.h"

#include "DralmoRun.h"
#include "Seams.h"
#include "ShownText.h"
#include "TemporaryWorkingDirectory.h"
#include "TestAddress.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

struct PacedArea {
    CaptureMemo memo;
    CaptureText text{&memo};
    int slowShowMs = 0; // showing takes at least this long
    FramePacer pacer{&memo, [this](const QByteArray &bytes) {
                         if (slowShowMs > 0)
                             QThread::msleep(slowShowMs);
                         text.AppendReceived(bytes);
                     }};

    QString Shown() const { return ShownText(&memo); }
    // Empty when the caret is after the last character and in view.
    QString EndNotInView() const
    {
        if (memo.CaretPosition() != text.EndMark())
            return QStringLiteral("caret at %1, not at the end").arg(memo.CaretPosition());
        const QRect caret = memo.CaretRect();
        if (!memo.viewport()->rect().contains(caret))
            return QStringLiteral("caret at (%1, %2) out of the view, %3 high; scroll bar at %4 of %5")
                .arg(caret.x()).arg(caret.y()).arg(memo.viewport()->height())
                .arg(memo.verticalScrollBar()->value()).arg(memo.verticalScrollBar()->maximum());
        return QString();
    }
    bool EndInView() const { return EndNotInView().isEmpty(); }
};

QByteArray Line(int number)
{
    return "record " + QByteArray::number(number).rightJustified(5, '0') + "\r\n";
}

} // namespace

class FramePacerTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void unseenArrivalsAreShownAtOnce();
    void arrivalsWithinAFrameComeTogether();
    void viewFollowsTheEnd();
    void slowShowingLengthensFrames();
    void heldArrivalsComeBeforeTyping();
    void saveHoldsEveryArrival();
};

void FramePacerTest::cleanup()
{
    ResetEndRequest();
    CaptureFileName.clear();
}

namespace {
bool OnAScreen()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}
} // namespace

// A view nobody sees (never shown here; offscreen the same when shown) is
// given each arrival at once: no frame holds it, no timer wakes the program.
void FramePacerTest::unseenArrivalsAreShownAtOnce()
{
    PacedArea area;
    for (const QByteArray &piece : {QByteArray("one\r\n"), QByteArray("two\r\n"), QByteArray("three")}) {
        area.pacer.Add(piece);
        QVERIFY(!area.pacer.Holding());
    }
    QCOMPARE(area.text.Bytes(), QByteArray("one\r\ntwo\r\nthree"));
    QCOMPARE(area.memo.CaretPosition(), area.text.EndMark());
    const auto timers = area.pacer.findChildren<QTimer *>();
    for (const QTimer *timer : timers)
        QVERIFY(!timer->isActive());
}

void FramePacerTest::arrivalsWithinAFrameComeTogether()
{
    if (!OnAScreen())
        QSKIP("frames hold arrivals only where the view can be seen");
    PacedArea area;
    area.memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.memo));
    area.pacer.Add("one\r\n");
    QCOMPARE(area.Shown(), QStringLiteral("one\n"));
    QVERIFY(!area.pacer.Holding());
    area.pacer.Add("two\r\n");
    area.pacer.Add("three");
    QVERIFY(area.pacer.Holding());
    QCOMPARE(area.Shown(), QStringLiteral("one\n"));
    QTRY_VERIFY(!area.pacer.Holding());
    QCOMPARE(area.text.Bytes(), QByteArray("one\r\ntwo\r\nthree"));
    QCOMPARE(area.memo.CaretPosition(), area.text.EndMark());
}

// Lines arrive faster than frames for several frames; once they stop the
// caret is after the last one and in view. The user looks elsewhere; the
// next arrival brings the view back.
void FramePacerTest::viewFollowsTheEnd()
{
    PacedArea area;
    area.memo.resize(300, 200);
    area.memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.memo));
    int number = 0;
    for (; number < 300; ++number) {
        area.pacer.Add(Line(number));
        if (number % 20 == 0)
            QTest::qWait(FramePacer::FrameMs / 4);
    }
    QTRY_VERIFY(!area.pacer.Holding());
    QVERIFY(area.memo.verticalScrollBar()->maximum() > 0);
    QTRY_VERIFY2(area.EndInView(), qPrintable(area.EndNotInView()));
    QVERIFY(area.Shown().endsWith(QStringLiteral("record 00299\n")));

    area.memo.SetCaret(0);
    area.memo.EnsureCaretVisible();
    QVERIFY(!area.EndInView());
    area.pacer.Add(Line(number));
    QTRY_VERIFY(!area.pacer.Holding());
    QTRY_VERIFY2(area.EndInView(), qPrintable(area.EndNotInView()));
}

// Showing that takes long makes frames longer, up to the slowest: the view
// still follows the data several times a second. Only where the view can be
// seen: offscreen nothing is repainted, and frames do not change.
void FramePacerTest::slowShowingLengthensFrames()
{
    if (!OnAScreen())
        QSKIP("frames follow what repaints take only on a screen");
    PacedArea area;
    area.memo.resize(300, 200);
    area.memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.memo));
    QCOMPARE(area.pacer.FramePeriodMs(), FramePacer::FrameMs);

    area.slowShowMs = 5; // 5 ms a frame are far more than the share of the time
    QElapsedTimer sinceStart;
    sinceStart.start();
    int number = 0;
    while (area.pacer.FramePeriodMs() < FramePacer::SlowestFrameMs && !sinceStart.hasExpired(5000)) {
        area.pacer.Add(Line(number++));
        QTest::qWait(10);
    }
    QCOMPARE(area.pacer.FramePeriodMs(), FramePacer::SlowestFrameMs);

    // Data that keeps coming is shown, the end in view.
    for (int i = 0; i < 40; ++i) {
        area.pacer.Add(Line(number++));
        QTest::qWait(10);
    }
    QTRY_VERIFY(!area.pacer.Holding());
    QVERIFY(area.Shown().endsWith(QStringLiteral("record %1\n").arg(number - 1, 5, 10, QLatin1Char('0'))));
    QVERIFY2(area.EndInView(), qPrintable(area.EndNotInView()));
}

// A key pressed while arrivals are held goes after them, as it would have
// without holding.
void FramePacerTest::heldArrivalsComeBeforeTyping()
{
    if (!OnAScreen())
        QSKIP("frames hold arrivals only where the view can be seen");
    PacedArea area;
    area.memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.memo));
    area.pacer.Add("a");
    area.pacer.Add("b");
    QVERIFY(area.pacer.Holding());
    QTest::keyClick(&area.memo, Qt::Key_X);
    QCOMPARE(area.Shown(), QStringLiteral("abx"));
}

void FramePacerTest::saveHoldsEveryArrival()
{
    TemporaryWorkingDirectory directory;
    QVERIFY(directory.IsValid());

    TForm1 form({TestAddress(TestBlock::FramePacer, 5), "calls.txt"}); // nobody listens there
    form.AppendReceived("first\r\n");
    form.AppendReceived("second\r\n");
    form.AppendReceived("third");
    form.SaveCapture();
    QCOMPARE(ReadFileBytes("calls.txt"), QByteArray("first\r\nsecond\r\nthird"));
}

QTEST_MAIN(FramePacerTest)

#include "frame_pacer_test.moc"
