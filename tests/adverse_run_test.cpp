// Runs of the real program in a hostile world: a lock step that takes
// longer than the idle period, locks that dead runs left, a FIFO at the
// lock's name, memory running out while the history loads or data pours
// in, stop signals before the link is up, another user's capture file,
// names that are not plain. None may shrink the capture file or report
// success with data missing.

#include "DralmoRun.h"
#include "LoopbackPeers.h"
#include "TestAddress.h"
#include "TestDevices.h"

#include "view/CaptureMemo.h"
#include "view/CaptureText.h"
#include "store/RescueCopy.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>

#include "ProcessWindows.h"
#endif

namespace {

#ifdef Q_OS_WIN
constexpr int CloseMessage = -1;
#endif

const QByteArray Earlier("earlier 1\r\nearlier 2\r\n");
const QByteArray Data("data \r\n");
constexpr unsigned Nobody = 65534;

QStringList Entries(const QString &directory)
{
    QStringList entries = QDir(directory).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

QString Describe(const DralmoRun &run)
{
    return (run.log + run.report).join(QStringLiteral(" | "));
}

bool HasReport(const DralmoRun &run, const QString &start)
{
    return !run.report.filter(QRegularExpression(QStringLiteral("^") + start)).isEmpty();
}

// `count` pieces of `size` bytes, each line saying which piece it is in,
// so that a missing piece shows.
QList<QByteArray> NumberedPieces(int count, qsizetype size)
{
    QList<QByteArray> pieces;
    for (int i = 0; i < count; ++i) {
        QByteArray piece;
        piece.reserve(size);
        for (int line = 0; piece.size() < size; ++line)
            piece += QStringLiteral("piece %1 line %2 ........................................\r\n")
                         .arg(i, 6, 10, QLatin1Char('0'))
                         .arg(line, 6, 10, QLatin1Char('0'))
                         .toLatin1();
        piece.truncate(size);
        pieces << piece;
    }
    return pieces;
}

#ifdef Q_OS_LINUX
struct Stat {
    unsigned owner = 0;
    unsigned mode = 0;
};

Stat StatOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return {unsigned(status.st_uid), unsigned(status.st_mode & 07777)};
}

bool Chown(const QString &path, unsigned owner)
{
    return ::chown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

// dralmo as the unprivileged user, with a home it may write.
QStringList AsNobody(const QString &home)
{
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            "env", "HOME=" + home, "XDG_RUNTIME_DIR=" + home};
}
#endif

} // namespace

class AdverseRunTest : public QObject {
    Q_OBJECT

private slots:
    void slowLockStepTouchesNothing();
    void leftOverLocksDoNotCount();
    void heldLockStopsTheRunAtOnce();
    void specialFileAtLockName();
    void longHistoryInLittleMemory();
    void blastRunningOutOfMemoryKeepsEveryByte();
    void stopSignalBeforeTheLinkIsUp_data();
    void stopSignalBeforeTheLinkIsUp();
    void sideFilesTakeTheCaptureFilesOwnerAndMode();
    void rescueCopies();
    void inexactNameIsRefused();
    void controlCharactersInNamesAreEscaped();
};

