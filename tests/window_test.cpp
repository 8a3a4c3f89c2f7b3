#include "store/CaptureFileName.h"
#include "ui/EndProgram.h"
#include "ui/StatusLine.h"
#include "ui/Timer.h"
#include "ui/Unit1.h"

#include "Seams.h"
#include "TestAddress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include "ShownText.h"
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void windowAsDesigned();
    void onlyStatusLineFollowsResize();
    void idlePeriodStartsAfterLoadingHistory();
    void enablingEnabledTimerKeepsItsPeriod_data();
    void enablingEnabledTimerKeepsItsPeriod();
    void tabMovesFocus();
};

void WindowTest::cleanup()
{
    ResetEndRequest();
    CaptureFileName.clear();
}

void WindowTest::windowAsDesigned()
{
    TForm1 form({}); // no arguments: the usage message, then the end request
    QCOMPARE(form.windowTitle(), QStringLiteral("Tavlin-Data over Brennor"));
    QCOMPARE(form.size(), QSize(571, 494));
    QCOMPARE(form.pos(), QPoint(192, 107));
    QCOMPARE(form.StatusBar1->geometry(), QRect(0, 473, 571, 21));
    QCOMPARE(form.StatusBar1->Text(), QStringLiteral("no connection"));
    QVERIFY(form.StatusBar1->isSizeGripEnabled());
    QCOMPARE(form.bt_stop->geometry(), QRect(432, 440, 129, 25));
    QCOMPARE(form.bt_stop->text(), QStringLiteral("Stop"));
    QVERIFY(!form.bt_stop->isDefault() && !form.bt_stop->autoDefault());
    QCOMPARE(form.Memo1->geometry(), QRect(8, 8, 553, 425));
    QVERIFY(!form.Memo1->isReadOnly());
    QCOMPARE(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(form.bt_stop->nextInFocusChain(), form.Memo1);
    QCOMPARE(form.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(form.windowIcon().availableSizes().value(0), QSize(32, 32));
    // Start-up ended early: the idle timer is off, nothing is left to save.
    QVERIFY(!TimerSeam::Enabled(*form.Timer1));
    QCOMPARE(TimerSeam::Interval(*form.Timer1), 3000);
    QVERIFY(EndRequested());
}

void WindowTest::onlyStatusLineFollowsResize()
{
    TForm1 form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(900, 700);
    QTRY_COMPARE(form.size(), QSize(900, 700));
    QCOMPARE(form.StatusBar1->geometry(), QRect(0, 679, 900, 21));
    QCOMPARE(form.Memo1->geometry(), QRect(8, 8, 553, 425));
    QCOMPARE(form.bt_stop->geometry(), QRect(432, 440, 129, 25));
}

void WindowTest::idlePeriodStartsAfterLoadingHistory()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(directory.path());
    QFile history(directory.filePath("calls.txt"));
    QVERIFY(history.open(QIODevice::WriteOnly));
    const QByteArray line("21.12.26 14:03:27 00:02:41 214 T03 004930123456789 some more text here\r\n");
    for (int i = 0; i < 8 * 1024 * 1024 / line.size(); ++i)
        history.write(line);
    history.close();

    QElapsedTimer clock;
    clock.start();
    TForm1 form({TestAddress(TestBlock::Window, 40), "calls.txt"}); // nothing listens there
    const qint64 startUpMs = clock.elapsed();
    const int remainingMs = TimerSeam::RemainingMs(*form.Timer1);
    QDir::setCurrent(previous);

    // However long the load took, a full idle period is still ahead.
    QVERIFY2(remainingMs >= 2900, qPrintable(QStringLiteral("%1 ms left after a start-up of %2 ms")
                                                 .arg(remainingMs).arg(startUpMs)));
    QVERIFY(QFile::exists(directory.filePath("calls.BAK")));
}

void WindowTest::enablingEnabledTimerKeepsItsPeriod_data()
{
    QTest::addColumn<bool>("disableFirst");
    QTest::addColumn<int>("earliestMs");
    QTest::addColumn<int>("latestMs");
    // Period 400 ms, enabled again 250 ms after the start.
    QTest::newRow("enable while enabled: period goes on") << false << 380 << 600;
    QTest::newRow("disable, enable: a fresh period") << true << 630 << 1000;
}

void WindowTest::enablingEnabledTimerKeepsItsPeriod()
{
    QFETCH(bool, disableFirst);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);
    Timer timer(400);
    QElapsedTimer clock;
    qint64 firedAt = -1;
    timer.OnTimer = [&] {
        if (firedAt < 0)
            firedAt = clock.elapsed();
    };
    clock.start();
    timer.Enable();
    QTest::qWait(250);
    if (disableFirst)
        timer.Disable();
    timer.Enable();
    QTRY_VERIFY_WITH_TIMEOUT(firedAt >= 0, 3000);
    QVERIFY2(firedAt >= earliestMs && firedAt <= latestMs, QByteArray::number(firedAt));
}

void WindowTest::tabMovesFocus()
{
    TForm1 form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Memo1->Text()->Edit(0, 0, "ab");
    form.Memo1->setFocus();
    QTRY_VERIFY(form.Memo1->hasFocus());

    // From the text area the key goes on to the button and types nothing;
    // from the button back to the text area.
    QTest::keyClick(form.Memo1, Qt::Key_Tab);
    QTRY_VERIFY(form.bt_stop->hasFocus());
    QCOMPARE(ShownText(form.Memo1), QStringLiteral("ab"));
    QTest::keyClick(form.bt_stop, Qt::Key_Tab);
    QTRY_VERIFY(form.Memo1->hasFocus());
    QTest::keyClick(form.Memo1, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(form.bt_stop->hasFocus());
    QCOMPARE(ShownText(form.Memo1), QStringLiteral("ab"));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
