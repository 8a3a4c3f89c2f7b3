// The journal of a window in the test process at the ends that do not save:
// a save that keeps failing keeps it for the next run, a closed window
// removes it.

#include "capture/Recovery.h"
#include "ui/EndProgram.h"
#include "ui/Unit1.h"

#include "DralmoRun.h"
#include "StderrCapture.h"
#include "TestAddress.h"
#include "TestDevices.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class JournalWindowTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void failingSaveKeepsJournal();
    void closedWindowRemovesJournal();
};

void JournalWindowTest::cleanup()
{
    ResetEndRequest();
}

// The capture file is a link into a folder that does not exist (yet): the
// save fails, the wait's own try too, a copy goes to the temporary folder
// and the journal stays. Once the folder is there, the next run's recovery
// writes the capture from it.
void JournalWindowTest::failingSaveKeepsJournal()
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
    ScriptedDevice device(TestHostAddress(TestBlock::JournalWindow, 60), {{100, DeviceStep::Send, data}}, 8000);
    QVERIFY(device.Start());
    StderrCapture log;
    QVERIFY(log.IsValid());
    {
        TForm1 form({TestAddress(TestBlock::JournalWindow, 60), "capture/calls.txt"});
        form.Timer1->SetInterval(800); // the data comes 100 ms after the connection
        form.UnsavedWait.setInterval(300);
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(EndRequested(), 10000);
    }
    qputenv("TMPDIR", oldTemporary);
    device.Finish();
    QCOMPARE(QDir(root.filePath("temporary")).entryList(QDir::Files).size(), 1); // the copy
    QVERIFY(QFileInfo(root.filePath("capture/calls.txt.journal")).isFile());
    QVERIFY2(log.Texts().contains("the next run adds this run's data to the capture file from its journal"),
             qPrintable(log.Texts().join(" | ")));

    QVERIFY(root.mkpath("missing"));
    RecoverInterruptedRun("capture/calls.txt");
    QCOMPARE(ReadFileBytes(root.filePath("missing/calls.txt")), data);
    QVERIFY(!QFileInfo::exists(root.filePath("capture/calls.txt.journal")));
    QCOMPARE(log.Texts().filter(QRegularExpression("^recovered 17 bytes from an interrupted run started ")).size(), 1);
}

// Closing the window saves nothing; the journal goes too, and so does the lock.
void JournalWindowTest::closedWindowRemovesJournal()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(QDir::setCurrent(directory.path()));
    QVERIFY(WriteFileBytes("calls.txt", "earlier\r\n"));

    ScriptedDevice device(TestHostAddress(TestBlock::JournalWindow, 61), {{100, DeviceStep::Send, "dropped"}}, 8000);
    QVERIFY(device.Start());
    {
        TForm1 form({TestAddress(TestBlock::JournalWindow, 61), "calls.txt"});
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(form.Memo1->toPlainText().endsWith("dropped"), 5000);
        QVERIFY(QFileInfo("calls.txt.journal").isFile());
        form.close();
        QVERIFY(EndRequested());
    }
    device.Finish();
    QCOMPARE(QDir().entryList(QDir::Files), QStringList{"calls.BAK"});
}

QTEST_MAIN(JournalWindowTest)
#include "journal_window_test.moc"
