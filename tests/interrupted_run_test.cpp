// Runs of the real program that are killed (SIGKILL) or overlap, and the
// next run on the same capture file: what was received reaches the capture
// file exactly once, nothing is left beside it, and a second run on a file
// in use goes at once.

#include "DralmoRun.h"
#include "fs/FileIdentity.h"
#include "TestAddress.h"
#include "TestDevices.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

const QByteArray Earlier("earlier 1\nearlier 2\rlast, no break ");
const QByteArray Older("the backup of an older run\r\n");
const QByteArray SecondRunData("second run\r\n");

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QByteArray Sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A device that sends a piece every 100 ms for `pieces` pieces: lone CR and
// LF, a zero byte and high bytes, so that any conversion shows.
DeviceScript SteadyFlow(int pieces)
{
    DeviceScript script;
    for (int i = 0; i < pieces; ++i) {
        script.append({100, DeviceStep::Send,
                       QStringLiteral("piece %1 lone CR\r lone LF\n").arg(i).toLatin1()
                           + QByteArrayLiteral("zero \0 high \xff\xfe\r\n")});
    }
    return script;
}

QStringList Entries(const QString &directory)
{
    QStringList entries = QDir(directory).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

// The short side-file name for a capture file name too long to take a suffix.
QString ShortSideName(const QString &captureName, const char *suffix)
{
    return QStringLiteral("dralmo-") + QString::fromLatin1(Sha256(QFile::encodeName(captureName)).left(8).toHex())
           + QLatin1String(suffix);
}

// Runs against devices that send SecondRunData and then nothing, so that
// they end by themselves 3 s later; started together, so that their idle
// periods overlap.
struct NextRun {
    QString address;
    QString fileName;
    QString directory;
};

QList<DralmoRun> SecondRuns(const QList<NextRun> &runs)
{
    std::vector<std::unique_ptr<ScriptedDevice>> devices;
    QList<QProcess *> processes;
    for (const NextRun &run : runs) {
        devices.push_back(std::make_unique<ScriptedDevice>(
            QHostAddress(run.address), DeviceScript{{100, DeviceStep::Send, SecondRunData}}, 10000));
        processes << (devices.back()->Start() ? StartDralmo({run.address, run.fileName}, run.directory) : nullptr);
    }
    QList<DralmoRun> results;
    for (QProcess *process : processes)
        results << (process ? FinishDralmo(process) : DralmoRun{});
    for (auto &device : devices)
        device->Finish();
    return results;
}

QString Describe(const DralmoRun &run)
{
    return run.log.join(QStringLiteral(" | "));
}

// How the capture file and its backup stand before the run that is killed.
enum class Before { NewFile, FirstRun, LaterRun };

struct Files {
    QString capture;
    QString backup;
};

void Arrange(Before before, const QString &directory, const Files &files)
{
    if (before != Before::NewFile)
        WriteFileBytes(QDir(directory).filePath(files.capture), Earlier);
    if (before == Before::LaterRun)
        WriteFileBytes(QDir(directory).filePath(files.backup), Older);
}

// The backup is always there by now: on a new file, the second run moved
// the recovered file there.
QStringList ExpectedEntries(const Files &files)
{
    QStringList entries{files.capture, files.backup};
    entries.sort();
    return entries;
}

} // namespace

class InterruptedRunTest : public QObject {
    Q_OBJECT

private slots:
    void killedMidCapture();
    void secondRunOnFileInUse();
    void readOnlyFolderStillCaptures();
};

namespace {

struct KillCase {
    const char *name;
    Before before;
    QString captureName;
    QString address;
    QString secondAddress;
};

// One run killed mid-capture, and what it left.
struct Killed {
    KillCase setup;
    std::unique_ptr<QTemporaryDir> directory;
    Files files;
    QString lock;
    DeviceScript script;
    std::unique_ptr<ScriptedDevice> device;
    QProcess *process = nullptr;
    qint64 killedAt = 0;
    DralmoRun run;
    DeviceRecord record;
};

} // namespace

