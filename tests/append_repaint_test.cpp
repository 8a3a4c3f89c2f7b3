// Arrivals repaint only what they change, and the view blits what stays as
// it follows the end: what the screen shows after each arrival is what a
// full repaint of the same text shows. Run offscreen and, where Xvfb is
// installed, on X11.

#include "view/CaptureMemo.h"
#include "view/CaptureText.h"
#include "ui/SparingScrollBar.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <functional>

namespace {

// The text area as the window has it.
struct ShownArea {
    QWidget window;
    CaptureMemo *memo = new CaptureMemo(&window);
    CaptureText text{memo};

    ShownArea()
    {
        window.resize(571, 494);
        memo->setGeometry(8, 8, 553, 425);
        SparingScrollBar::Install(memo);
    }

    bool Show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        memo->setFocus();
        Settle();
        return true;
    }

    // Until what is due is painted and on the screen.
    void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(2);
        }
    }

    QImage OnScreen(QWidget *widget) const
    {
        const QPoint at = widget->mapTo(&window, QPoint(0, 0));
        return window.screen()
            ->grabWindow(window.winId(), at.x(), at.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    static QImage Repainted(QWidget *widget)
    {
        return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Empty when the screen shows what a full repaint shows; else where not.
    QString Difference() const { return Difference(memo->viewport()); }
    QString Difference(QWidget *widget) const
    {
        const QImage shown = OnScreen(widget);
        const QImage full = Repainted(widget);
        if (shown.size() != full.size())
            return QStringLiteral("screen %1x%2, repaint %3x%4")
                .arg(shown.width()).arg(shown.height()).arg(full.width()).arg(full.height());
        int first = -1;
        int last = -1;
        for (int y = 0; y < shown.height(); ++y) {
            if (memcmp(shown.constScanLine(y), full.constScanLine(y), size_t(shown.bytesPerLine())) != 0) {
                if (first < 0)
                    first = y;
                last = y;
            }
        }
        if (first < 0)
            return QString();
        return QStringLiteral("rows %1 to %2 of %3 differ; scroll bar at %4 of %5")
            .arg(first).arg(last).arg(shown.height())
            .arg(memo->verticalScrollBar()->value()).arg(memo->verticalScrollBar()->maximum());
    }

    // Each piece arrives in a frame of its own; after each the screen is
    // checked.
    QString ArriveAndCompare(const QList<QByteArray> &pieces)
    {
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            text.AppendReceived(pieces[i]);
            Settle();
            if (const QString difference = Difference(); !difference.isEmpty())
                return QStringLiteral("after piece %1: %2").arg(i).arg(difference);
        }
        return QString();
    }
};

QByteArray Record(int number)
{
    return ("21.12.26 10:" + QByteArray::number(number % 60).rightJustified(2, '0') + " 00:03:17 "
            + QByteArray::number(200 + number % 50) + " T0" + QByteArray::number(number % 10) + " "
            + QByteArray::number(4930000000LL + number * 7919LL))
        .leftJustified(79, ' ') + "\r\n";
}

QByteArray Records(int from, int count)
{
    QByteArray bytes;
    for (int n = from; n < from + count; ++n)
        bytes += Record(n);
    return bytes;
}

// `bytes` cut into pieces of `size`.
QList<QByteArray> Pieces(const QByteArray &bytes, int size)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        pieces << bytes.mid(at, size);
    return pieces;
}

} // namespace

class AppendRepaintTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void screenShowsTheText_data();
    void screenShowsTheText();
    void screenShowsSelectionAndScrolledView();
};

void AppendRepaintTest::initTestCase()
{
    // The caret does not blink, so that both pictures have it.
    QApplication::setCursorFlashTime(0);
}

