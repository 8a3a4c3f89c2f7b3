// The capture file as the store of long runs and long histories: a file
// over 2^31 bytes continued in place, readers that follow the file, edits
// in a window that shows only the file's end, and runs killed while they
// make line breaks uniform or save an edit.

#include "DralmoRun.h"
#include "fs/FileIdentity.h"
#include "store/LoneBreaksMark.h"
#include "Seams.h"
#include "TestAddress.h"
#include "TestDevices.h"
#include "TestRandom.h"
#include "UnderWine.h"

#include "view/CaptureMemo.h"
#include "store/CaptureStore.h"
#include "view/CaptureText.h"
#include "ui/ReceivedPath.h"
#include "ui/EndProgram.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr char EditStepVariable[] = "STORE_TEST_EDIT"; // "address file": the child types, then Stop

const QByteArray SecondRunData("second run\r\n");

// The window of the runs here, in the test process and in the program's:
// small, so that histories of a few hundred KB reach past it.
constexpr qint64 Window = 256 * 1024;

// Call records of `count` lines, each ending with `lineEnd`.
QByteArray Records(int count, const QByteArray &lineEnd, int first = 0)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * (31 + lineEnd.size()));
    char line[] = "call 000000000 00:03:17 ext 204";
    for (int i = first; i < first + count; ++i) {
        for (int digit = 13, rest = i; digit >= 5; --digit, rest /= 10)
            line[digit] = char('0' + rest % 10);
        bytes.append(line, 31).append(lineEnd);
    }
    return bytes;
}

QStringList Entries(const QString &directory)
{
    QStringList entries =
        QDir(directory).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

QString Describe(const DralmoRun &run)
{
    return run.log.join(QStringLiteral(" | ")) + QStringLiteral(" || ") + run.report.join(QStringLiteral(" | "));
}

// One run against a device that sends `data` and then nothing.
DralmoRun RunWith(const QString &address, const QByteArray &data, const QString &file, const QString &directory)
{
    DeviceScript script;
    if (!data.isEmpty())
        script.append({100, DeviceStep::Send, data});
    ScriptedDevice device{QHostAddress(address), script, 15000};
    if (!device.Start())
        return {};
    DralmoRun run = RunDralmo({address, file}, directory, 60000);
    device.Finish();
    return run;
}

// A run to be killed: its folder with the history and a backup, a device
// that sends nothing, and the moment of the kill.
struct KilledRun {
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<ScriptedDevice> device;
    int killAfterMs = 0;
    QString address;
    QString secondAddress;
};

// `count` of them on addresses from 256 + firstHost on (the next runs 10 further), killed
// at random moments from `killFrom` on, within `killSpan` ms.
std::vector<KilledRun> ArrangeKills(int count, const QByteArray &history, int firstHost, int killFrom, int killSpan)
{
    QRandomGenerator random = TestRandom();
    std::vector<KilledRun> runs(count);
    for (int i = 0; i < count; ++i) {
        KilledRun &run = runs[i];
        run.directory = std::make_unique<QTemporaryDir>();
        const QDir dir(run.directory->path());
        run.address = TestAddress(TestBlock::Store, 256 + firstHost + i);
        run.secondAddress = TestAddress(TestBlock::Store, 256 + firstHost + 10 + i);
        run.killAfterMs = killFrom + int(random.bounded(killSpan));
        run.device = std::make_unique<ScriptedDevice>(QHostAddress(run.address), DeviceScript{}, 15000);
        if (!run.directory->isValid() || !WriteFileBytes(dir.filePath("calls.txt"), history)
            || !WriteFileBytes(dir.filePath("calls.BAK"), "backup\r\n") || !run.device->Start())
            return {};
    }
    return runs;
}

// One more run after each kill, all at once: each file holds what
// `expected` gives for it and the data of that run, and nothing is beside
// it but the backup.
void CheckNextRuns(const std::vector<KilledRun> &killed, const std::function<QByteArray(size_t)> &expected)
{
    std::vector<std::unique_ptr<ScriptedDevice>> devices;
    std::vector<QProcess *> processes;
    for (const KilledRun &run : killed) {
        devices.push_back(std::make_unique<ScriptedDevice>(
            QHostAddress(run.secondAddress), DeviceScript{{100, DeviceStep::Send, SecondRunData}}, 15000));
        QVERIFY(devices.back()->Start());
        processes.push_back(StartDralmo({run.secondAddress, "calls.txt"}, run.directory->path()));
    }
    for (size_t i = 0; i < killed.size(); ++i) {
        const DralmoRun second = FinishDralmo(processes[i], 60000);
        devices[i]->Finish();
        const QDir dir(killed[i].directory->path());
        const QString what = QStringLiteral("killed after %1 ms: %2").arg(killed[i].killAfterMs).arg(Describe(second));
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(what));
        QVERIFY2(ReadFileBytes(dir.filePath("calls.txt")) == expected(i) + SecondRunData, qPrintable(what));
        QVERIFY2(Entries(dir.path()) == (QStringList{"calls.BAK", "calls.txt"}),
                 qPrintable(what + Entries(dir.path()).join(u' ')));
    }
}