// Killed while the device keeps sending: the next run puts the dead run's
// bytes into the capture file, then captures on as usual. All cases run
// side by side.
void InterruptedRunTest::killedMidCapture()
{
    // The lock's name must leave room for the ".rmlock" of its removal.
    const QString longName = QString(244, u'c') + QStringLiteral(".txt");
    const QList<KillCase> cases{
        {"first run: the earlier file moved to the backup", Before::FirstRun, "calls.txt", TestAddress(TestBlock::InterruptedRun, 10), TestAddress(TestBlock::InterruptedRun, 11)},
        {"later run: the backup exists, the file stays", Before::LaterRun, "calls.txt", TestAddress(TestBlock::InterruptedRun, 12), TestAddress(TestBlock::InterruptedRun, 13)},
        {"new capture file", Before::NewFile, "calls.txt", TestAddress(TestBlock::InterruptedRun, 14), TestAddress(TestBlock::InterruptedRun, 15)},
        {"name too long for a suffix", Before::FirstRun, longName, TestAddress(TestBlock::InterruptedRun, 16), TestAddress(TestBlock::InterruptedRun, 17)},
    };

    std::vector<Killed> killed(cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        Killed &k = killed[i];
        k.setup = cases.at(i);
        k.directory = std::make_unique<QTemporaryDir>();
        QVERIFY(k.directory->isValid());
        const QString name = k.setup.captureName;
        k.files = {name, name.left(name.lastIndexOf(u'.')) + QStringLiteral(".BAK")};
        Arrange(k.setup.before, k.directory->path(), k.files);
        const bool longName = name.size() > 240;
        k.lock = k.directory->filePath(longName ? ShortSideName(name, ".lock") : name + ".lock");
        k.script = SteadyFlow(40);
        k.device = std::make_unique<ScriptedDevice>(QHostAddress(k.setup.address), k.script, 15000);
        QVERIFY(k.device->Start());
        k.process = StartDralmo({k.setup.address, name}, k.directory->path());
    }
    QTest::qWait(2000);
    for (Killed &k : killed) {
        QVERIFY2(QFileInfo(k.lock).isFile(), k.setup.name);
        k.process->kill();
        k.killedAt = Now();
    }
    QList<NextRun> next;
    QList<QByteArray> left;
    QList<std::optional<FileIdentity>> identities;
    for (Killed &k : killed) {
        k.run = FinishDralmo(k.process, 5000);
        k.record = k.device->FinishAfterTheRun();
        QVERIFY2(k.run.exitCode == -1, k.setup.name);
        const QString capture = QDir(k.directory->path()).filePath(k.setup.captureName);
        left << ReadFileBytes(capture);
        identities << IdentityOf(capture);
        next << NextRun{k.setup.secondAddress, k.setup.captureName, k.directory->path()};
    }
    const QList<DralmoRun> seconds = SecondRuns(next);

    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Killed &k = killed[i];
        const DralmoRun &second = seconds.at(i);
        const QString what = QString::fromLatin1(k.setup.name) + QStringLiteral(": ") + Describe(second);
        // What had reached dralmo a second before the kill.
        qint64 due = 0;
        for (int s = 0; s < k.record.sentAt.size(); ++s) {
            if (k.record.sentAt.at(s) <= k.killedAt - 1000)
                due += k.script.at(s).bytes.size();
        }
        QVERIFY2(due > 0, qPrintable(what));
        // The killed run left the earlier content, uniform, and what it
        // received as it came, up to at least what was due.
        const QByteArray base = k.setup.before == Before::NewFile ? QByteArray() : UniformBreaks(Earlier);
        const QByteArray &killedLeft = left.at(i);
        const qint64 kept = killedLeft.size() - base.size();
        QVERIFY2(killedLeft.startsWith(base) && kept >= due && kept <= k.record.sent.size()
                     && killedLeft.mid(base.size()) == k.record.sent.left(kept),
                 qPrintable(QStringLiteral("kept %1 of %2, due %3; %4")
                                .arg(kept).arg(k.record.sent.size()).arg(due).arg(what)));
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(what));

        const QDir directory(k.directory->path());
        const QString capture = directory.filePath(k.files.capture);
        QVERIFY2(ReadFileBytes(capture) == UniformBreaks(killedLeft) + SecondRunData, qPrintable(what));
        QVERIFY2(IdentityOf(capture) == identities.at(i), qPrintable(what));
        // On a new file the second run made the backup of what the first left.
        const QByteArray backup = k.setup.before == Before::NewFile    ? killedLeft
                                  : k.setup.before == Before::FirstRun ? Earlier
                                                                       : Older;
        QVERIFY2(ReadFileBytes(directory.filePath(k.files.backup)) == backup, qPrintable(what));
        QCOMPARE(Entries(directory.path()), ExpectedEntries(k.files));
    }
}