// A second run whose lock step takes longer than the idle period, while a
// first run captures: it ends with status 5 and writes nothing, neither
// the capture file (moved to the backup by the first run) nor anything else.
void AdverseRunTest::slowLockStepTouchesNothing()
{
#ifndef SLOW_LOCK_SHIM
    QSKIP("needs a preloaded library (Linux)");
#else
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), Earlier));
    DeviceScript script;
    for (int i = 0; i < 70; ++i)
        script.append({100, DeviceStep::Send, Data});
    ScriptedDevice firstDevice(TestHostAddress(TestBlock::AdverseRun, 10), script, 20000);
    QVERIFY(firstDevice.Start());
    QProcess *first = StartDralmo({TestAddress(TestBlock::AdverseRun, 10), "calls.txt"}, directory.path());
    QTest::qWait(500);

    ScriptedDevice secondDevice(TestHostAddress(TestBlock::AdverseRun, 11), {{100, DeviceStep::Send, "x"}}, 9000);
    QVERIFY(secondDevice.Start());
    const DralmoRun second = RunDralmo({TestAddress(TestBlock::AdverseRun, 11), "calls.txt"}, directory.path(), 15000,
                                       {"env", "LD_PRELOAD=" SLOW_LOCK_SHIM, "SLOW_LOCK_MS=4000"});
    QVERIFY2(second.finished && second.exitCode == 5, qPrintable(Describe(second)));
    QVERIFY2(second.elapsedMs >= 4000, qPrintable(QString::number(second.elapsedMs)));
    QVERIFY2(!HasReport(second, "saved") && !HasReport(second, "loaded"), qPrintable(Describe(second)));
    QVERIFY(!secondDevice.FinishAfterTheRun().accepted);
    // The first run is still capturing: its backup as it was, the capture
    // file its earlier content and what came so far.
    QVERIFY2(first->state() == QProcess::Running, "the first run ended too early for the case");
    QCOMPARE(ReadFileBytes(directory.filePath("calls.BAK")), Earlier);
    QVERIFY(ReadFileBytes(directory.filePath("calls.txt")).startsWith(Earlier + Data));

    const DralmoRun firstRun = FinishDralmo(first, 20000);
    const DeviceRecord record = firstDevice.Finish();
    QVERIFY2(firstRun.finished && firstRun.exitCode == 0, qPrintable(Describe(firstRun)));
    QCOMPARE(ReadFileBytes(directory.filePath("calls.txt")), Earlier + record.sent);
#endif
}

// Whatever a dead run left at the lock's name, and whoever owns it, the
// next run takes the lock, captures, and removes it at the end.
void AdverseRunTest::leftOverLocksDoNotCount()
{
    struct Case {
        const char *name;
        QByteArray content;
        bool rootOwnedRunAsNobody = false;
    };
    // A live dralmo, whose process id a left-over lock may name.
    QTemporaryDir otherDirectory;
    ScriptedDevice otherDevice(TestHostAddress(TestBlock::AdverseRun, 29), {}, 8000);
    QVERIFY(otherDevice.Start());
    QProcess *other = StartDralmo({TestAddress(TestBlock::AdverseRun, 29), "other.txt"}, otherDirectory.path());
    const QByteArray host = QHostInfo::localHostName().toUtf8();
    const QByteArray livePid = QByteArray::number(other->processId());
    const QList<Case> cases{
        {"empty (killed between creating and writing it)", QByteArray()},
        {"garbage", QByteArray("\0\xff garbage\n\n\n", 13)},
        {"process 1 of this host (a container's run)", "1\ndralmo\n" + host + "\n"},
        {"another host's run", "4242\ndralmo\nsome-other-host\n"},
        {"process id of another live dralmo", livePid + "\ndralmo\n" + host + "\n"},
#ifdef Q_OS_LINUX
        {"root's lock, run as the folder's owner", "1\ndralmo\n" + host + "\n", true},
#endif
    };

    std::vector<std::unique_ptr<QTemporaryDir>> directories;
    std::vector<std::unique_ptr<ScriptedDevice>> devices;
    QList<QProcess *> runs;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        directories.push_back(std::make_unique<QTemporaryDir>());
        const QDir directory(directories.back()->path());
        QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), Earlier));
        QVERIFY(WriteFileBytes(directory.filePath("calls.txt.lock"), c.content));
        QStringList wrapper;
#ifdef Q_OS_LINUX
        if (c.rootOwnedRunAsNobody) {
            QVERIFY(Chown(directory.path(), Nobody) && Chown(directory.filePath("calls.txt"), Nobody));
            wrapper = AsNobody(directory.path());
        }
