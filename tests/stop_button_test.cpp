// The window in the test process: the Stop button during a capture, and a
// save that fails and is retried. The device runs on a thread of its own, so
// it records what arrives while the window's handlers block.

#include "store/CaptureFileName.h"
#include "link/DeviceLink.h"
#include "ui/EndProgram.h"
#include "ui/RunPeriods.h"
#include "ui/StatusLine.h"
#include "ui/Timer.h"
#include "ui/Unit1.h"

#include "DeviceTexts.h"
#include "DralmoRun.h"
#include "LoopbackPeers.h"
#include "PrivateMounts.h"
#include "Seams.h"
#include "TestAddress.h"
#include "TestDevices.h"
#include "WineVolume.h"
#include "StderrCapture.h"

#include <QDateTime>
#include <QDir>
#include "ShownText.h"
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

namespace {

const QByteArray Earlier("earlier 1\nearlier 2\r\nlast ");

// The idle period where a test is not about it: long enough for the device's
// data, which comes 100 ms after the connection.
constexpr int ShortIdlePeriodMs = 800;

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A directory on a small file system of its own that can be made read-only,
// which stops root too; unmounted when this goes, and with the test's private
// mount namespace in any case. Uses the system's mount command: Linux and
// enough privileges only.
class OwnFileSystem {
public:
    // Linux: a tmpfs at `directory`. Windows: a volume behind a drive letter
    // (scripts/wine-run's, under Wine) in its place; Folder() says where.
    bool Mount(const QString &directory)
    {
#ifdef Q_OS_LINUX
        if (!EnterPrivateMountNamespace() || !Run({"-t", "tmpfs", "-o", "size=1m", "tmpfs", directory}))
            return false;
        m_directory = directory;
        return true;
#elif defined(Q_OS_WIN)
        Q_UNUSED(directory);
        m_directory = WineVolume::Mount('t', 1024);
        return !m_directory.isEmpty();
#else
        Q_UNUSED(directory);
        return false;
#endif
    }
    QString Folder() const { return m_directory; }
    // The capture file's name as the run is given it: relative to `base` where it can be.
    QString CaptureFileName(const QString &base) const
    {
#ifdef Q_OS_WIN
        Q_UNUSED(base);
        return QDir(m_directory).filePath(QStringLiteral("calls.txt"));
#else
        return QDir(base).relativeFilePath(QDir(m_directory).filePath(QStringLiteral("calls.txt")));
#endif
    }
    bool SetReadOnly(bool readOnly)
    {
#ifdef Q_OS_WIN
        return WineVolume::SetReadOnly('t', readOnly);
#else
        return Run({"-o", readOnly ? "remount,ro" : "remount,rw", m_directory});
#endif
    }
    ~OwnFileSystem()
    {
#ifdef Q_OS_WIN
        if (!m_directory.isEmpty())
            WineVolume::Unmount('t');
#else
        if (!m_directory.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {m_directory});
#endif
    }

private:
    static bool Run(const QStringList &arguments)
    {
        QProcess mount;
        mount.setProcessChannelMode(QProcess::ForwardedOutputChannel); // its complaints stay quiet
        mount.setStandardErrorFile(QProcess::nullDevice());
        mount.start(QStringLiteral("mount"), arguments);
        return mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit
            && mount.exitCode() == 0;
    }

    QString m_directory;
};

// Sets an environment variable for as long as it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// In a read-only folder the run cannot keep its lock; one line says so.
const QString NotProtected = QStringLiteral("this run is not protected: ");

// The log's errors about the capture file "capture/calls.txt" (or the
// volume's "X:/calls.txt") that it could not be read or written (error
// boxes), and all others: the status lines, and where a copy went, which names the
// copy's file.
QStringList ErrorLines(const QStringList &lines)
{
    QStringList errors;
    for (const QString &line : lines)
        if ((line.contains(QStringLiteral("capture/calls.txt")) || line.contains(QStringLiteral(":/calls.txt")))
            && (line.startsWith(QStringLiteral("cannot write ")) || line.startsWith(QStringLiteral("cannot read "))))
            errors << line;
    return errors;
}

QStringList StatusLines(const QStringList &lines)
{
    QStringList statuses;
    for (const QString &line : lines)
        if (!line.contains(QStringLiteral("calls.txt")) && !line.startsWith(NotProtected))
            statuses << line;
    return statuses;
}

} // namespace

class StopButtonTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stopEndsCaptureAtOnce_data();
    void stopEndsCaptureAtOnce();
    void failedSaveKeepsWindowOpen_data();
    void failedSaveKeepsWindowOpen();
    void failedSaveInNestedErrorHandlerEndsStopSequence();

private:
    QString m_startDirectory;
};

void StopButtonTest::initTestCase()
{
    EnterPrivateMountNamespace(); // while the test has no threads; fails where mounts are not allowed
}

