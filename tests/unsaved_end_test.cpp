// A window in the test process at the ends that do not save: a save that
// keeps failing leaves the capture in a copy, a closed window leaves the
// received bytes in the capture file and drops the edits.

#include "ui/EndProgram.h"
#include "ui/Unit1.h"

#include "DeviceTexts.h"
#include "DralmoRun.h"
#include "Seams.h"
#include "StderrCapture.h"
#include "TestAddress.h"
#include "TestDevices.h"

#include <QDir>
#include <QFileInfo>
#include "ShownText.h"
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class UnsavedEndTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void failingSaveKeepsCopy();
    void closedWindowKeepsReceivedBytes();
    void closeNobodyAskedForEndsAsStop();
};

void UnsavedEndTest::cleanup()
{
    ResetEndRequest();
}

// The capture file is a link into a folder that does not exist: the bytes
// cannot go into the file, the save fails, the wait's own try too; what the
// file did not take is kept beside it for the next run, and the window, which
// holds an edit, goes to a copy in the temporary folder.
void UnsavedEndTest::failingSaveKeepsCopy()
{
#ifdef _WIN32
    QSKIP("makes the capture file a symbolic link and moves the temporary folder with TMPDIR, "
          "neither of which works this way on Windows");
#endif
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QDir root(directory.path());
    QVERIFY(root.mkpath("capture") && root.mkpath("temporary"));
    QVERIFY(QFile::link("../missing/calls.txt", root.filePath("capture/calls.txt")));
    QVERIFY(QDir::setCurrent(directory.path()));
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(root.filePath("temporary")));

    const QByteArray data = QByteArrayLiteral("kept \0 for\rlater\n");
    ScriptedDevice device(TestHostAddress(TestBlock::UnsavedEnd, 1), {{100, DeviceStep::Send, data}}, 8000);
    QVERIFY(device.Start());
    StderrCapture log;
    QVERIFY(log.IsValid());
    {
        TForm1 form({TestAddress(TestBlock::UnsavedEnd, 1), "capture/calls.txt"});
        form.UnsavedWait.setInterval(300);
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(ShownText(form.Memo1).endsWith("later\n"), 5000);
        QTest::keyClicks(form.Memo1, "typed");
        QTRY_VERIFY_WITH_TIMEOUT(EndRequested(), 10000);
    }
    qputenv("TMPDIR", oldTemporary);
    device.Finish();
    const QStringList copies = QDir(root.filePath("temporary")).entryList(QDir::Files);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(ReadFileBytes(root.filePath("temporary/") + copies.first()), data + "typed");
    QVERIFY2(log.Texts().filter(QRegularExpression("^capture not saved; a copy is in ")).size() == 1,
             qPrintable(log.Texts().join(" | ")));
    QCOMPARE(QDir(root.filePath("capture")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(' '),
             QStringLiteral("calls.txt calls.txt.lone-breaks calls.txt.unwritten")); // the edit may have made lone breaks
    QVERIFY(ReadFileBytes(root.filePath("capture/calls.txt.unwritten")).endsWith("\ndata 17\n" + data));
}

// Closing the window saves no edit, but what was received is in the capture
// file already and stays; the lock goes.
void UnsavedEndTest::closedWindowKeepsReceivedBytes()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(QDir::setCurrent(directory.path()));
    QVERIFY(WriteFileBytes("calls.txt", "earlier\r\n"));

    ScriptedDevice device(TestHostAddress(TestBlock::UnsavedEnd, 2), {{100, DeviceStep::Send, "received"}}, 8000);
    QVERIFY(device.Start());
    {
        TForm1 form({TestAddress(TestBlock::UnsavedEnd, 2), "calls.txt"});
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(ShownText(form.Memo1).endsWith("received"), 5000);
        QTest::keyClicks(form.Memo1, "typed");
        form.FormClosedByHand();
        QVERIFY(EndRequested());
    }
    device.Finish();
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), (QStringList{"calls.BAK", "calls.txt"}));
    QCOMPARE(ReadFileBytes("calls.txt"), QByteArray("earlier\r\nreceived"));
    QCOMPARE(ReadFileBytes("calls.BAK"), QByteArray("earlier\r\n"));
}

// Offscreen nobody can see the window, so nobody closed it by hand: the
// close ends the run as Stop does (stop code, save, lock gone) while the
// device is still sending, and the window stays until the end.
void UnsavedEndTest::closeNobodyAskedForEndsAsStop()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(QDir::setCurrent(directory.path()));
    QVERIFY(WriteFileBytes("calls.txt", "earlier\r\n"));

    ScriptedDevice device(TestHostAddress(TestBlock::UnsavedEnd, 3),
                          {{100, DeviceStep::Send, "kept\r\n"}, {2000, DeviceStep::Send, "late"}}, 8000);
    QVERIFY(device.Start());
    {
        TForm1 form({TestAddress(TestBlock::UnsavedEnd, 3), "calls.txt"});
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(ShownText(form.Memo1).endsWith("kept\n"), 5000);
        QVERIFY(!form.close());
        QVERIFY(EndRequested());
        QVERIFY(form.isVisible());
    }
    const DeviceRecord record = device.Finish();
    QCOMPARE(record.received.toHex(' '), (StartCode + StopCode).toHex(' '));
    QCOMPARE(ReadFileBytes("calls.txt"), QByteArray("earlier\r\nkept\r\n"));
    QCOMPARE(QDir().entryList(QDir::Files), (QStringList{"calls.BAK", "calls.txt"}));
}

QTEST_MAIN(UnsavedEndTest)
#include "unsaved_end_test.moc"
