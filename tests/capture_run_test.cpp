// Whole runs of the real program against devices on loopback addresses:
// how a capture starts, goes on and ends, what reaches the device and when,
// what ends up in the capture file and its backup, the log and the exit
// status. All runs are started together in initTestCase and collected by the
// test functions, so the waiting for idle timers overlaps.

#include "DeviceTexts.h"
#include "DralmoRun.h"
#include "LoopbackPeers.h"
#include "TestAddress.h"
#include "TestDevices.h"
#include "UnderWine.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <vector>

namespace {


// An earlier capture with every kind of line break and no break at its end.
const QByteArray Earlier("earlier 1\nearlier 2\rearlier 3\r\n\r\nlast, no break ");

// Timing bounds: shared machines are noisy, so these only tell "about 3000 ms
// later" from "at once" or "a full period too late".
constexpr qint64 IdleEarliestMs = 2900;
constexpr qint64 IdleLatestMs = 4500;

enum class Device { Simulator, Scripted, Refusing, NeverAnswering };

// How a case's run ends, which decides the test function that checks it.
enum class Ending {
    Idle,         // the idle period after the last data
    DeviceEnds,   // the device closes or resets the connection
    NoConnection, // the connection is never made
};

struct Case {
    QString address;
    Device device = Device::Scripted;
    Ending ending = Ending::Idle;
    QStringList simulatorOptions;
    DeviceScript script;
    QByteArray simulatorFile; // sent by the simulator with --file
    QString fileName = QStringLiteral("calls.txt");
    bool earlierFile = true;
    bool backupPresent = false; // a later run: the backup is there already
};

const QByteArray OlderBackup("older backup\r\n");

QByteArray AllByteValues()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes += char(value);
    return bytes;
}

// Bytes the device sends with --file: lone breaks, NUL and high bytes,
// in several lines so that they come in more than one burst.
const QByteArray SimulatorFileBytes = QByteArray("line one\r\nline two\n")
    + QByteArrayLiteral("nul \0 here\r\n") + QByteArray("lone CR\rhigh \xff\xfe\x80\r\n")
    + QByteArray("no break at the end");

std::vector<std::pair<QString, Case>> Cases()
{
    std::vector<std::pair<QString, Case>> cases;
    auto add = [&](const char *name, Case c) { cases.emplace_back(QString::fromLatin1(name), std::move(c)); };

    Case records{TestAddress(TestBlock::CaptureRun, 100), Device::Simulator};
    records.simulatorOptions = {"--records", "9", "--burst-lines", "3", "--burst-pause-ms", "700"};
    records.fileName = QStringLiteral("log/calls.dat"); // backup in the working directory
    add("call records from the simulator", records);

    Case file{TestAddress(TestBlock::CaptureRun, 101), Device::Simulator};
    file.simulatorOptions = {"--burst-lines", "2", "--burst-pause-ms", "600"};
    file.simulatorFile = SimulatorFileBytes;
    file.earlierFile = false;
    add("a file's bytes from the simulator, no earlier capture", file);

    Case bytes{TestAddress(TestBlock::CaptureRun, 102)};
    bytes.script = {{100, DeviceStep::Send, QByteArrayLiteral("\x00\x01 first\r\n")},
                    {300, DeviceStep::Send, QByteArray("lone CR\rlone LF\nhigh \xff\xfe\x80 split ")},
                    {400, DeviceStep::Send, QByteArray("\r")},
                    {300, DeviceStep::Send, QByteArray("\nafter the split\r\n")},
                    {400, DeviceStep::Send, AllByteValues()}};
    add("every byte value", bytes);

    add("device accepts and never sends", Case{TestAddress(TestBlock::CaptureRun, 103)});

    Case later{TestAddress(TestBlock::CaptureRun, 10)};
    later.script = {{100, DeviceStep::Send, "later run\r\n"}};
    later.backupPresent = true;
    add("a later run, the backup is there", later);

    Case intervals{TestAddress(TestBlock::CaptureRun, 104)};
    intervals.script.append({100, DeviceStep::Send, "record 1\r\n"});
    for (int i = 2; i <= 5; ++i)
        intervals.script.append({1500, DeviceStep::Send, QStringLiteral("record %1\r\n").arg(i).toLatin1()});
    add("data every 1500 ms", intervals);

    Case closes{TestAddress(TestBlock::CaptureRun, 105), Device::Scripted, Ending::DeviceEnds};
    closes.script = {{100, DeviceStep::Send, "first\r\n"},
                     {400, DeviceStep::Send, QByteArrayLiteral("second\0\xff")},
                     {0, DeviceStep::Close, {}}};
    add("device closes right after its data", closes);

    Case resets{TestAddress(TestBlock::CaptureRun, 106), Device::Scripted, Ending::DeviceEnds};
    resets.script = {{100, DeviceStep::Send, "first\r\n"},
                     {400, DeviceStep::Send, "second\r"},
                     {0, DeviceStep::Reset, {}}};
    add("device resets right after its data", resets);

    Case simulatorResets{TestAddress(TestBlock::CaptureRun, 109), Device::Simulator, Ending::DeviceEnds};
    simulatorResets.simulatorOptions = {"--records", "9", "--burst-lines", "2", "--reset-after", "150"};
    add("simulator resets after 150 bytes", simulatorResets);

    add("connection refused", Case{TestAddress(TestBlock::CaptureRun, 107), Device::Refusing, Ending::NoConnection});
    add("connection attempt never answered", Case{TestAddress(TestBlock::CaptureRun, 108), Device::NeverAnswering, Ending::NoConnection});
    return cases;
}

