// Whole runs of the real program ended from outside: SIGTERM, SIGINT and
// SIGHUP end a capture as Stop does, while the device keeps sending, and so
// do on Windows Ctrl+C, Ctrl+Break and the close of the console it was
// started from, the end of the session and a close message from another
// program (taskkill without /F), while closing its window by hand still
// ends at once unsaved; a log nobody reads any more ends nothing;
// a signal while a failed save waits for its retry leaves the capture in
// the temporary folder.

#include "DeviceTexts.h"
#include "DralmoRun.h"
#include "TestAddress.h"
#include "TestDevices.h"
#include "UnderWine.h"
#include "WineVolume.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>

#include "ProcessWindows.h"
#else
#include <csignal>
#endif

namespace {

const QByteArray Earlier("earlier 1\nearlier 2\r\nlast ");

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A device that sends a record of RecordSize bytes every 40 ms for
// `seconds`, until dralmo ends the connection.
constexpr qsizetype RecordSize = 15;

DeviceScript KeepsSending(int seconds)
{
    DeviceScript script;
    for (int i = 0; i < seconds * 25; ++i) {
        const QByteArray record = "record " + QByteArray::number(i).rightJustified(4, '0') + " \xff\r\n";
        Q_ASSERT(record.size() == RecordSize);
        script.append({i == 0 ? 100 : 40, DeviceStep::Send, record});
    }
    return script;
}

// The data the device had sent up to `until` (epoch ms).
QByteArray SentBy(const DeviceRecord &record, qint64 until)
{
    qsizetype pieces = 0;
    while (pieces < record.sentAt.size() && record.sentAt.at(pieces) <= until)
        ++pieces;
    return record.sent.left(pieces * RecordSize);
}

#ifdef Q_OS_WIN
// What reaches a Windows program from outside, in the place of a signal.
enum WindowsRequest {
    CtrlC = 1001,
    CtrlBreak,
    ConsoleClosed,
    CloseMessage, // as taskkill without /F sends it
    SessionEnd,   // log-off, shut-down, the Restart Manager
};

// Ctrl+C and Ctrl+Break go to every process of the console: this one
// lets them pass.
BOOL WINAPI LetControlPass(DWORD type)
{
    return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
}

// A console of this test's own, for dralmo to join when it starts.
bool OwnConsole()
{
    ::FreeConsole();
    return ::AllocConsole() && ::SetConsoleCtrlHandler(LetControlPass, TRUE);
}

// The capture file as it was when the session's end had been answered:
// the process may be ended at any moment after that.
QByteArray capturedWhenSessionEndAnswered;
QString captureFileOfRun;
#endif

// Sends `number` to the process while it runs (never to a process id 0,
// which would be this test's whole process group).
void SendSignal(QProcess *process, int number)
{
    if (process->state() != QProcess::Running || process->processId() <= 0)
        return;
#ifndef Q_OS_WIN
    ::kill(pid_t(process->processId()), number);
#else
    switch (number) {
    case CtrlC:
    case CtrlBreak:
        ::GenerateConsoleCtrlEvent(number == CtrlC ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0);
        break;
    case ConsoleClosed:
        if (const HWND console = ::GetConsoleWindow()) {
            ::FreeConsole(); // the close would end this process too
            ::PostMessageW(console, WM_CLOSE, 0, 0);
            OwnConsole(); // another one for the runs after this one
        }
        break;
    case CloseMessage:
        for (const HWND window : WindowsOf(process->processId()))
            ::PostMessageW(window, WM_CLOSE, 0, 0);
        break;
    case SessionEnd:
        for (const HWND window : WindowsOf(process->processId())) {
            DWORD_PTR answer = 0;
            ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_BLOCK, 5000, &answer);
            ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_BLOCK, 5000, &answer);
        }
        capturedWhenSessionEndAnswered = ReadFileBytes(captureFileOfRun);
        break;
    }
#endif
}