void AppendRepaintTest::screenShowsTheText_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");

    QList<QByteArray> frames;
    for (int n = 0, count = 1; n < 160; n += count, count = count % 4 + 1)
        frames << Records(n, count);
    QTest::newRow("records, one to four a frame") << frames;

    QTest::newRow("records in pieces that end inside lines") << Pieces(Records(0, 60), 37);

    QByteArray longLines;
    for (int n = 0; n < 30; ++n)
        longLines += QByteArray(300 + 97 * n, char('a' + n)) + ' ' + QByteArray(250, 'z') + "\r\n";
    QTest::newRow("long lines, in pieces") << Pieces(longLines, 90);

    QByteArray words;
    for (int n = 0; n < 400; ++n)
        words += "word" + QByteArray::number(n * 37) + (n % 11 == 10 ? "\r\n" : " ");
    QTest::newRow("words, in small pieces") << Pieces(words, 7);

    QByteArray pictures;
    for (int n = 0; n < 40; ++n) {
        QByteArray line = "ctl ";
        for (int b = 0; b < 32; ++b) {
            if (b != '\r' && b != '\n' && (b + n) % 3 != 0)
                line += char(b);
        }
        pictures += line + char(0x7F) + "\r\n";
    }
    QTest::newRow("lines of control pictures") << Pieces(pictures, 45);

    // A CR that ends a piece, its LF in the next one (the line's CR box
    // goes again); lone CRs and LFs; pieces of a break alone.
    QList<QByteArray> breaks;
    for (int n = 0; n < 40; ++n) {
        const QByteArray record = Record(n).chopped(2);
        switch (n % 4) {
        case 0: breaks << record + '\r' << "\n"; break;
        case 1: breaks << record.left(30) << record.mid(30) + '\r' << "\nx"; break;
        case 2: breaks << record + '\n' << "\r"; break;
        default: breaks << record + "\r\r" << "\n\n"; break;
        }
    }
    QTest::newRow("breaks split over pieces, lone breaks") << breaks;
}

void AppendRepaintTest::screenShowsTheText()
{
    QFETCH(QList<QByteArray>, pieces);
    ShownArea area;
    QVERIFY(area.Show());
    const QString difference = area.ArriveAndCompare(pieces);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(area.memo->verticalScrollBar()->maximum() > 0); // the view did follow the end

    // The scroll bar, repainted a moment later.
    QTest::qWait(SparingScrollBar::RangeRepaintMs + 50);
    area.Settle();
    const QString bar = area.Difference(area.memo->verticalScrollBar());
    QVERIFY2(bar.isEmpty(), qPrintable("scroll bar: " + bar));
}

// A selection drawn and cleared by the next arrival; the view scrolled up by
// the person, and brought back to the end by the next arrival.
void AppendRepaintTest::screenShowsSelectionAndScrolledView()
{
    ShownArea area;
    QVERIFY(area.Show());
    QString difference = area.ArriveAndCompare(Pieces(Records(0, 80), 3 * 81));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    const int shown = area.memo->PositionAt(QPoint(40, 60));
    area.memo->SetSelection(area.memo->PositionAt(QPoint(200, 200)), shown);
    area.memo->EnsureCaretVisible();
    area.Settle();
    QVERIFY(area.memo->HasSelection());
    difference = area.Difference();
    QVERIFY2(difference.isEmpty(), qPrintable("with a selection: " + difference));
    difference = area.ArriveAndCompare({Records(80, 2)});
    QVERIFY2(difference.isEmpty(), qPrintable("selection cleared: " + difference));

    QScrollBar *bar = area.memo->verticalScrollBar();
    const int end = bar->value();
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    area.Settle();
    QVERIFY(bar->value() < end);
    difference = area.Difference();
    QVERIFY2(difference.isEmpty(), qPrintable("scrolled up: " + difference));
    difference = area.ArriveAndCompare({Records(82, 1), Records(83, 4)});
    QVERIFY2(difference.isEmpty(), qPrintable("back at the end: " + difference));
    QVERIFY(area.memo->viewport()->rect().contains(area.memo->CaretRect()));
}

QTEST_MAIN(AppendRepaintTest)

#include "append_repaint_test.moc"