struct Launched {
    Case setup;
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<ScriptedDevice> scripted;
    std::unique_ptr<SimulatedDevice> simulated;
    std::unique_ptr<NeverAnsweringListener> neverAnswering;
    QProcess *process = nullptr;
    QString failure; // why it could not be started
};

// A finished run and everything it left behind.
struct Outcome {
    DralmoRun run;
    DeviceRecord device;
    QByteArray earlierUniform; // what the capture file starts with
    QByteArray data;           // the device's data as the file must hold it
    QByteArray file;
    QStringList entries; // the working directory's files, sorted
    QByteArray backup;
    QString address;

    qint64 At(const QString &line) const // epoch ms of a log line, -1 if none
    {
        const qint64 ms = run.MsOf(line);
        return ms < 0 ? -1 : run.startedAtMs + ms;
    }
    qint64 EndedAt() const { return run.startedAtMs + run.elapsedMs; }
    QString Describe() const
    {
        return QStringLiteral("log: %1\ndevice: %2\nstderr: %3")
            .arg(run.log.join(" | "), device.log.join(" | "), QString::fromLocal8Bit(run.rawStderr));
    }
};

QByteArray Utf8(const QString &text)
{
    return text.toUtf8();
}

// The run's report in the log: what was loaded, what was saved, the exit
// status, with the figures the files and the run show.
void CheckRunReport(const DralmoRun &run, const QString &fileName, const QString &loaded, const QByteArray &file,
                    qint64 received)
{
    QCOMPARE(run.report.size(), 3);
    QCOMPARE(run.report.at(0), loaded);
    static const QRegularExpression saved(QStringLiteral("^saved (\\d+) bytes to (.+), (\\d+) received in this run, in (\\d+\\.\\d) s$"));
    const QRegularExpressionMatch match = saved.match(run.report.at(1));
    QVERIFY2(match.hasMatch(), qPrintable(run.report.at(1)));
    QCOMPARE(match.captured(1).toLongLong(), qint64(file.size()));
    QCOMPARE(match.captured(2), fileName);
    QCOMPARE(match.captured(3).toLongLong(), received);
    // T is rounded to a tenth of a second.
    const qint64 savedAfterMs = qint64(match.captured(4).toDouble() * 1000);
    QVERIFY2(savedAfterMs <= run.elapsedMs + 50 && savedAfterMs >= run.elapsedMs - 1500,
             qPrintable(QStringLiteral("%1 ms, the run took %2 ms").arg(savedAfterMs).arg(run.elapsedMs)));
    QCOMPARE(run.report.at(2), QStringLiteral("exit status %1").arg(run.exitCode));
}

} // namespace

class CaptureRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void capturesUntilIdle_data();
    void capturesUntilIdle();
    void deviceEndsConnection_data();
    void deviceEndsConnection();
    void connectionNeverMade_data();
    void connectionNeverMade();
    void unresolvableHostEndsAtOnce();

private:
    void AddRows(Ending ending); // the cases that end so
    QString Collect(const QString &name, Outcome &outcome); // empty, or what went wrong
    void CheckFiles(const Outcome &outcome, const Launched &launched);
    void CheckReport(const Outcome &outcome, const Launched &launched);

    QTemporaryDir m_simulatorFiles;
    std::map<QString, Launched> m_launched;
};

void CaptureRunTest::initTestCase()
{
    QVERIFY(m_simulatorFiles.isValid());
    for (auto &[name, setup] : Cases()) {
        Launched &launched = m_launched[name];
        launched.setup = setup;
        launched.directory = std::make_unique<QTemporaryDir>();
        const QString directory = launched.directory->path();
        if (setup.earlierFile) {
            const QString path = QDir(directory).filePath(setup.fileName);
            QDir().mkpath(QFileInfo(path).path());
            QVERIFY(WriteFileBytes(path, Earlier));
            if (setup.backupPresent)
                QVERIFY(WriteFileBytes(QDir(directory).filePath(QStringLiteral("calls.BAK")), OlderBackup));
        } else if (setup.fileName.contains(u'/')) {
            QDir(directory).mkpath(QFileInfo(setup.fileName).path());
        }

        switch (setup.device) {
        case Device::Simulator: {
            QStringList options = setup.simulatorOptions;
            if (!setup.simulatorFile.isNull()) {
                const QString path = m_simulatorFiles.filePath(setup.address + ".bin");
                QVERIFY(WriteFileBytes(path, setup.simulatorFile));
                options << "--file" << path;
            }
            options << "--lifetime-ms" << "30000";
            launched.simulated = std::make_unique<SimulatedDevice>();
            if (!launched.simulated->Start(setup.address, options))
                launched.failure = "the simulator did not start listening";
            break;
        }
        case Device::Scripted:
            launched.scripted = std::make_unique<ScriptedDevice>(QHostAddress(setup.address), setup.script);
            if (!launched.scripted->Start())
                launched.failure = "the scripted device cannot listen";
            break;
        case Device::Refusing:
            break;
        case Device::NeverAnswering:
            launched.neverAnswering = std::make_unique<NeverAnsweringListener>();
            if (!launched.neverAnswering->Listen(QHostAddress(setup.address)))
                launched.failure = "the never answering listener cannot listen";
            break;
        }
        if (launched.failure.isEmpty())
            launched.process = StartDralmo({setup.address, setup.fileName}, directory);
    }
}

void CaptureRunTest::cleanupTestCase()
{
    for (auto &[name, launched] : m_launched) {
        if (launched.process)
            FinishDralmo(launched.process, 0); // kills a run nobody collected
        launched.process = nullptr;
    }
    m_launched.clear();
}

void CaptureRunTest::AddRows(Ending ending)
{
    QTest::addColumn<QString>("name");
    for (const auto &[name, setup] : Cases())
        if (setup.ending == ending)
            QTest::newRow(qPrintable(name)) << name;
}

QString CaptureRunTest::Collect(const QString &name, Outcome &outcome)
{
    auto found = m_launched.find(name);
    if (found == m_launched.end())
        return QStringLiteral("no such case");
    Launched &launched = found->second;
    if (!launched.failure.isEmpty() || !launched.process)
        return launched.failure.isEmpty() ? QStringLiteral("collected twice") : launched.failure;
    const Case &setup = launched.setup;
    outcome.address = setup.address;
    outcome.run = FinishDralmo(launched.process, 25000);
    launched.process = nullptr;
    if (launched.scripted)
        outcome.device = launched.scripted->Finish();
    if (launched.simulated)
        outcome.device = launched.simulated->Finish();
    outcome.earlierUniform = setup.earlierFile ? UniformBreaks(Earlier) : QByteArray();
    outcome.data = setup.device == Device::Simulator ? setup.simulatorFile : outcome.device.sent;
    const QDir directory(launched.directory->path());
    outcome.file = ReadFileBytes(directory.filePath(setup.fileName));
    outcome.entries = directory.entryList(QDir::Files, QDir::Name);
    outcome.backup = ReadFileBytes(directory.filePath(QStringLiteral("calls.BAK")));
    if (!outcome.run.finished)
        return "dralmo did not end by itself\n" + outcome.Describe();
    return {};
}