struct PlannedSignal {
    int number;
    int afterMs; // after dralmo's start code reached the device
};

// Starts dralmo, sends it the planned signals at their times, collects it.
// The plan counts from dralmo's start code: a program slow to start (Wine
// under load) would otherwise meet a request before it is capturing.
DralmoRun RunWithSignals(const QString &address, const QString &directory,
                         const QList<PlannedSignal> &plan, QList<qint64> *sentAt, ScriptedDevice &device,
                         const QStringList &wrapper = {})
{
    QProcess *process = StartDralmo({address, "calls.txt"}, directory, wrapper);
    device.WaitForFirstBytes(10000);
    const qint64 startedAt = Now();
    for (const PlannedSignal &planned : plan) {
        while (Now() < startedAt + planned.afterMs && process->state() != QProcess::NotRunning)
            QTest::qWait(5);
        SendSignal(process, planned.number);
        sentAt->append(Now());
    }
    return FinishDralmo(process, 15000);
}

QString Describe(const DralmoRun &run)
{
    return run.log.join(" | ") + "\nstderr: " + QString::fromLocal8Bit(run.rawStderr);
}

} // namespace

Q_DECLARE_METATYPE(PlannedSignal)

class StopSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signalEndsCaptureAsStopDoes_data();
    void signalEndsCaptureAsStopDoes();
    void logReaderGoneEndsNothing_data();
    void logReaderGoneEndsNothing();
    void signalDuringUnsavedWaitKeepsUnwritten();
    void windowOnScreenClosed_data();
    void windowOnScreenClosed();
};

void StopSignalsTest::initTestCase()
{
#ifdef Q_OS_WIN
    if (!OwnConsole())
        QSKIP("cannot make a console of its own for the runs to join");
#endif
}

void StopSignalsTest::signalEndsCaptureAsStopDoes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QList<PlannedSignal>>("plan");
#ifndef Q_OS_WIN
    QTest::newRow("SIGTERM") << TestAddress(TestBlock::StopSignals, 1) << QList<PlannedSignal>{{SIGTERM, 900}};
    QTest::newRow("SIGINT") << TestAddress(TestBlock::StopSignals, 2) << QList<PlannedSignal>{{SIGINT, 900}};
    QTest::newRow("SIGHUP") << TestAddress(TestBlock::StopSignals, 3) << QList<PlannedSignal>{{SIGHUP, 900}};
    // The second comes during the 200 ms pause: the sequence runs once.
    QTest::newRow("SIGTERM, then SIGINT during the stop sequence")
        << TestAddress(TestBlock::StopSignals, 4) << QList<PlannedSignal>{{SIGTERM, 900}, {SIGINT, 960}};
#else
    QTest::newRow("Ctrl+C") << TestAddress(TestBlock::Windows, 257) << QList<PlannedSignal>{{CtrlC, 900}};
    QTest::newRow("Ctrl+Break") << TestAddress(TestBlock::Windows, 258) << QList<PlannedSignal>{{CtrlBreak, 900}};
    QTest::newRow("Ctrl+C, then again during the stop sequence")
        << TestAddress(TestBlock::Windows, 259) << QList<PlannedSignal>{{CtrlC, 900}, {CtrlC, 960}};
    QTest::newRow("the console closed") << TestAddress(TestBlock::Windows, 260)
        << QList<PlannedSignal>{{ConsoleClosed, 900}};
    QTest::newRow("a close message") << TestAddress(TestBlock::Windows, 261)
        << QList<PlannedSignal>{{CloseMessage, 900}};
    QTest::newRow("the session ends") << TestAddress(TestBlock::Windows, 262)
        << QList<PlannedSignal>{{SessionEnd, 900}};
#endif
}

// The stop code goes out at once, 200 ms later the connection closes, and
// the file holds the earlier capture and every byte the device sent until
// then, the 200 ms after the stop code included. Exit 0.
void StopSignalsTest::signalEndsCaptureAsStopDoes()
{
    QFETCH(QString, address);
    QFETCH(QList<PlannedSignal>, plan);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), Earlier));