#endif
        const QString address = TestAddress(TestBlock::AdverseRun, 20 + i);
        devices.push_back(std::make_unique<ScriptedDevice>(QHostAddress(address),
                                                           DeviceScript{{100, DeviceStep::Send, Data}}, 10000));
        runs << (devices.back()->Start() ? StartDralmo({address, "calls.txt"}, directory.path(), wrapper) : nullptr);
    }
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QVERIFY(runs.at(i));
        const DralmoRun run = FinishDralmo(runs.at(i));
        devices.at(i)->Finish();
        const QString what = QString::fromLatin1(cases.at(i).name) + QStringLiteral(": ") + Describe(run);
        const QString path = directories.at(i)->path();
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(what + run.rawStderr));
        QVERIFY2(run.log.filter("not protected").isEmpty(), qPrintable(what));
        QVERIFY2(ReadFileBytes(QDir(path).filePath("calls.txt")) == Earlier + Data, qPrintable(what));
        QVERIFY2(Entries(path) == (QStringList{"calls.BAK", "calls.txt"}), qPrintable(what + Entries(path).join(' ')));
    }
    FinishDralmo(other);
    otherDevice.Finish();
}

// A lock held by a live process (here flock(1), as a job script may take
// it): the run ends at once with status 5 and touches nothing.
void AdverseRunTest::heldLockStopsTheRunAtOnce()
{
#ifndef Q_OS_LINUX
    QSKIP("uses flock(1)");
#else
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), Earlier));
    QProcess holder;
    holder.setWorkingDirectory(directory.path());
    holder.start("flock", {"calls.txt.lock", "-c", "echo held; sleep 20"});
    QVERIFY(holder.waitForReadyRead(5000));

    ScriptedDevice device(TestHostAddress(TestBlock::AdverseRun, 30), {{100, DeviceStep::Send, Data}}, 4000);
    QVERIFY(device.Start());
    const DralmoRun run = RunDralmo({TestAddress(TestBlock::AdverseRun, 30), "calls.txt"}, directory.path(), 10000);
    QVERIFY2(run.finished && run.exitCode == 5, qPrintable(Describe(run)));
    QVERIFY2(run.elapsedMs < 2000, qPrintable(QString::number(run.elapsedMs)));
    QCOMPARE(run.Count(QStringLiteral("capture file calls.txt is in use by another run")), 1);
    QVERIFY(!device.FinishAfterTheRun().accepted);
    QCOMPARE(Entries(directory.path()), (QStringList{"calls.txt", "calls.txt.lock"}));
    QCOMPARE(ReadFileBytes(directory.filePath("calls.txt")), Earlier);
    holder.kill();
    holder.waitForFinished();
#endif
}