// The capture file holds the earlier capture (breaks made uniform) and then
// the device's data byte for byte; the backup holds the earlier capture as it was.
void CaptureRunTest::CheckFiles(const Outcome &o, const Launched &launched)
{
    if (launched.setup.simulatorFile.isNull() && launched.setup.device == Device::Simulator) {
        // Made-up records, not known byte by byte: as many bytes as were
        // sent, in whole CR LF lines but for one cut by the device's end.
        QVERIFY2(o.file.startsWith(o.earlierUniform), o.file.constData());
        const QByteArray data = o.file.mid(o.earlierUniform.size());
        QCOMPARE(qint64(data.size()), o.device.sentTotal);
        static const QRegularExpression line(QStringLiteral("^[\\x20-\\x7e]+\\r$"));
        static const QRegularExpression cutLine(QStringLiteral("^[\\x20-\\x7e]*$"));
        const QList<QByteArray> pieces = data.split('\n');
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
            QVERIFY2(line.match(QString::fromLatin1(pieces.at(i))).hasMatch(), pieces.at(i).constData());
        QVERIFY2(cutLine.match(QString::fromLatin1(pieces.last())).hasMatch(), pieces.last().constData());
    } else {
        QCOMPARE(o.file, o.earlierUniform + o.data);
    }
    CheckReport(o, launched);
    if (launched.setup.backupPresent) {
        QCOMPARE(o.backup, OlderBackup);
    } else if (launched.setup.earlierFile) {
        QCOMPARE(o.backup, Earlier);
        QVERIFY(o.entries.contains(QStringLiteral("calls.BAK")));
    } else {
        QVERIFY2(!o.entries.contains(QStringLiteral("calls.BAK")), qPrintable(o.entries.join(' ')));
    }
}

void CaptureRunTest::CheckReport(const Outcome &o, const Launched &launched)
{
    const Case &setup = launched.setup;
    QString loaded = QStringLiteral("no earlier capture");
    if (setup.earlierFile)
        loaded = QStringLiteral("loaded %1 bytes from %2; ").arg(Earlier.size()).arg(setup.fileName)
               + (setup.backupPresent ? QStringLiteral("no backup made, calls.BAK exists")
                                      : QStringLiteral("backup made as calls.BAK"));
    CheckRunReport(o.run, setup.fileName, loaded, o.file, o.file.size() - o.earlierUniform.size());
}

void CaptureRunTest::capturesUntilIdle_data()
{
    AddRows(Ending::Idle);
}