// The child: the window on the capture file with a device that sends
// nothing; types at the window's start, presses Stop and says when.
int RunEditStep()
{
    const QStringList arguments = qEnvironmentVariable(EditStepVariable).split(u' ');
    TForm1 form(arguments);
    form.show();
    form.Memo1->SetCaret(0);
    QTest::keyClicks(form.Memo1, QStringLiteral("EDIT"));
    printf("saving\n");
    fflush(stdout);
    QTest::mouseClick(form.bt_stop, Qt::LeftButton);
    printf("saved\n");
    fflush(stdout);
    return EndRequested() ? 0 : 1;
}

} // namespace

class StoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void fileOver2GiBContinuedInPlace();
    void followersSeeEachByteOnce();
    void editsInTheWindowSavedExactly();
    void longRunTrimsTheWindow();
    void killedWhileMakingBreaksUniform();
    void killedWhileSavingAnEdit();
};

void StoreTest::initTestCase()
{
    SetWindowBytes(Window);
    RunWithWindowBytes(Window);
}

void StoreTest::cleanup()
{
    ResetEndRequest();
    CaptureFileName.clear();
}

// A capture file of more than 2^31 bytes (sparse: zero bytes, then a few
// records) is continued in place: the same file, its content kept, the
// run's data after it, and the window holds only its end.
void StoreTest::fileOver2GiBContinuedInPlace()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QDir dir(directory.path());
    const QString capture = dir.filePath("calls.txt");
    const qint64 hole = (qint64(1) << 31) + 4096;
    const QByteArray tail = Records(20, "\r\n");
    {
        QFile file(capture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (!file.resize(hole) || !file.seek(hole) || file.write(tail) != tail.size())
            QSKIP("the file system here cannot hold a sparse file of 2 GiB");
    }
    QVERIFY(WriteFileBytes(dir.filePath("calls.BAK"), "the first run's backup\r\n"));
    const std::optional<FileIdentity> before = IdentityOf(capture);

    const QByteArray data = Records(5, "\r\n", 1000);
    const DralmoRun run = RunWith(TestAddress(TestBlock::Store, 257), data, "calls.txt", dir.path());
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(Describe(run)));
    QVERIFY2(run.report.contains(QStringLiteral("loaded %1 bytes from calls.txt; no backup made, calls.BAK exists")
                                     .arg(hole + tail.size())),
             qPrintable(Describe(run)));

    QCOMPARE(IdentityOf(capture), before);
    QFile file(capture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), hole + tail.size() + data.size());
    QVERIFY(file.seek(hole));
    QCOMPARE(file.readAll(), tail + data);
    QVERIFY(file.seek(0));
    QCOMPARE(file.read(4096), QByteArray(4096, '\0'));
    QVERIFY(file.seek(hole - 4096));
    QCOMPARE(file.read(4096), QByteArray(4096, '\0'));
    QCOMPARE(Entries(dir.path()), (QStringList{"calls.BAK", "calls.txt"}));
}