// Something other than a regular file at the lock's name (a folder; on
// Linux also a FIFO, a symbolic link) is not opened into (a FIFO would
// block) nor followed: the run captures unprotected and says why, and
// leaves it there.
void AdverseRunTest::specialFileAtLockName()
{
    struct Case {
        const char *name;
        QString reason;
    };
    const QList<Case> cases{
        {"folder", QString()}, // the system's own reason
#ifdef Q_OS_LINUX
        {"FIFO", "it is a FIFO, not a regular file"},
        {"symbolic link", "it is a symbolic link"},
#endif
    };
    std::vector<std::unique_ptr<QTemporaryDir>> directories;
    std::vector<std::unique_ptr<ScriptedDevice>> devices;
    QList<QProcess *> runs;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        directories.push_back(std::make_unique<QTemporaryDir>());
        const QDir directory(directories.back()->path());
        QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), Earlier));
        const QString kind = QString::fromLatin1(cases.at(i).name);
        if (kind == u"folder") {
            QVERIFY(directory.mkdir("calls.txt.lock"));
        } else if (kind == u"FIFO") {
#ifdef Q_OS_LINUX
            QVERIFY(::mkfifo(QFile::encodeName(directory.filePath("calls.txt.lock")).constData(), 0644) == 0);
#endif
        } else {
            QVERIFY(QFile::link(directory.filePath("elsewhere"), directory.filePath("calls.txt.lock")));
        }
        const QString address = TestAddress(TestBlock::AdverseRun, 40 + i);
        devices.push_back(std::make_unique<ScriptedDevice>(QHostAddress(address),
                                                           DeviceScript{{100, DeviceStep::Send, Data}}, 10000));
        runs << (devices.back()->Start() ? StartDralmo({address, "calls.txt"}, directory.path()) : nullptr);
    }
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QVERIFY(runs.at(i));
        const DralmoRun run = FinishDralmo(runs.at(i), 15000);
        devices.at(i)->Finish();
        const QString what = QString::fromLatin1(cases.at(i).name) + QStringLiteral(": ") + Describe(run);
        const QDir directory(directories.at(i)->path());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(what));
        const QString told = QStringLiteral("this run is not protected: its lock cannot be written (\"./calls.txt.lock\": ");
        if (cases.at(i).reason.isEmpty())
            QVERIFY2(run.log.filter(told).size() == 1, qPrintable(what));
        else
            QVERIFY2(run.Count(told + cases.at(i).reason + u')') == 1, qPrintable(what));
        QVERIFY2(ReadFileBytes(directory.filePath("calls.txt")) == Earlier + Data, qPrintable(what));
        const QFileInfo lock(directory.filePath("calls.txt.lock"));
        QVERIFY2(lock.isSymLink() == (cases.at(i).name == QByteArrayView("symbolic link")), qPrintable(what));
        QVERIFY2(!lock.isDir() || QDir(lock.filePath()).isEmpty(), qPrintable(what));
        QVERIFY2(!QFileInfo::exists(directory.filePath("elsewhere")), qPrintable(what));
    }
}

// A history far larger than the memory the run may have: only its end is
// read into memory, so the run captures as usual; the file is continued in
// place, its breaks made uniform, its backup the history as it was.
void AdverseRunTest::longHistoryInLittleMemory()
{
#ifndef Q_OS_LINUX
    QSKIP("uses ulimit -v");
#else
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // Whole lines, 3 pieces of 128 MB, written and hashed piece by piece.
    QFile file(directory.filePath("calls.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece;
    for (int line = 0; piece.size() < 128 * 1024 * 1024; ++line)
        piece += QStringLiteral("line %1 ........................................\r\n")
                     .arg(line, 9, 10, QLatin1Char('0'))
                     .toLatin1();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(file.write(piece), piece.size());
        hash.addData(piece);
    }
    file.close();
    piece.clear();
    const auto hashOf = [](const QString &path, const QByteArray &tail) {
        QFile in(path);
        QCryptographicHash sum(QCryptographicHash::Sha256);
        if (!in.open(QIODevice::ReadOnly) || in.size() < tail.size())
            return QByteArray();
        for (qint64 left = in.size() - tail.size(); left > 0;) {
            const QByteArray part = in.read(qMin<qint64>(left, 1 << 20));
            if (part.isEmpty())
                return QByteArray();
            sum.addData(part);
            left -= part.size();
        }
        return in.readAll() == tail ? sum.result() : QByteArray();
    };

    // Less address space than a run needs that reads the whole history
    // into memory.
    ScriptedDevice device(TestHostAddress(TestBlock::AdverseRun, 50), {{100, DeviceStep::Send, Data}}, 8000);
    QVERIFY(device.Start());
    const DralmoRun run = RunDralmo({TestAddress(TestBlock::AdverseRun, 50), "calls.txt"}, directory.path(), 60000,
                                    {"sh", "-c", "ulimit -v 1200000 && exec \"$@\"", "sh"});
    device.Finish();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(Describe(run) + run.rawStderr));
    QCOMPARE(Entries(directory.path()), (QStringList{"calls.BAK", "calls.txt"}));
    QCOMPARE(hashOf(directory.filePath("calls.BAK"), QByteArray()), hash.result());
    QCOMPARE(hashOf(directory.filePath("calls.txt"), Data), hash.result());
#endif
}