#ifdef Q_OS_WIN
    if (plan.first().number == ConsoleClosed && RunningUnderWine())
        QSKIP("Wine ends the processes of a closed console at once, without a close event: "
              "checked on Windows only");
    if (plan.first().number == ConsoleClosed && !::GetConsoleWindow())
        QSKIP("this console has no window to close");
    if (plan.first().number == CtrlBreak && RunningUnderWine())
        QSKIP("Wine's GenerateConsoleCtrlEvent delivers Ctrl+C only: checked on Windows only");
    captureFileOfRun = directory.filePath("calls.txt");
    capturedWhenSessionEndAnswered.clear();
#endif
    ScriptedDevice device(QHostAddress(address), KeepsSending(8), 12000);
    QVERIFY(device.Start());

    QList<qint64> signalledAt;
    const DralmoRun run = RunWithSignals(address, directory.path(), plan, &signalledAt, device);
    const DeviceRecord record = device.Finish();
    const QString details = Describe(run);

    QVERIFY2(run.finished, qPrintable(details));
    QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("exit %1: ").arg(run.exitCode) + details));
    QCOMPARE(run.log, (QStringList{"connected to " + address, NoConnetion}));
    QCOMPARE(record.received.toHex(' '), (StartCode + StopCode).toHex(' '));
    const qint64 stopAt = record.ArrivalOf(StartCode.size());
    QVERIFY2(stopAt - signalledAt.first() < 500, qPrintable(QString::number(stopAt - signalledAt.first())));
    QVERIFY2(record.endOfStreamAt - stopAt >= 150 && record.endOfStreamAt - stopAt <= 1500,
             QByteArray::number(record.endOfStreamAt - stopAt));
    QVERIFY(record.resetAt >= record.endOfStreamAt);

    const QByteArray file = ReadFileBytes(directory.filePath("calls.txt"));
    QVERIFY2(file.startsWith(UniformBreaks(Earlier)), file.left(80).constData());
    const QByteArray data = file.mid(UniformBreaks(Earlier).size());
    QVERIFY2(record.sent.startsWith(data), "the file holds bytes the device never sent");
    const QByteArray duringPause = SentBy(record, stopAt + 150);
    QVERIFY2(data.size() >= duringPause.size(),
             qPrintable(QStringLiteral("%1 bytes saved, %2 sent until 150 ms after the stop code")
                            .arg(data.size()).arg(duringPause.size())));
    QVERIFY2(duringPause.size() > SentBy(record, stopAt).size(), "the device sent nothing during the pause");
    QCOMPARE(ReadFileBytes(directory.filePath("calls.BAK")), Earlier);
#ifdef Q_OS_WIN
    if (plan.first().number == SessionEnd)
        QCOMPARE(capturedWhenSessionEndAnswered, file);
#endif
}

void StopSignalsTest::logReaderGoneEndsNothing_data()
{
#ifdef Q_OS_WIN
    QSKIP("pipes whose reader has gone end a program only by SIGPIPE, which Windows has not");
#endif
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("ownNetwork"); // in a network namespace of its own, only loopback
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a capture") << TestAddress(TestBlock::StopSignals, 5) << false << 0;
    // The reason line comes before any socket exists.
    QTest::newRow("a name that cannot be resolved") << "device.invalid" << true << 1;
}