// Runs without edits on one file: a reader that keeps the file open, and
// `tail -F` where there is one, see every byte once, in order, and the file
// stays the same file.
void StoreTest::followersSeeEachByteOnce()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QDir dir(directory.path());
    const QString capture = dir.filePath("calls.txt");
    QVERIFY(WriteFileBytes(capture, Records(100, "\r\n")));
    QVERIFY(WriteFileBytes(dir.filePath("calls.BAK"), "backup\r\n"));
    const std::optional<FileIdentity> identity = IdentityOf(capture);

    QFile reader(capture);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    QByteArray seen = reader.readAll();
    std::unique_ptr<QProcess> tail;
    if (!RunningUnderWine() && !QStandardPaths::findExecutable(QStringLiteral("tail")).isEmpty()) {
        tail = std::make_unique<QProcess>();
        tail->start(QStringLiteral("tail"), {QStringLiteral("-c"), QStringLiteral("+1"), QStringLiteral("-F"),
                                             QStringLiteral("-s"), QStringLiteral("0.1"), capture});
        QVERIFY(tail->waitForStarted());
    }

    const QStringList addresses{TestAddress(TestBlock::Store, 266), TestAddress(TestBlock::Store, 267), TestAddress(TestBlock::Store, 268)};
    for (int run = 0; run < addresses.size(); ++run) {
        DeviceScript script;
        for (int piece = 0; piece < 5; ++piece)
            script.append({150, DeviceStep::Send, Records(40, "\r\n", 1000 * run + 40 * piece)});
        ScriptedDevice device{QHostAddress(addresses.at(run)), script, 15000};
        QVERIFY(device.Start());
        QProcess *process = StartDralmo({addresses.at(run), "calls.txt"}, dir.path());
        // Read while the run goes, as a follower does.
        while (process->state() != QProcess::NotRunning) {
            QTest::qWait(50);
            seen += reader.readAll();
        }
        const DralmoRun result = FinishDralmo(process);
        device.Finish();
        QVERIFY2(result.exitCode == 0, qPrintable(Describe(result)));
        seen += reader.readAll();
        QCOMPARE(IdentityOf(capture), identity);
    }
    const QByteArray file = ReadFileBytes(capture);
    QVERIFY(file.size() > 100 * 40);
    QVERIFY2(seen == file, "the reader that holds the file open saw other bytes");
    if (tail) {
        QByteArray followed;
        QElapsedTimer clock;
        clock.start();
        while (followed.size() < file.size() && clock.elapsed() < 5000) {
            tail->waitForReadyRead(100);
            followed += tail->readAllStandardOutput();
        }
        tail->kill();
        tail->waitForFinished();
        QVERIFY2(followed == file,
                 qPrintable(QStringLiteral("tail -F saw %1 bytes of %2").arg(followed.size()).arg(file.size())));
    }
    QCOMPARE(Entries(dir.path()), (QStringList{"calls.BAK", "calls.txt"}));
}

// A history longer than the window: the window holds its end only; text
// typed at the window's start and at its end is saved exactly there, the
// bytes before the window untouched.
void StoreTest::editsInTheWindowSavedExactly()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(QDir::setCurrent(directory.path()));
    const QByteArray history = Records(int(4 * Window / 33), "\r\n");
    QVERIFY(history.size() > 3 * Window);
    QVERIFY(WriteFileBytes("calls.txt", history));
    QVERIFY(WriteFileBytes("calls.BAK", "backup\r\n"));

    const QByteArray data = Records(3, "\r\n", 5000);
    ScriptedDevice device{TestHostAddress(TestBlock::Store, 276), {{100, DeviceStep::Send, data}}, 15000};
    QVERIFY(device.Start());
    {
        TForm1 form({TestAddress(TestBlock::Store, 276), "calls.txt"});
        form.show();
        const auto end = [&] {
            const CaptureText *text = form.Memo1->Text();
            return text->ShownOf(text->EndMark() - 200, text->EndMark());
        };
        QTRY_VERIFY_WITH_TIMEOUT(end().contains(QStringLiteral("call 000005002")), 10000);
        // Only the end is in memory, at least the window's bytes.
        const int shown = form.Memo1->Text()->EndMark() + 1;
        QVERIFY2(shown < history.size() - 2 * Window, qPrintable(QString::number(shown)));
        QVERIFY(shown > Window * 31 / 33);
        form.Memo1->SetCaret(0);
        QTest::keyClicks(form.Memo1, QStringLiteral("EDIT"));
        form.Memo1->SetCaret(form.Memo1->Text()->EndMark());
        QTest::keyClicks(form.Memo1, QStringLiteral("TAIL"));
        QTest::mouseClick(form.bt_stop, Qt::LeftButton);
        QVERIFY(EndRequested());
    }
    device.Finish();

    const QByteArray saved = ReadFileBytes("calls.txt");
    const qsizetype at = saved.indexOf("EDIT");
    QVERIFY2(at > 0 && at <= history.size() - Window, qPrintable(QString::number(at)));
    QCOMPARE(saved.at(at - 1), '\n'); // the window starts at a line
    QVERIFY(saved.left(at) == history.left(at));
    QVERIFY(saved.mid(at + 4) == history.mid(at) + data + "TAIL");
    QCOMPARE(ReadFileBytes("calls.BAK"), QByteArray("backup\r\n"));
}

// A run far longer than the window, of every kind of break (CR LF, lone
// CR, lone LF, runs too long for one line, a CR and its LF in two
// arrivals): the window stays bounded while the file takes every byte; an
// edit at the window's start after that is saved at its place.
void StoreTest::longRunTrimsTheWindow()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString file = QDir(directory.path()).filePath("calls.txt");
    CaptureMemo memo;
    CaptureText text(&memo);
    CaptureStore store(text);
    ReceivedPath received(store, &memo);
    store.Open(file);

    QByteArray sent;
    const QByteArray piece = Records(2000, "\r\n") + Records(500, "\n") + QByteArray(5000, 'x') + "\r"
                             + Records(500, "\r") + QByteArray("\0\xff\r", 3);
    while (sent.size() < Window + 8 * 1024 * 1024) {
        received.Add(piece);
        received.Add("\n");  // completes the CR the piece ended with
        received.Flush();
        sent += piece + '\n';
        QVERIFY(text.HeldBytes() < Window + 2 * 1024 * 1024);
    }
    QVERIFY(store.WindowStart() > 5 * 1024 * 1024);
    QVERIFY(sent.size() - store.WindowStart() >= Window);
    QCOMPARE(text.Bytes(), sent.mid(store.WindowStart()));

    text.Edit(0, 0, "EDIT");
    store.Save();
    const QByteArray saved = ReadFileBytes(file);
    QVERIFY(saved == sent.left(store.WindowStart()) + "EDIT" + sent.mid(store.WindowStart()));
}