// Data pours in with little memory for the run: the window stays bounded,
// so the run saves every byte; should memory still run out, what the file
// took is every byte up to some point, without a gap, and stays.
void AdverseRunTest::blastRunningOutOfMemoryKeepsEveryByte()
{
#ifndef Q_OS_LINUX
    QSKIP("uses ulimit -v");
#else
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    DeviceScript script;
    QByteArray all;
    for (const QByteArray &piece : NumberedPieces(320, 1024 * 1024)) {
        script.append({0, DeviceStep::Send, piece});
        all += piece;
    }
    ScriptedDevice device(TestHostAddress(TestBlock::AdverseRun, 51), script, 60000);
    QVERIFY(device.Start());
    const DralmoRun run = RunDralmo({TestAddress(TestBlock::AdverseRun, 51), "calls.txt"}, directory.path(), 60000,
                                    {"sh", "-c", "ulimit -v 1200000 && exec \"$@\"", "sh"});
    device.Finish();
    QVERIFY2(run.finished, qPrintable(Describe(run)));
    const QByteArray saved = ReadFileBytes(directory.filePath("calls.txt"));
    if (run.exitCode == 0) {
        QVERIFY2(saved == all, "status 0 with data missing");
        return;
    }
    QVERIFY2(saved.size() > 1024 * 1024, qPrintable(QString::number(saved.size())));
    QVERIFY2(all.startsWith(saved), "the capture file has a gap or foreign bytes");
    // No device now: the next run ends by the refusal and adds nothing.
    const DralmoRun next = RunDralmo({TestAddress(TestBlock::AdverseRun, 52), "calls.txt"}, directory.path(), 60000);
    QVERIFY2(next.finished && next.exitCode == 1, qPrintable(Describe(next)));
    QVERIFY(ReadFileBytes(directory.filePath("calls.txt")) == UniformBreaks(saved));
#endif
}

void AdverseRunTest::stopSignalBeforeTheLinkIsUp_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("longHistory"); // the signal comes during its backup or while the window fills
    QTest::addColumn<bool>("neverAnswers"); // or while the attempt is pending
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<QString>("address");
#ifdef Q_OS_LINUX
    QTest::newRow("SIGTERM during the start") << int(SIGTERM) << true << false << 300 << TestAddress(TestBlock::AdverseRun, 60);
    QTest::newRow("SIGHUP during the start") << int(SIGHUP) << true << false << 150 << TestAddress(TestBlock::AdverseRun, 61);
    QTest::newRow("SIGINT while connecting") << int(SIGINT) << false << true << 1000 << TestAddress(TestBlock::AdverseRun, 62);
    QTest::newRow("SIGTERM while connecting") << int(SIGTERM) << false << true << 1000 << TestAddress(TestBlock::AdverseRun, 63);
#elif defined(Q_OS_WIN)
    // A close message, as taskkill without /F sends it, to the window that
    // takes it (there from the start of the run, before the history loads).
    QTest::newRow("close message during the start") << CloseMessage << true << false << 0 << TestAddress(TestBlock::Windows, 266);
    QTest::newRow("close message while connecting") << CloseMessage << false << true << 1000 << TestAddress(TestBlock::Windows, 267);
#endif
}

// However early a stop request comes, the capture is saved and the status
// is 0.
void AdverseRunTest::stopSignalBeforeTheLinkIsUp()
{
#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
    QSKIP("sends POSIX signals or Windows' close messages");
#else
    QFETCH(int, signalNumber);
    QFETCH(bool, longHistory);
    QFETCH(bool, neverAnswers);
    QFETCH(int, afterMs);
    QFETCH(QString, address);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QByteArray history = Earlier;
    if (longHistory)
        for (const QByteArray &piece : NumberedPieces(64, 1024 * 1024))
            history += piece;
    QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), history));

    NeverAnsweringListener pending;
    std::unique_ptr<ScriptedDevice> device;
    if (neverAnswers) {
        QVERIFY(pending.Listen(QHostAddress(address)));
    } else {
        device = std::make_unique<ScriptedDevice>(QHostAddress(address), DeviceScript{}, 10000);
        QVERIFY(device->Start());
    }
    QProcess *process = StartDralmo({address, "calls.txt"}, directory.path());