// Standard error is a pipe whose reader has gone before the first line, and
// SIGPIPE has its default action, as when started from a shell: every log
// line is lost, the capture is not.
void StopSignalsTest::logReaderGoneEndsNothing()
{
#ifndef Q_OS_WIN
    QFETCH(QString, address);
    QFETCH(bool, ownNetwork);
    QFETCH(int, exitCode);
    // The reader, a process substitution running ":", has ended before
    // dralmo starts.
    QStringList wrapper{"bash", "-c", "exec 2> >(:); sleep 0.2; exec \"$0\" \"$@\""};
    if (ownNetwork) {
        wrapper = QStringList{"unshare", "--net", "sh", "-c", "ip link set lo up 2>/dev/null; exec \"$0\" \"$@\""}
                  + wrapper;
        QProcess probe;
        probe.start(wrapper.first(), wrapper.mid(1) + QStringList{"true"});
        if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP("needs a private network namespace (unshare --net), which is not permitted here");
    }
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), Earlier));
    const QByteArray data("first\r\nsecond \x00\xff\r\n", 18);
    ScriptedDevice device(QHostAddress(ownNetwork ? TestAddress(TestBlock::StopSignals, 7) : address),
                          {{300, DeviceStep::Send, data}}, ownNetwork ? 10 : 10000);
    QVERIFY(device.Start());

    // Qt's sockets ignore SIGPIPE in this process; the child starts with the default.
    void (*const previous)(int) = std::signal(SIGPIPE, SIG_DFL);
    QProcess *process = StartDralmo({address, "calls.txt"}, directory.path(), wrapper);
    std::signal(SIGPIPE, previous);
    const DralmoRun run = FinishDralmo(process, 10000);
    const DeviceRecord record = device.Finish();

    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode); // a death by SIGPIPE gives -1
    const QByteArray received = ownNetwork ? QByteArray() : data;
    if (!ownNetwork)
        QCOMPARE(record.received.toHex(' '), (StartCode + StopCode).toHex(' '));
    QCOMPARE(ReadFileBytes(directory.filePath("calls.txt")), UniformBreaks(Earlier) + received);
    QCOMPARE(ReadFileBytes(directory.filePath("calls.BAK")), Earlier);
#endif
}

// The save fails (the capture file's folder is read-only): the window waits
// for a retry. Signals during that stop sequence change nothing; a signal
// later, during the wait, keeps what the file did not take in the temporary
// folder at once and ends with status 4.
void StopSignalsTest::signalDuringUnsavedWaitKeepsUnwritten()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QDir root(directory.path());
    QVERIFY(root.mkpath("capture") && root.mkpath("temporary"));
#ifdef Q_OS_WIN
    // A read-only volume behind a drive letter (scripts/wine-run's, under
    // Wine); close messages (taskkill without /F) for the signals.
    QString why;
    if (!WineVolume::Available(&why))
        QSKIP(qPrintable(why));
    const QString volume = WineVolume::Mount('v', 1024, &why);
    QVERIFY2(!volume.isEmpty() && WineVolume::SetReadOnly('v', true, &why), qPrintable(why));
    const auto unmount = qScopeGuard([] { WineVolume::Unmount('v'); });
    const QStringList wrapper;
    const QString captureFile = volume + QStringLiteral("calls.txt");
    const int Stop = CloseMessage, Again = CloseMessage;
    const QByteArray temporaryValue = QDir::toNativeSeparators(root.filePath("temporary")).toLocal8Bit();
    const QByteArray stateValue = QDir::toNativeSeparators(root.filePath("state")).toLocal8Bit();
    const QList<std::pair<const char *, QByteArray>> folderVariables{
        {"TMP", temporaryValue}, {"TEMP", temporaryValue}, {"LOCALAPPDATA", stateValue}};
#else
    const QStringList wrapper{"unshare", "--mount", "sh", "-c",
                              "mount -t tmpfs -o ro,size=1m tmpfs capture && exec \"$0\" \"$@\""};
    QProcess probe;
    probe.setWorkingDirectory(directory.path());
    probe.start(wrapper.first(), wrapper.mid(1) + QStringList{"true"});
    if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("needs a private mount namespace with a read-only tmpfs (unshare --mount), not permitted here");
    const QString captureFile = QStringLiteral("capture/calls.txt");
    const int Stop = SIGTERM, Again = SIGHUP;
    const QList<std::pair<const char *, QByteArray>> folderVariables{
        {"TMPDIR", QFile::encodeName(root.filePath("temporary"))},
        {"XDG_STATE_HOME", QFile::encodeName(root.filePath("state"))}};