// The second run on a capture file in use ends at once with status 5 and
// touches nothing; the first captures on, whole.
void InterruptedRunTest::secondRunOnFileInUse()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), Earlier));

    const DeviceScript script = SteadyFlow(25);
    ScriptedDevice firstDevice(TestHostAddress(TestBlock::InterruptedRun, 30), script, 15000);
    QVERIFY(firstDevice.Start());
    QProcess *first = StartDralmo({TestAddress(TestBlock::InterruptedRun, 30), "calls.txt"}, directory.path());
    QTest::qWait(1000);

    ScriptedDevice secondDevice(TestHostAddress(TestBlock::InterruptedRun, 31), {{100, DeviceStep::Send, "x"}}, 4000);
    QVERIFY(secondDevice.Start());
    const DralmoRun second = RunDralmo({TestAddress(TestBlock::InterruptedRun, 31), "calls.txt"}, directory.path(), 10000);
    QVERIFY2(second.finished && second.exitCode == 5, qPrintable(Describe(second)));
    QVERIFY2(second.elapsedMs < 2000, qPrintable(QString::number(second.elapsedMs)));
    QCOMPARE(second.Count(QStringLiteral("capture file calls.txt is in use by another run")), 1);
    QVERIFY(second.log.filter(QStringLiteral("connected to")).isEmpty());
    QVERIFY(!secondDevice.FinishAfterTheRun().accepted);
    // The first run's lock is still there, its backup untouched.
    QVERIFY(QFileInfo(directory.filePath("calls.txt.lock")).isFile());
    QCOMPARE(ReadFileBytes(directory.filePath("calls.BAK")), Earlier);

    const DralmoRun firstRun = FinishDralmo(first, 15000);
    const DeviceRecord record = firstDevice.Finish();
    QVERIFY2(firstRun.finished && firstRun.exitCode == 0, qPrintable(Describe(firstRun)));
    QCOMPARE(record.sentAt.size(), script.size());
    QCOMPARE(ReadFileBytes(directory.filePath("calls.txt")), UniformBreaks(Earlier) + record.sent);
    // Its data held lone breaks: the mark says where the next run makes them uniform.
    QCOMPARE(Entries(directory.path()), (QStringList{"calls.BAK", "calls.txt", "calls.txt.lone-breaks"}));
}

// A capture file in a read-only folder, a symbolic link to a file that can
// be written: no lock, but the capture goes on into the file, and the log
// says once that the run is not protected.
void InterruptedRunTest::readOnlyFolderStillCaptures()
{
#ifndef Q_OS_LINUX
    QSKIP("needs Linux mount namespaces to make a folder read-only for root too");
#else
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QDir root(directory.path());
    QVERIFY(root.mkpath("ro") && root.mkpath("rw"));
    QVERIFY(WriteFileBytes(root.filePath("rw/calls.txt"), Earlier));
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 97\n"
        "ln -s ../rw/calls.txt \"$1/calls.txt\" || exit 97\n"
        "mount -o remount,ro \"$1\" || exit 97\n"
        "shift; exec \"$@\"\n");
    const QStringList wrapper{"unshare", "--mount", "--propagation", "private",
                              "sh", "-c", script, "sh", root.filePath("ro")};

    const QByteArray data("in memory only\r\n");
    ScriptedDevice device(TestHostAddress(TestBlock::InterruptedRun, 50), {{100, DeviceStep::Send, data}}, 10000);
    QVERIFY(device.Start());
    const DralmoRun run = RunDralmo({TestAddress(TestBlock::InterruptedRun, 50), "ro/calls.txt"}, directory.path(), 20000, wrapper);
    if (run.exitCode == 97)
        QSKIP("no private tmpfs mount here (needs root)");
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(Describe(run) + run.rawStderr));
    QCOMPARE(run.log.filter(QStringLiteral("this run is not protected")).size(), 1);
    QCOMPARE(ReadFileBytes(root.filePath("rw/calls.txt")), UniformBreaks(Earlier) + data);
    QCOMPARE(Entries(root.filePath("rw")), QStringList{"calls.txt"});
#endif
}

QTEST_GUILESS_MAIN(InterruptedRunTest)
#include "interrupted_run_test.moc"