// The capture ends by itself 3000 ms after the last data: the stop code, then
// 200 ms later the abortive close (end of stream, reset), the save, exit 0.
void CaptureRunTest::capturesUntilIdle()
{
    QFETCH(QString, name);
    Outcome o;
    const QString problem = Collect(name, o);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const DeviceRecord &device = o.device;
    const QString details = o.Describe();
    QCOMPARE(o.run.exitCode, 0);
    QCOMPARE(o.run.log, (QStringList{"connected to " + o.address, NoConnetion}));

    // The start code on connecting, the stop code at the end, nothing else.
    QVERIFY2(device.accepted, qPrintable(details));
    QCOMPARE(device.received.toHex(' '), (StartCode + StopCode).toHex(' '));
    QVERIFY2(device.ArrivalOf(0) - o.run.startedAtMs < 2000, qPrintable(details));

    // Data less than 3000 ms apart keeps the capture going.
    for (qsizetype i = 1; i < device.sentAt.size(); ++i)
        QVERIFY2(device.sentAt.at(i) - device.sentAt.at(i - 1) < 2500,
                 "the device paused too long for this case\n" + Utf8(details));
    const qint64 stopAt = device.ArrivalOf(StartCode.size());
    const qint64 idleFrom = device.sentAt.isEmpty() ? o.run.startedAtMs : device.LastSent();
    QVERIFY2(stopAt - idleFrom >= IdleEarliestMs && stopAt - idleFrom <= IdleLatestMs,
             qPrintable(QStringLiteral("stop code %1 ms after the last data\n").arg(stopAt - idleFrom) + details));
    if (!device.sentAt.isEmpty())
        QVERIFY2(stopAt - device.sentAt.first() > device.LastSent() - device.sentAt.first() + IdleEarliestMs,
                 qPrintable(details));

    // The stop sequence blocks 200 ms, then closes: end of stream, then reset.
    QVERIFY2(device.endOfStreamAt - stopAt >= 150 && device.endOfStreamAt - stopAt <= 1500,
             qPrintable(QStringLiteral("end of stream %1 ms after the stop code\n").arg(device.endOfStreamAt - stopAt)
                        + details));
    if (device.resetKnown)
        QVERIFY2(device.resetAt >= device.endOfStreamAt, qPrintable(details));
    QVERIFY2(o.At(NoConnetion) >= stopAt + 100, qPrintable(details));
    QVERIFY2(o.EndedAt() >= stopAt + 150 && o.EndedAt() <= stopAt + 2500,
             qPrintable(QStringLiteral("ended %1 ms after the stop code\n").arg(o.EndedAt() - stopAt) + details));

    CheckFiles(o, m_launched.at(name));
    if (!device.resetKnown)
        QSKIP("all checked but the reset: the simulator cannot tell it from an orderly end on Windows "
              "(the scripted devices check it)");
}

void CaptureRunTest::deviceEndsConnection_data()
{
    AddRows(Ending::DeviceEnds);
}

// The device goes away mid-capture: its data is kept, the status shows it at
// once, and 3000 ms after the last data the stop sequence's send fails: the
// error ending, saved, exit 1.
void CaptureRunTest::deviceEndsConnection()
{
    QFETCH(QString, name);
    Outcome o;
    const QString problem = Collect(name, o);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const DeviceRecord &device = o.device;
    const QString details = o.Describe();
    const DeviceScript &script = m_launched.at(name).setup.script;
    if (RunningUnderWine() && !script.isEmpty() && script.last().action == DeviceStep::Reset
        && script.last().afterMs == 0) {
        QCOMPARE(device.received.left(StartCode.size()).toHex(' '), StartCode.toHex(' '));
        QVERIFY2(device.endedAt > 0 && device.sentTotal > 0, qPrintable(details));
        CheckFiles(o, m_launched.at(name));
        QSKIP("data and files checked; under Wine a reset right behind the device's data does not reach "
              "dralmo, so its exit status, log and timing are checked on Linux only");
    }
    QCOMPARE(o.run.exitCode, 1);
    const bool reset = name.contains(QStringLiteral("resets"));
    QCOMPARE(o.run.log, (QStringList{"connected to " + o.address, PeerEndedLine(o.address, reset), NoConnetion,
                                     ConnectionError}));
    QCOMPARE(device.received.toHex(' '), StartCode.toHex(' '));
    QVERIFY2(device.endedAt > 0 && device.sentTotal > 0, qPrintable(details));

    const qint64 noConnectionAt = o.At(NoConnetion);
    QVERIFY2(noConnectionAt >= device.endedAt - 50 && noConnectionAt <= device.endedAt + 1500,
             qPrintable(QStringLiteral("\"no connetion\" %1 ms after the device ended\n")
                            .arg(noConnectionAt - device.endedAt) + details));
    const qint64 errorAt = o.At(ConnectionError);
    const qint64 idle = errorAt - device.LastSent();
    QVERIFY2(idle >= IdleEarliestMs && idle <= IdleLatestMs,
             qPrintable(QStringLiteral("error %1 ms after the last data\n").arg(idle) + details));
    QVERIFY2(o.EndedAt() >= errorAt && o.EndedAt() <= errorAt + 1500, qPrintable(details));

    CheckFiles(o, m_launched.at(name));
}