#ifdef Q_OS_WIN
    QVERIFY(signalNumber == CloseMessage);
    QList<HWND> windows;
    for (QDeadlineTimer limit(10000); windows.isEmpty() && !limit.hasExpired() && process->state() != QProcess::NotRunning;) {
        QTest::qWait(2);
        windows = WindowsOf(process->processId());
    }
    QTest::qWait(afterMs);
    QVERIFY(process->state() == QProcess::Running);
    QVERIFY(!windows.isEmpty());
    for (const HWND window : windows)
        ::PostMessageW(window, WM_CLOSE, 0, 0);
#else
    QTest::qWait(afterMs);
    QVERIFY(process->state() == QProcess::Running);
    ::kill(pid_t(process->processId()), signalNumber);
#endif
    const DralmoRun run = FinishDralmo(process, 20000);
    if (device)
        device->FinishAfterTheRun();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(Describe(run)));
    QVERIFY2(HasReport(run, "saved"), qPrintable(Describe(run)));
    QVERIFY(ReadFileBytes(directory.filePath("calls.txt")) == history);
#endif
}

// A 0600 capture file of another user, captured by root: it stays that
// user's file with that mode all along, also when the run is killed, and the
// first run's backup and the files beside it get no wider owner or mode.
void AdverseRunTest::sideFilesTakeTheCaptureFilesOwnerAndMode()
{
#ifndef Q_OS_LINUX
    QSKIP("needs POSIX owners and modes");
#else
    if (::geteuid() != 0)
        QSKIP("needs root to give files away");
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString capture = directory.filePath("calls.txt");
    QVERIFY(WriteFileBytes(capture, Earlier));
    QVERIFY(QFile::setPermissions(capture, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(Chown(capture, Nobody));

    DeviceScript script;
    for (int i = 0; i < 40; ++i)
        script.append({100, DeviceStep::Send, i % 2 ? Data : QByteArray("lone LF\n")});
    ScriptedDevice device(TestHostAddress(TestBlock::AdverseRun, 70), script, 10000);
    QVERIFY(device.Start());
    QProcess *process = StartDralmo({TestAddress(TestBlock::AdverseRun, 70), "calls.txt"}, directory.path());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(capture).size() > Earlier.size() + 40, 5000);
    QTest::qWait(300);
    for (const QString &name : Entries(directory.path())) {
        const Stat stat = StatOf(directory.filePath(name));
        QVERIFY2((stat.mode & 0077) == 0 || name.endsWith(".lock"), qPrintable(name));
        if (!name.endsWith(".lock") && !name.endsWith(".lone-breaks"))
            QVERIFY2(stat.owner == Nobody, qPrintable(name));
    }
    ::kill(pid_t(process->processId()), SIGKILL);
    FinishDralmo(process);
    device.Finish();
    for (const QString &path : {capture, directory.filePath("calls.BAK")}) {
        const Stat stat = StatOf(path);
        QCOMPARE(stat.owner, Nobody);
        QCOMPARE(stat.mode, 0600u);
    }
    QCOMPARE(ReadFileBytes(directory.filePath("calls.BAK")), Earlier);
    QVERIFY(ReadFileBytes(capture).startsWith(Earlier + "lone LF\n" + Data));
#endif
}

// Rescue copies made in the same millisecond each get a name of their
// own; each is readable by its owner only, the capture file's where given.
void AdverseRunTest::rescueCopies()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    CaptureMemo memo;
    CaptureText text(&memo);
    text.AppendReceived("rescued\r\n");
    std::optional<FileOwnership> ownership;
#ifdef Q_OS_LINUX
    if (::geteuid() == 0)
        ownership = FileOwnership{Nobody, Nobody, QFile::ReadOwner | QFile::WriteOwner};
#endif
    QStringList copies;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        copies = {WriteRescueCopy(text, "calls.txt", ownership), WriteRescueCopy(text, "calls.txt", ownership)};
        if (QDateTime::currentMSecsSinceEpoch() == ms)
            break; // both in one millisecond
    }
    qputenv("TMPDIR", oldTemporary);
    QVERIFY2(!copies.contains(QString()) && copies.at(0) != copies.at(1), qPrintable(copies.join(' ')));
    for (const QString &copy : copies) {
        QCOMPARE(ReadFileBytes(copy), QByteArray("rescued\r\n"));
#ifndef Q_OS_WIN // Windows files have no such modes
        QCOMPARE(QFileInfo(copy).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner);
#endif
        if (ownership)
            QCOMPARE(QFileInfo(copy).ownerId(), Nobody);
    }
}