void StopButtonTest::init()
{
    m_startDirectory = QDir::currentPath();
}

void StopButtonTest::cleanup()
{
    ResetEndRequest();
    CaptureFileName.clear();
    QDir::setCurrent(m_startDirectory);
}

void StopButtonTest::stopEndsCaptureAtOnce_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("neverAnswering"); // no device, a pending attempt
    QTest::addColumn<DeviceScript>("script");
    QTest::addColumn<QString>("clickWhen"); // status text (or text in the window) to wait for
    QTest::addColumn<QStringList>("statuses"); // "%1" is the address
    QTest::addColumn<bool>("stopCodeSent");

    QTest::newRow("during the capture")
        << TestAddress(TestBlock::StopButton, 120) << false
        << DeviceScript{{100, DeviceStep::Send, "first\r\n"}, {300, DeviceStep::Send, QByteArrayLiteral("second \xff\x00 end")}}
        << "second" << QStringList{"connected to %1", NoConnetion} << true;
    QTest::newRow("connected, before any data")
        << TestAddress(TestBlock::StopButton, 121) << false << DeviceScript{} << "connected to %1"
        << QStringList{"connected to %1", NoConnetion} << true;
    // The link is gone: the stop code cannot be sent, the error ending saves.
    QTest::newRow("after the device closed")
        << TestAddress(TestBlock::StopButton, 122) << false
        << DeviceScript{{100, DeviceStep::Send, "only line\r\n"}, {0, DeviceStep::Close, {}}}
        << NoConnetion << QStringList{"connected to %1", PeerEndedLine("%1", false), NoConnetion, ConnectionError}
        << false;
    // "T": the time the attempt had had, as the log gives it.
    QTest::newRow("while the connection attempt is pending")
        << TestAddress(TestBlock::StopButton, 123) << true << DeviceScript{} << QString()
        << QStringList{"no answer from %1 in T s", NoConnetion, ConnectionError} << false;
}

// Stop ends the capture at once as the idle timer would: stop code, 200 ms,
// abortive close, save, end request.
void StopButtonTest::stopEndsCaptureAtOnce()
{
    QFETCH(QString, address);
    QFETCH(bool, neverAnswering);
    QFETCH(DeviceScript, script);
    QFETCH(QString, clickWhen);
    QFETCH(QStringList, statuses);
    QFETCH(bool, stopCodeSent);
    for (QString &status : statuses)
        status.replace(QStringLiteral("%1"), address);
    clickWhen.replace(QStringLiteral("%1"), address);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), Earlier));
    QVERIFY(QDir::setCurrent(directory.path()));
    ScriptedDevice device(QHostAddress(address), script, 8000);
    NeverAnsweringListener listener;
    if (neverAnswering)
        QVERIFY(listener.Listen(QHostAddress(address)));
    else
        QVERIFY(device.Start());
    StderrCapture log;
    QVERIFY(log.IsValid());

    const qint64 createdAt = Now();
    TForm1 form({address, "calls.txt"});
    form.show();
    if (clickWhen.isEmpty())
        QTest::qWait(300);
    else
        QTRY_VERIFY_WITH_TIMEOUT(form.StatusBar1->Text() == clickWhen
                                     || ShownText(form.Memo1).contains(clickWhen), 2500);
    QVERIFY(!EndRequested());
    const qint64 clickedAt = Now();
    QVERIFY2(clickedAt - createdAt < 2000, "too late to tell Stop from the idle timer");

    QTest::mouseClick(form.bt_stop, Qt::LeftButton);
    const qint64 returnedAt = Now();

    // All done inside the click, blocked for 200 ms.
    QVERIFY2(returnedAt - clickedAt >= 190 && returnedAt - clickedAt <= 1500,
             QByteArray::number(returnedAt - clickedAt));
    QVERIFY(EndRequested());
    QVERIFY(!TimerSeam::Enabled(*form.Timer1));
    QVERIFY(!form.UnsavedWait.isActive());
    QCOMPARE(form.WSocket1->State(), wsClosed);
    QCOMPARE(form.StatusBar1->Text(), statuses.last());
    QStringList texts = log.Texts();
    static const QRegularExpression attemptTime(QStringLiteral("^(no answer from .* in )\\d+\\.\\d( s)$"));
    for (QString &text : texts)
        text.replace(attemptTime, QStringLiteral("\\1T\\2"));
    QCOMPARE(texts, statuses);

    const DeviceRecord record = device.Finish();
    QCOMPARE(ReadFileBytes("calls.txt"), UniformBreaks(Earlier) + record.sent);
    QCOMPARE(ReadFileBytes("calls.BAK"), Earlier);
    if (neverAnswering)
        return;
    if (!stopCodeSent) {
        QCOMPARE(record.received.toHex(' '), StartCode.toHex(' '));
        return;
    }
    QCOMPARE(record.received.toHex(' '), (StartCode + StopCode).toHex(' '));
    const qint64 stopAt = record.ArrivalOf(StartCode.size());
    QVERIFY2(stopAt >= clickedAt - 5 && stopAt <= returnedAt, qPrintable(QString::number(stopAt - clickedAt)));
    QVERIFY2(record.endOfStreamAt - stopAt >= 150 && record.endOfStreamAt - stopAt <= 1500,
             QByteArray::number(record.endOfStreamAt - stopAt));
    QVERIFY(record.resetAt >= record.endOfStreamAt);
}