void CaptureRunTest::connectionNeverMade_data()
{
    AddRows(Ending::NoConnection);
}

// No connection ever comes about: about 3000 ms after the start the stop
// sequence finds no link, the error ending saves the loaded text, exit 1.
void CaptureRunTest::connectionNeverMade()
{
    QFETCH(QString, name);
    Outcome o;
    const QString problem = Collect(name, o);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString details = o.Describe();
    QCOMPARE(o.run.exitCode, 1);
    const qint64 errorMs = o.run.MsOf(ConnectionError);
    QVERIFY2(errorMs >= IdleEarliestMs && errorMs <= IdleLatestMs,
             qPrintable(QStringLiteral("error %1 ms after the start\n").arg(errorMs) + details));
    if (m_launched.at(name).setup.device == Device::Refusing) {
        // The refused attempt still raises the connected event (its status
        // is not logged); the log says why it failed.
        QCOMPARE(o.run.log, (QStringList{"connection to " + o.address + " failed: connection refused", NoConnetion,
                                         ConnectionError}));
        QVERIFY2(o.run.MsOf(NoConnetion) < 2000, qPrintable(details));
    } else {
        static const QRegularExpression noAnswer(QStringLiteral("^no answer from (\\S+) in \\d+\\.\\d s$"));
        const QRegularExpressionMatch match = noAnswer.match(o.run.log.value(0));
        QVERIFY2(match.hasMatch() && match.captured(1) == o.address, qPrintable(o.run.log.value(0)));
        QCOMPARE(o.run.log.mid(1), (QStringList{NoConnetion, ConnectionError}));
        QVERIFY2(o.run.MsOf(NoConnetion) >= IdleEarliestMs, qPrintable(details));
    }
    QVERIFY2(o.run.elapsedMs >= errorMs && o.run.elapsedMs <= errorMs + 1500, qPrintable(details));
    CheckFiles(o, m_launched.at(name));
}

// A host name that cannot be resolved: the error comes during start-up and
// the program ends at once, the loaded text saved. The lookup runs in a
// network namespace of its own with only loopback, so it fails without
// leaving the machine.
void CaptureRunTest::unresolvableHostEndsAtOnce()
{
    const QStringList wrapper{"unshare", "--net", "sh", "-c", "ip link set lo up 2>/dev/null; exec \"$0\" \"$@\""};
    QProcess probe;
    probe.start(wrapper.first(), wrapper.mid(1) + QStringList{"true"});
    if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("needs a private network namespace with only loopback (unshare --net: Linux, as root)");

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), Earlier));
    const DralmoRun run = RunDralmo({"device.invalid", "calls.txt"}, directory.path(), 15000, wrapper);

    QVERIFY2(run.finished, run.rawStderr.constData());
    QCOMPARE(run.exitCode, 1);
    // The log says why, in the system's words: only the line's form is fixed.
    QCOMPARE(run.log.size(), 2);
    static const QRegularExpression reason(QStringLiteral("^connection to device\\.invalid failed: [a-z].+$"));
    QVERIFY2(reason.match(run.log.first()).hasMatch(), qPrintable(run.log.first()));
    QCOMPARE(run.log.last(), ConnectionError);
    QVERIFY2(run.elapsedMs < 2500, QByteArray::number(run.elapsedMs)); // not the idle timer's end
    QCOMPARE(ReadFileBytes(directory.filePath("calls.txt")), UniformBreaks(Earlier));
    QCOMPARE(ReadFileBytes(directory.filePath("calls.BAK")), Earlier);
    CheckRunReport(run, QStringLiteral("calls.txt"),
                   QStringLiteral("loaded %1 bytes from calls.txt; backup made as calls.BAK").arg(Earlier.size()),
                   UniformBreaks(Earlier), 0);
}

QTEST_GUILESS_MAIN(CaptureRunTest)
#include "capture_run_test.moc"