// A name whose bytes are not valid in the system's encoding would turn into
// another name: refused, with the bytes in the log, status 2, nothing made.
void AdverseRunTest::inexactNameIsRefused()
{
#ifndef Q_OS_LINUX
    QSKIP("names are bytes on Unix only");
#else
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ScriptedDevice device(TestHostAddress(TestBlock::AdverseRun, 80), {{100, DeviceStep::Send, Data}}, 4000);
    QVERIFY(device.Start());
    const DralmoRun run = RunDralmo({TestAddress(TestBlock::AdverseRun, 80)}, directory.path(), 10000,
                                    {"sh", "-c", "exec \"$@\" \"$(printf 'caf\\351.txt')\"", "sh"});
    QVERIFY2(run.finished && run.exitCode == 2, qPrintable(Describe(run)));
    QCOMPARE(run.log, QStringList{"cannot use the file name \"caf\\xe9.txt\": it is not valid in the system's "
                                  "character encoding"});
    QVERIFY(!device.FinishAfterTheRun().accepted);
    QCOMPARE(Entries(directory.path()), QStringList());
#endif
}

// A name with a line break and an escape character stays on one log line.
void AdverseRunTest::controlCharactersInNamesAreEscaped()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString name = QStringLiteral("two\nlines\x1b[31m.txt");
#ifdef Q_OS_WIN
    QSKIP("such names do not exist on Windows");
#endif
    QVERIFY(WriteFileBytes(QDir(directory.path()).filePath(name), Earlier));
    // Nothing listens there: refused, saved, status 1.
    const DralmoRun run = RunDralmo({TestAddress(TestBlock::AdverseRun, 81), name}, directory.path(), 10000);
    QVERIFY2(run.finished && run.exitCode == 1, qPrintable(Describe(run)));
    const QString escaped = QStringLiteral("two\\nlines\\x1b[31m.txt");
    QVERIFY2(HasReport(run, QStringLiteral("loaded 22 bytes from two\\\\nlines\\\\x1b\\[31m\\.txt; ")),
             qPrintable(Describe(run)));
    QVERIFY2(run.report.filter(escaped).size() == 2, qPrintable(Describe(run))); // loaded, saved
    const QList<QByteArray> lines = run.rawStderr.trimmed().split('\n');
    static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    for (const QByteArray &line : lines)
        if (!line.startsWith("QStandardPaths"))
            QVERIFY2(stamped.match(QString::fromLocal8Bit(line)).hasMatch(), line.constData());
    QVERIFY(!run.rawStderr.contains('\x1b'));
    QCOMPARE(ReadFileBytes(QDir(directory.path()).filePath(name)), Earlier);
}

QTEST_MAIN(AdverseRunTest)
#include "adverse_run_test.moc"