void StopButtonTest::failedSaveKeepsWindowOpen_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("unsavedWaitMs"); // 0: as the window has it
    QTest::addColumn<bool>("causeRemoved");
    QTest::addColumn<bool>("stopPressed");

    // The retry goes the same way as the first try: the link is closed by
    // now, so the stop code cannot be sent and the error ending saves.
    QTest::newRow("Stop after the cause is removed") << TestAddress(TestBlock::StopButton, 124) << 0 << true << true;
    QTest::newRow("nobody there: the wait's own try succeeds") << TestAddress(TestBlock::StopButton, 125) << 700 << true << false;
    QTest::newRow("nobody there, still failing: kept for the next run in the temporary folder")
        << TestAddress(TestBlock::StopButton, 126) << 700 << false << false;
}

// The idle end's save fails: the error is shown, the window stays, and the
// capture is kept until a later try saves it or a copy is made.
void StopButtonTest::failedSaveKeepsWindowOpen()
{
    QFETCH(QString, address);
    QFETCH(int, unsavedWaitMs);
    QFETCH(bool, causeRemoved);
    QFETCH(bool, stopPressed);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QDir root(directory.path());
    QVERIFY(root.mkpath("capture") && root.mkpath("temporary"));
    OwnFileSystem fileSystem;
    if (!fileSystem.Mount(root.filePath("capture")))
        QSKIP("needs a file system of its own that can be made read-only (mount -t tmpfs: Linux, as root; "
              "Windows: a volume of scripts/wine-run's)");
    const QString captureFile = QDir(fileSystem.Folder()).filePath(QStringLiteral("calls.txt"));
    QVERIFY(WriteFileBytes(captureFile, Earlier));
    QVERIFY(fileSystem.SetReadOnly(true));
    QVERIFY(QDir::setCurrent(directory.path()));

    const QByteArray data = QByteArrayLiteral("a call\r\nanother \x00\xff\r\n");
    ScriptedDevice device(QHostAddress(address), {{100, DeviceStep::Send, data}}, 8000);
    QVERIFY(device.Start());
    StderrCapture log;
    QVERIFY(log.IsValid());
    ScopedEnvironment temporaryFolder("TMPDIR", QFile::encodeName(root.filePath("temporary")));
    ScopedEnvironment temporaryFolderTmp("TMP", QDir::toNativeSeparators(root.filePath("temporary")).toLocal8Bit());
    ScopedEnvironment temporaryFolderTemp("TEMP", QDir::toNativeSeparators(root.filePath("temporary")).toLocal8Bit());
    ScopedEnvironment privateFolder("XDG_STATE_HOME", QFile::encodeName(root.filePath("state")));
    ScopedEnvironment privateFolderWindows("LOCALAPPDATA", QDir::toNativeSeparators(root.filePath("state")).toLocal8Bit());

    TForm1 form({address, fileSystem.CaptureFileName(directory.path())});
    TimerSeam::SetInterval(*form.Timer1, ShortIdlePeriodMs);
    form.show();
    if (unsavedWaitMs > 0)
        form.UnsavedWait.setInterval(unsavedWaitMs);

    // The idle end: stop code, close, the save fails.
    QTRY_VERIFY_WITH_TIMEOUT(log.TimeOf(NoConnetion) > 0, 6000);
    // The error box's text names the file.
    QVERIFY2(ErrorLines(log.Texts()).size() == 1, qPrintable(log.Texts().join(" | ")));
    QCOMPARE(StatusLines(log.Texts()), (QStringList{"connected to " + address, NoConnetion}));
    QVERIFY(!EndRequested());
    QVERIFY(form.isVisible());
    QVERIFY(form.UnsavedWait.isActive());
    QCOMPARE(ReadFileBytes(captureFile), Earlier); // untouched
    const DeviceRecord record = device.Finish();
    QCOMPARE(record.received.toHex(' '), (StartCode + StopCode).toHex(' '));

    if (causeRemoved)
        QVERIFY(fileSystem.SetReadOnly(false));
    QStringList statuses{"connected to " + address, NoConnetion};
    if (stopPressed) {
        QTest::qWait(300); // Stop does not come at once
        QVERIFY(!EndRequested());
        QTest::mouseClick(form.bt_stop, Qt::LeftButton);
        QVERIFY(EndRequested());
        statuses << ConnectionError;
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(EndRequested(), unsavedWaitMs + 3000);
    }
    QVERIFY(!form.UnsavedWait.isActive());
    QCOMPARE(StatusLines(log.Texts()), statuses);
    QCOMPARE(log.Texts().filter(NotProtected).size(), 1);

    const QStringList copies = QDir(root.filePath("temporary")).entryList(QDir::Files);
    if (causeRemoved) {
        QCOMPARE(ReadFileBytes(captureFile), UniformBreaks(Earlier) + data);
        QVERIFY2(copies.isEmpty(), qPrintable(copies.join(' ')));
        QCOMPARE(ErrorLines(log.Texts()).size(), 1);
    } else {
        // Not beside the file, on its read-only file system: what it did not
        // take is kept in the private folder for the next run, no copy.
        QCOMPARE(ReadFileBytes(captureFile), Earlier);
        QVERIFY2(copies.isEmpty(), qPrintable(copies.join(' ')));
        const QStringList kept = QDir(root.filePath("state/dralmo")).entryList({"*-unwritten"}, QDir::Files | QDir::Hidden);
        QCOMPARE(kept.size(), 1);
        QVERIFY(ReadFileBytes(root.filePath("state/dralmo/" + kept.first())).endsWith("\ndata " + QByteArray::number(data.size()) + '\n' + data));
        // The last try's error, then where the bytes are.
        QVERIFY2(ErrorLines(log.Texts()).size() == 2, qPrintable(log.Texts().join(" | ")));
        QVERIFY2(log.Texts().last().contains(kept.first()), qPrintable(log.Texts().last()));
    }
}