#endif

    const QString address = TestAddress(TestBlock::StopSignals, 6);
    const QByteArray data("a call\r\n");
    ScriptedDevice device(QHostAddress(address), {{100, DeviceStep::Send, data}}, 10000);
    QVERIFY(device.Start());
    // The copy's and the private folder, for dralmo only.
    QList<std::optional<QByteArray>> oldValues;
    for (const auto &[name, value] : folderVariables) {
        oldValues << (qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }
    QProcess *process = StartDralmo({address, captureFile}, directory.path(), wrapper);
    for (qsizetype i = 0; i < oldValues.size(); ++i) {
        if (oldValues[i])
            qputenv(folderVariables[i].first, *oldValues[i]);
        else
            qunsetenv(folderVariables[i].first);
    }
    const qint64 startedAt = process->property("startedAt").toLongLong();
    auto signalAt = [&](int number, int afterMs) {
        while (Now() < startedAt + afterMs && process->state() != QProcess::NotRunning)
            QTest::qWait(5);
        SendSignal(process, number);
        return Now();
    };
    signalAt(Stop, 700);
    signalAt(Again, 760); // during the pause
    // Until the stop sequence's save has failed and the run waits for a
    // retry, and a little longer, in which a signal taken up late would end it.
    process->setReadChannel(QProcess::StandardError);
    QTRY_VERIFY_WITH_TIMEOUT(process->peek(1 << 20).contains("cannot write capture file")
                                 || process->state() == QProcess::NotRunning,
                             10000);
    QTest::qWait(300);
    const bool endedEarly = process->state() == QProcess::NotRunning;
    SendSignal(process, Stop);
    const qint64 lastSignalAt = Now();
    const DralmoRun run = FinishDralmo(process, 10000);
    const DeviceRecord record = device.Finish();
    const QString details = Describe(run);

    QVERIFY2(!endedEarly, qPrintable("ended before the signal during the wait\n" + details));
    QVERIFY2(run.finished, qPrintable(details));
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(startedAt + run.elapsedMs - lastSignalAt < 1500, qPrintable(details));
    QCOMPARE(record.received.toHex(' '), (StartCode + StopCode).toHex(' '));
    // Where the file cannot be written, and no file beside it either: what
    // it did not take is kept for the next run in the private folder.
    QCOMPARE(QDir(root.filePath("temporary")).entryList(QDir::Files), QStringList());
    const QStringList kept = QDir(root.filePath("state/dralmo")).entryList({"*-unwritten"}, QDir::Files | QDir::Hidden);
    QCOMPARE(kept.size(), 1);
    QVERIFY(ReadFileBytes(root.filePath("state/dralmo/" + kept.first())).endsWith("\ndata 8\n" + data));
    QVERIFY2(run.log.last().contains(kept.first()), qPrintable(details));
    // One failed save: the stop sequence's; the signal does not try again.
    QCOMPARE(run.log.filter(QStringLiteral("cannot write capture file")).size(), 1);
}

void StopSignalsTest::windowOnScreenClosed_data()
{
#ifndef Q_OS_WIN
    QSKIP("tells a person's close from another program's by Windows' messages");
#endif
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("byHand");
    QTest::addColumn<bool>("keys");
    QTest::newRow("its close button (SC_CLOSE, then WM_CLOSE)") << TestAddress(TestBlock::Windows, 263) << true << false;
    QTest::newRow("Alt+F4") << TestAddress(TestBlock::Windows, 265) << true << true;
    QTest::newRow("a close message from another program") << TestAddress(TestBlock::Windows, 264) << false << false;
}