// A history whose last run left lone LFs over many MB: runs killed at
// random moments while they make them uniform leave the old bytes or the
// new (or the converted part beside the file, which the next run puts in);
// after one more run the file is the history made uniform plus that run's
// data, and nothing is beside it but the backup.
void StoreTest::killedWhileMakingBreaksUniform()
{
    const QByteArray earlier = Records(20000, "\r\n");
    const QByteArray lastRun = Records(1500000, "\n", 20000);
    const QByteArray history = earlier + lastRun;
    const QByteArray uniform = earlier + Records(1500000, "\r\n", 20000);

    std::vector<KilledRun> runs = ArrangeKills(6, history, 30, 30, 600);
    QVERIFY(!runs.empty());
    std::vector<QProcess *> processes;
    for (KilledRun &run : runs) {
        const QDir dir(run.directory->path());
        QVERIFY(LoneBreaksMark(dir.filePath("calls.txt"), dir.filePath("calls.txt")).Write(earlier.size()));
        QProcess *process = StartDralmo({run.address, "calls.txt"}, dir.path());
        QTimer::singleShot(run.killAfterMs, process, [process] { process->kill(); });
        processes.push_back(process);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const KilledRun &run = runs[i];
        FinishDralmo(processes[i], 5000);
        run.device->FinishAfterTheRun();
        const QDir dir(run.directory->path());
        const QByteArray left = ReadFileBytes(dir.filePath("calls.txt"));
        const bool recordBeside = !dir.entryList({".dralmo-*-breaks"}, QDir::Files | QDir::Hidden).isEmpty();
        qInfo("killed after %d ms: the file %s%s", run.killAfterMs,
              left == history ? "as it was" : left == uniform ? "made uniform" : "changed",
              recordBeside ? ", the converted part beside it" : "");
        QVERIFY2(left == history || left == uniform || recordBeside,
                 qPrintable(QStringLiteral("killed after %1 ms: %2 bytes").arg(run.killAfterMs).arg(left.size())));
    }
    CheckNextRuns(runs, [&](size_t) { return uniform; });
}

// An edited run saves its window crash-safely: killed at random moments of
// that save, it leaves the file as it was or as edited, never a mix, and
// the next run removes what the save had staged.
void StoreTest::killedWhileSavingAnEdit()
{
    const QByteArray history = Records(int((Window + 16 * 1024 * 1024) / 33), "\r\n");
    std::vector<KilledRun> runs = ArrangeKills(4, history, 50, 180, 1000);
    QVERIFY(!runs.empty());
    std::vector<std::unique_ptr<QProcess>> children;
    for (const KilledRun &run : runs) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(EditStepVariable), run.address + QStringLiteral(" calls.txt"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child->setProcessEnvironment(env);
        child->setWorkingDirectory(run.directory->path());
        child->start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child->waitForStarted());
        children.push_back(std::move(child));
    }
    QList<QByteArray> lefts;
    for (size_t i = 0; i < runs.size(); ++i) {
        QProcess &child = *children[i];
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while (!said.contains("saving") && clock.elapsed() < 20000) {
            child.waitForReadyRead(10);
            said += child.readAllStandardOutput();
        }
        QVERIFY2(said.contains("saving"), said.constData());
        QTest::qWait(runs[i].killAfterMs);
        child.kill();
        child.waitForFinished();
        runs[i].device->FinishAfterTheRun();
        const QByteArray left = ReadFileBytes(QDir(runs[i].directory->path()).filePath("calls.txt"));
        qInfo("killed %d ms into the save: the file %s", runs[i].killAfterMs,
              left == history ? "as it was" : left.size() == history.size() + 4 ? "edited" : "changed");
        QVERIFY2(left == history || (left.size() == history.size() + 4 && left.count("EDIT") == 1),
                 qPrintable(QStringLiteral("killed %1 ms into the save").arg(runs[i].killAfterMs)));
        lefts << left;
    }
    CheckNextRuns(runs, [&](size_t i) { return lefts.at(qsizetype(i)); });
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(EditStepVariable)) {
        SetWindowBytes(Window);
        return RunEditStep();
    }
    StoreTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "store_test.moc"