// Stop after the device has gone: the stop code cannot be sent, so the error
// handler runs inside the stop sequence, and its save fails. That error ends
// the stop sequence too: one save, one error box, no pause; the window stays
// open and waits for a retry.
void StopButtonTest::failedSaveInNestedErrorHandlerEndsStopSequence()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QDir root(directory.path());
    QVERIFY(root.mkpath("capture"));
    OwnFileSystem fileSystem;
    if (!fileSystem.Mount(root.filePath("capture")))
        QSKIP("needs a file system of its own that can be made read-only (mount -t tmpfs: Linux, as root; "
              "Windows: a volume of scripts/wine-run's)");
    const QString captureFile = QDir(fileSystem.Folder()).filePath(QStringLiteral("calls.txt"));
    QVERIFY(WriteFileBytes(captureFile, Earlier));
    QVERIFY(fileSystem.SetReadOnly(true));
    QVERIFY(QDir::setCurrent(directory.path()));

    const QString address = TestAddress(TestBlock::StopButton, 20);
    const QByteArray data("only line\r\n");
    ScriptedDevice device(QHostAddress(address), {{100, DeviceStep::Send, data}, {0, DeviceStep::Close, {}}}, 8000);
    QVERIFY(device.Start());
    StderrCapture log;
    QVERIFY(log.IsValid());

    TForm1 form({address, fileSystem.CaptureFileName(directory.path())});
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(form.StatusBar1->Text() == NoConnetion, 2500);
    QVERIFY(ShownText(form.Memo1).contains(QStringLiteral("only line")));

    const qint64 clickedAt = Now();
    QTest::mouseClick(form.bt_stop, Qt::LeftButton);
    // A stop sequence that went on after its error handler would have paused
    // (the pause alone takes this long) and saved again.
    QVERIFY2(Now() - clickedAt < StopPauseMs, "the stop sequence went on to its pause");
    QCOMPARE(ErrorLines(log.Texts()).size(), 1);
    QCOMPARE(StatusLines(log.Texts()),
             (QStringList{"connected to " + address, PeerEndedLine(address, false), NoConnetion, ConnectionError}));
    QVERIFY(!EndRequested());
    QVERIFY(form.isVisible());
    QVERIFY(form.UnsavedWait.isActive());
    QVERIFY(!TimerSeam::Enabled(*form.Timer1));
    QCOMPARE(form.WSocket1->State(), wsClosed);
    QCOMPARE(ReadFileBytes(captureFile), Earlier);

    // The retry saves once the cause is gone.
    QVERIFY(fileSystem.SetReadOnly(false));
    QTest::mouseClick(form.bt_stop, Qt::LeftButton);
    QVERIFY(EndRequested());
    QCOMPARE(ErrorLines(log.Texts()).size(), 1);
    QCOMPARE(ReadFileBytes(captureFile), UniformBreaks(Earlier) + data);
    device.Finish();
}

QTEST_MAIN(StopButtonTest)
#include "stop_button_test.moc"