// With its window on the screen: closed by hand the run ends at once with
// status 3, unsaved (the earlier capture only in the backup), what arrived
// up to the close in the capture file; a close message alone ends it as
// Stop does.
void StopSignalsTest::windowOnScreenClosed()
{
#ifdef Q_OS_WIN
    QFETCH(QString, address);
    QFETCH(bool, byHand);
    QFETCH(bool, keys);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), Earlier));
    ScriptedDevice device(QHostAddress(address), KeepsSending(8), 12000);
    QVERIFY(device.Start());
    QProcess *process = StartDralmo({"-platform", "windows", address, "calls.txt"}, directory.path());
    HWND window = nullptr;
    for (int waited = 0; !window && waited < 10000; waited += 5) {
        QTest::qWait(5);
        for (const HWND candidate : WindowsOf(process->processId()))
            if (::IsWindowVisible(candidate))
                window = candidate;
    }
    device.WaitForFirstBytes(10000);
    // Some of this run's data in the capture file.
    QTRY_VERIFY_WITH_TIMEOUT(ReadFileBytes(directory.filePath("calls.txt")).size() > UniformBreaks(Earlier).size(),
                             10000);
    if (window) {
        if (keys) {
            // As the keyboard gives them, to the window in front.
            ::SetForegroundWindow(window);
            INPUT input[4] = {};
            const WORD keys[4] = {VK_MENU, VK_F4, VK_F4, VK_MENU};
            for (int i = 0; i < 4; ++i) {
                input[i].type = INPUT_KEYBOARD;
                input[i].ki.wVk = keys[i];
                input[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
            }
            ::SendInput(4, input, sizeof(INPUT));
        } else if (byHand)
            ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
    const qint64 closedAt = Now();
    const DralmoRun run = FinishDralmo(process, 15000);
    const DeviceRecord record = device.Finish();
    const QString details = Describe(run);
    QVERIFY2(window, qPrintable("no window on the screen\n" + details));
    QVERIFY2(run.finished, qPrintable(details));
    const qint64 exitAfterMs = run.startedAtMs + run.elapsedMs - closedAt;
    qInfo("exit %lld ms after the close", exitAfterMs);
    // By hand: at once. Otherwise within the stop sequence (its pause, the
    // drain, the save).
    QVERIFY2(exitAfterMs < (byHand ? 500 : 1500), qPrintable(details));
    QCOMPARE(ReadFileBytes(directory.filePath("calls.BAK")), Earlier);
    if (byHand) {
        QVERIFY2(run.exitCode == 3, qPrintable(details));
        QCOMPARE(record.received.toHex(' '), StartCode.toHex(' '));
        // Nothing saved, but what came is in the capture file already.
        QCOMPARE(QDir(directory.path()).entryList(QDir::Files), (QStringList{"calls.BAK", "calls.txt"}));
        // Every byte the device had sent by the close (a moment before it,
        // for the way over the loopback) is in the file.
        const QByteArray file = ReadFileBytes(directory.filePath("calls.txt"));
        const QByteArray captured = file.mid(UniformBreaks(Earlier).size());
        QVERIFY2(file.startsWith(UniformBreaks(Earlier)) && record.sent.startsWith(captured),
                 file.left(80).constData());
        QVERIFY2(captured.startsWith(SentBy(record, closedAt - 10)) && !captured.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 bytes sent by the close").arg(captured.size()).arg(SentBy(record, closedAt - 10).size())));
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(details));
    QCOMPARE(record.received.toHex(' '), (StartCode + StopCode).toHex(' '));
    const QByteArray file = ReadFileBytes(directory.filePath("calls.txt"));
    QVERIFY2(file.startsWith(UniformBreaks(Earlier)), file.left(80).constData());
    QVERIFY2(file.size() > UniformBreaks(Earlier).size(), "nothing of this run was saved");
    QVERIFY(record.sent.startsWith(file.mid(UniformBreaks(Earlier).size())));
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files), (QStringList{"calls.BAK", "calls.txt"}));
#endif
}

QTEST_GUILESS_MAIN(StopSignalsTest)
#include "stop_signals_test.moc"
