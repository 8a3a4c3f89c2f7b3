// A capture file that does not take the received bytes: another program
// holds it open (Windows' share modes, with a helper that holds the file),
// its file system is full. The run keeps what the file did not take in a
// side file, and the next run adds it to the file once, byte for byte, also
// after a run killed while it did so; where the file changed meanwhile the
// side file is kept aside.

#include "DralmoRun.h"
#include "PrivateMounts.h"
#include "Seams.h"
#include "StderrCapture.h"
#include "KeptBytesNames.h"
#include "TemporaryWorkingDirectory.h"
#include "TestAddress.h"
#include "TestDevices.h"
#include "TestRandom.h"
#include "UnderWine.h"
#include "WineVolume.h"

#include "store/RefusedReplace.h"
#include "store/StagedNames.h"
#include "store/UnwrittenBytes.h"
#include "ui/EndProgram.h"
#include "ui/Timer.h"
#include "ui/Unit1.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "ShownText.h"
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

const QByteArray Earlier("earlier 1\r\nearlier 2\r\n");
const QByteArray Kept("kept \x00\xff\r\nbytes", 15);

// The idle period of a window in the test: long enough for the device's data.
constexpr int IdlePeriodMs = 1200;

QStringList Entries(const QString &directory = QStringLiteral("."))
{
    QStringList entries = QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System);
    entries.sort();
    return entries;
}

// Received bytes with line breaks already uniform, so that the file ends up
// with them exactly as sent; all byte values among them.
QByteArray Data(const QByteArray &name, int size)
{
    QByteArray bytes = name + "\r\n";
    for (int i = 0; bytes.size() < size; ++i) {
        const char byte = char(i % 256);
        if (byte != '\r' && byte != '\n')
            bytes += byte;
        if (i % 61 == 60)
            bytes += "\r\n";
    }
    return bytes + "\r\n";
}

QString Describe(const StderrCapture &log)
{
    return log.Texts().join(QStringLiteral(" | "));
}

// One run in a window of the test process against a device that sends
// `pieces` (each `gapMs` after the one before), until its idle end and the
// save, or until the save has failed and its wait (short here) has ended.
// Returns the status asked for.
int RunWindow(int index, const QList<QByteArray> &pieces, int gapMs = 100,
              const std::function<void(TForm1 &)> &meanwhile = {})
{
    DeviceScript script;
    for (const QByteArray &piece : pieces)
        script.append({gapMs, DeviceStep::Send, piece});
    const QString address = TestAddress(TestBlock::HeldFile, index);
    ScriptedDevice device(QHostAddress(address), script, 15000);
    if (!device.Start())
        return -1;
    ResetEndRequest();
    {
        TForm1 form({address, QStringLiteral("calls.txt")});
        TimerSeam::SetInterval(*form.Timer1, IdlePeriodMs);
        form.UnsavedWait.setInterval(300);
        form.show();
        if (meanwhile)
            meanwhile(form);
        if (!QTest::qWaitFor([] { return EndRequested(); }, 15000))
            return -2;
    }
    device.Finish();
    return RequestedExitStatus();
}

// Sends the window's text area what a person types.
void Type(TForm1 &form, const QByteArray &text)
{
    if (!QTest::qWaitFor([&] { return !form.Memo1->isReadOnly(); }, 5000))
        return;
    QTest::keyClicks(form.Memo1, QString::fromLatin1(text));
}

#ifdef HOLD_FILE_BIN
// The helper that holds a file open with a share mode, as another program.
class Holder {
public:
    bool Hold(const QString &file, const QString &share)
    {
        m_process.setProgram(QStringLiteral(HOLD_FILE_BIN));
        m_process.setArguments({QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()), share});
        m_process.start();
        return m_process.waitForStarted(10000) && m_process.waitForReadyRead(10000)
               && m_process.readLine().trimmed() == "held";
    }
    void Release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("\n");
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }
    ~Holder() { Release(); }

private:
    QProcess m_process;
};
#endif

} // namespace

class HeldFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nextRunTakesUp_data();
    void nextRunTakesUp();
    void sideFileNotTakenUpStays();
    void refusedReplaceFinished_data();
    void refusedReplaceFinished();
    void runsKilledWhileTakingUp();
    void fullFileSystem();
    void closedByHandKeepsWhatTheFileDidNotTake();
    void heldByAnotherProgram_data();
    void heldByAnotherProgram();
    void heldAtFirstRunWithLoneBreaks_data();
    void heldAtFirstRunWithLoneBreaks();

private:
    std::unique_ptr<TemporaryWorkingDirectory> m_directory;
    QTemporaryDir m_state;
};

void HeldFileTest::initTestCase()
{
    UsePrivateFolderUnder(m_state.path());
    EnterPrivateMountNamespace(); // while the test has no threads; fails where mounts are not allowed
}

void HeldFileTest::init()
{
    m_directory = std::make_unique<TemporaryWorkingDirectory>();
    QVERIFY(m_directory->IsValid());
}

void HeldFileTest::cleanup()
{
    QFile::remove(UnwrittenPrivateName(QStringLiteral("calls.txt")));
    m_directory.reset();
    ResetEndRequest();
}

// What a run kept, and the capture file as the next run finds it: as that
// run left it, or as a run killed while adding the bytes left it (part of
// them, all of them, or more after them), or changed by someone else.
void HeldFileTest::nextRunTakesUp_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("fileAfter"); // empty: as it was found
    QTest::addColumn<QString>("aside");        // the name the side file is kept under, if any

    const QByteArray kept = Kept;
    QTest::newRow("as it was left") << "none" << Earlier + kept << "";
    QTest::newRow("kept in the private folder") << "private" << Earlier + kept << "";
    QTest::newRow("a killed run added part of them") << "part" << Earlier + kept << "";
    QTest::newRow("a killed run added all of them") << "all" << Earlier + kept << "";
    QTest::newRow("a killed run added them and more") << "more" << Earlier + kept + "more" << "";
    QTest::newRow("the file is shorter") << "shorter" << QByteArray() << "unmatched";
    QTest::newRow("other bytes before") << "before" << QByteArray() << "unmatched";
    QTest::newRow("other bytes after") << "after" << QByteArray() << "unmatched";
    QTest::newRow("the file has gone (archived)") << "gone" << QByteArray() << "unmatched";
    QTest::newRow("the side file is cut short") << "cut" << Earlier << "unreadable";
}

void HeldFileTest::nextRunTakesUp()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, fileAfter);
    QFETCH(QString, aside);

    const QByteArray kept = Kept;
    UnwrittenBytes unwritten(QStringLiteral("calls.txt"), QStringLiteral("calls.txt"));
    QVERIFY(WriteFileBytes("calls.txt", Earlier));
    QCOMPARE(unwritten.Keep(Earlier.size(), kept, std::nullopt), UnwrittenBesideName("calls.txt"));

    QByteArray found = Earlier;
    if (change == "private")
        QVERIFY(QFile::rename(UnwrittenBesideName("calls.txt"), UnwrittenPrivateName("calls.txt")));
    else if (change == "part")
        found += kept.left(6);
    else if (change == "all")
        found += kept;
    else if (change == "more")
        found += kept + "more";
    else if (change == "shorter")
        found.chop(1);
    else if (change == "before")
        found[0] = 'E';
    else if (change == "after")
        found += "other";
    else if (change == "cut")
        QVERIFY(QFile(UnwrittenBesideName("calls.txt")).resize(QFileInfo(UnwrittenBesideName("calls.txt")).size() - 1));
    if (change == "gone")
        QVERIFY(QFile::remove("calls.txt"));
    else
        QVERIFY(WriteFileBytes("calls.txt", found));

    qint64 addedFrom = -2;
    QCOMPARE(unwritten.TakeUp(addedFrom), QByteArray());
    if (change == "gone")
        QVERIFY(!QFileInfo::exists("calls.txt"));
    else
        QCOMPARE(ReadFileBytes("calls.txt"), fileAfter.isEmpty() ? found : fileAfter);
    QVERIFY(!QFileInfo::exists(UnwrittenPrivateName("calls.txt")));
    QStringList expected{"calls.txt"};
    if (change == "gone")
        expected.clear();
    QStringList entries = Entries();
    if (!aside.isEmpty()) {
        // Kept aside, whole, under a name that says why.
        const QStringList asideNames = entries.filter(QStringLiteral("calls.txt.unwritten.") + aside + u'-');
        QCOMPARE(asideNames.size(), 1);
        QVERIFY(ReadFileBytes(asideNames.first()).contains(kept.left(14)));
        entries.removeAll(asideNames.first());
        QCOMPARE(addedFrom, -1);
    } else {
        QCOMPARE(addedFrom, qint64(Earlier.size()));
    }
    QCOMPARE(entries, expected);
}

// A side file that a run did not take up (its capture file could not be
// read then) stays whole: that run's own bytes neither replace nor remove
// it, in either place (beside the file, the private folder).
void HeldFileTest::sideFileNotTakenUpStays()
{
    UnwrittenBytes first(QStringLiteral("calls.txt"), QStringLiteral("calls.txt"));
    QVERIFY(WriteFileBytes("calls.txt", Earlier));
    QCOMPARE(first.Keep(Earlier.size(), Kept, std::nullopt), UnwrittenBesideName("calls.txt"));

    UnwrittenBytes second(QStringLiteral("calls.txt"), QStringLiteral("calls.txt"));
    QCOMPARE(second.Keep(0, "second run", std::nullopt), UnwrittenBesideName("calls.txt"));
    QVERIFY(ReadFileBytes(UnwrittenBesideName("calls.txt")).endsWith("\ndata 10\nsecond run"));
    const QStringList aside = Entries().filter(QStringLiteral("calls.txt.unwritten.earlier-"));
    QCOMPARE(aside.size(), 1);
    QVERIFY(ReadFileBytes(aside.first()).endsWith("\ndata 15\n" + Kept));

    // Where the second run's side file went to the private folder, and
    // when a run with nothing left over forgets its own.
    UnwrittenBytes third(QStringLiteral("calls.txt"), QStringLiteral("calls.txt"));
    third.Forget();
    QVERIFY(QFileInfo::exists(UnwrittenBesideName("calls.txt")));
    QVERIFY(QDir().mkpath(QFileInfo(UnwrittenPrivateName("calls.txt")).path()));
    QVERIFY(QFile::rename(UnwrittenBesideName("calls.txt"), UnwrittenPrivateName("calls.txt")));
    UnwrittenBytes fourth(QStringLiteral("calls.txt"), QStringLiteral("calls.txt"));
    QCOMPARE(fourth.Keep(0, "fourth", std::nullopt), UnwrittenBesideName("calls.txt"));
    QVERIFY(ReadFileBytes(UnwrittenPrivateName("calls.txt")).endsWith("\ndata 10\nsecond run"));
    fourth.Forget();
    QVERIFY(!QFileInfo::exists(UnwrittenBesideName("calls.txt")));
    QVERIFY(ReadFileBytes(UnwrittenPrivateName("calls.txt")).endsWith("\ndata 10\nsecond run"));
}

// An edited save whose replace was refused kept its content; the next run
// puts it in place where the file is as it was, and keeps it aside where it
// changed; after bytes an earlier run kept it expects those in the file.
void HeldFileTest::refusedReplaceFinished_data()
{
    QTest::addColumn<QByteArray>("found");      // the file as the next run finds it
    QTest::addColumn<QByteArray>("thenAdded");  // what the refused run had not written yet
    QTest::addColumn<bool>("putInPlace");

    QTest::newRow("the file as it was") << Earlier << QByteArray() << true;
    QTest::newRow("the file and the bytes added first") << Earlier + Kept << Kept << true;
    QTest::newRow("the file changed") << Earlier + "more" << QByteArray() << false;
    QTest::newRow("other bytes, as long") << QByteArray(Earlier).replace('1', '3') << QByteArray() << false;
}

void HeldFileTest::refusedReplaceFinished()
{
    QFETCH(QByteArray, found);
    QFETCH(QByteArray, thenAdded);
    QFETCH(bool, putInPlace);

    const QByteArray edited("edited capture\r\n");
    QVERIFY(WriteFileBytes("calls.txt", Earlier));
    const QString kept = RefusedReplaceName("calls.txt", "calls.txt", thenAdded);
    QVERIFY(kept.startsWith(StagedPrefix("calls.txt") + "replaces-"));
    QVERIFY(WriteFileBytes(kept, edited));
    QVERIFY(WriteFileBytes("calls.txt", found));

    QCOMPARE(FinishRefusedReplace("calls.txt", "calls.txt"), putInPlace);
    QCOMPARE(ReadFileBytes("calls.txt"), putInPlace ? edited : found);
    QStringList entries = Entries();
    if (!putInPlace) {
        const QStringList aside = entries.filter(QStringLiteral("calls.txt.edited.unmatched-"));
        QCOMPARE(aside.size(), 1);
        QCOMPARE(ReadFileBytes(aside.first()), edited);
        entries.removeAll(aside.first());
    }
    QCOMPARE(entries, QStringList{"calls.txt"});
}

// A run that adds what an earlier run kept is killed at any moment: the run
// after it finds the file as it was or with part or all of the bytes, and
// adds the rest, never a byte twice.
void HeldFileTest::runsKilledWhileTakingUp()
{
    const QByteArray kept = Data("kept", 16 * 1024 * 1024);
    const QByteArray next("next run\r\n");
    constexpr int Count = 6;
    // Only the taking up takes long; the window stays small.
    RunWithWindowBytes(256 * 1024);
    const auto programItself = qScopeGuard([] { RunWithWindowBytes(0); });
    QRandomGenerator random = TestRandom();
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    std::vector<QProcess *> runs;
    std::vector<int> killsAfter;
    std::vector<std::unique_ptr<ScriptedDevice>> devices;
    for (int i = 0; i < Count; ++i) {
        folders.push_back(std::make_unique<QTemporaryDir>());
        const QDir folder(folders.back()->path());
        QVERIFY(WriteFileBytes(folder.filePath("calls.txt"), Earlier));
        QVERIFY(WriteFileBytes(folder.filePath("calls.BAK"), Earlier));
        UnwrittenBytes unwritten(folder.filePath("calls.txt"), folder.filePath("calls.txt"));
        QCOMPARE(unwritten.Keep(Earlier.size(), kept, std::nullopt), UnwrittenBesideName(folder.filePath("calls.txt")));
        const QString address = TestAddress(TestBlock::HeldFile, 100 + i);
        devices.push_back(std::make_unique<ScriptedDevice>(QHostAddress(address), DeviceScript{}, 15000));
        QVERIFY(devices.back()->Start());
        killsAfter.push_back(int(random.bounded(20, 90)));
        runs.push_back(StartDralmo({address, "calls.txt"}, folder.path()));
    }
    // Each at its moment.
    for (int killed = 0; killed < Count;) {
        QTest::qWait(1);
        for (int i = 0; i < Count; ++i) {
            const qint64 startedAt = runs[i]->property("startedAt").toLongLong();
            if (killsAfter[i] >= 0 && QDateTime::currentMSecsSinceEpoch() >= startedAt + killsAfter[i]) {
                runs[i]->kill();
                killsAfter[i] = -1 - killsAfter[i];
                ++killed;
            }
        }
    }
    for (int &after : killsAfter)
        after = -1 - after;
    for (int i = 0; i < Count; ++i) {
        FinishDralmo(runs[i], 10000);
        devices[i]->FinishAfterTheRun();
        const QDir folder(folders[i]->path());
        qInfo("killed after %d ms: %lld of %lld kept bytes in the file, side file %s", killsAfter[i],
              QFileInfo(folder.filePath("calls.txt")).size() - Earlier.size(), qint64(kept.size()),
              QFileInfo::exists(folder.filePath("calls.txt.unwritten")) ? "there" : "gone");
    }
    // The next runs, all at once.
    std::vector<std::unique_ptr<ScriptedDevice>> nextDevices;
    std::vector<QProcess *> nextRuns;
    for (int i = 0; i < Count; ++i) {
        const QString address = TestAddress(TestBlock::HeldFile, 110 + i);
        nextDevices.push_back(
            std::make_unique<ScriptedDevice>(QHostAddress(address), DeviceScript{{100, DeviceStep::Send, next}}, 15000));
        QVERIFY(nextDevices.back()->Start());
        nextRuns.push_back(StartDralmo({address, "calls.txt"}, folders[i]->path()));
    }
    for (int i = 0; i < Count; ++i) {
        const QDir folder(folders[i]->path());
        const DralmoRun run = FinishDralmo(nextRuns[i], 30000);
        nextDevices[i]->Finish();
        const QString what = QStringLiteral("killed after %1 ms: %2").arg(killsAfter[i]).arg(run.log.join(" | "));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(what));
        QVERIFY2(ReadFileBytes(folder.filePath("calls.txt")) == Earlier + kept + next, qPrintable(what));
        QCOMPARE(Entries(folder.path()), (QStringList{"calls.BAK", "calls.txt"}));
    }
}

// The capture file's file system fills up during a run: the file takes what
// fits, the rest is kept (in the private folder, since nothing fits beside
// the file either) and the run ends with status 4; once there is room, the
// next run adds those bytes, then its own.
void HeldFileTest::fullFileSystem()
{
#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
    QSKIP("needs a file system of its own (mount -t tmpfs in a private mount namespace: Linux, as root)");
#else
    QVERIFY(QDir().mkpath("mnt") && QDir().mkpath("temporary"));
    const QString temporary = QDir::current().absoluteFilePath("temporary");
#ifdef Q_OS_WIN
    // A volume of its own behind a drive letter (scripts/wine-run's, under Wine).
    QString why;
    if (!WineVolume::Available(&why))
        QSKIP(qPrintable(why));
    const QString volume = WineVolume::Mount('s', 256, &why);
    QVERIFY2(!volume.isEmpty(), qPrintable(why));
    const QString back = QDir::currentPath();
    const auto unmount = qScopeGuard([back] {
        QDir::setCurrent(back);
        WineVolume::Unmount('s');
    });
    const QByteArray oldTmp = qgetenv("TMP"), oldTemp = qgetenv("TEMP"), oldLocal = qgetenv("LOCALAPPDATA");
    qputenv("TMP", QDir::toNativeSeparators(temporary).toLocal8Bit());
    qputenv("TEMP", QDir::toNativeSeparators(temporary).toLocal8Bit());
    qputenv("LOCALAPPDATA", QDir::toNativeSeparators(temporary).toLocal8Bit());
    const auto restore = qScopeGuard([&] {
        qputenv("TMP", oldTmp);
        qputenv("TEMP", oldTemp);
        qputenv("LOCALAPPDATA", oldLocal);
    });
    QVERIFY(QDir::setCurrent(volume));
    const QString noSpace = QStringLiteral("cannot write capture file \"calls.txt\": "); // Windows words the reason
#else
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=256k", "tmpfs", "mnt"});
    if (!EnterPrivateMountNamespace() || !mount.waitForFinished(10000) || mount.exitCode() != 0)
        QSKIP("needs a file system of its own (mount -t tmpfs in a private mount namespace: Linux, as root)");
    const auto unmount = qScopeGuard([] { QProcess::execute(QStringLiteral("umount"), {"mnt"}); });
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(temporary));
    const auto restore = qScopeGuard([&] { qputenv("XDG_STATE_HOME", oldState); });
    QVERIFY(QDir::setCurrent("mnt"));
    const QString noSpace = QStringLiteral("no space left on device");
#endif
    QVERIFY(WriteFileBytes("calls.txt", Earlier));
    QVERIFY(WriteFileBytes("calls.BAK", Earlier));
    {
        // All but a page.
        QFile filler("filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QVERIFY(filler.resize(qMax<qint64>(0, filler.size() - 4096)));
    }

    const QByteArray first = Data("first run", 48 * 1024);
    StderrCapture log;
    QVERIFY(log.IsValid());
    QCOMPARE(RunWindow(1, {first.left(1000), first.mid(1000)}), 4);
    const qint64 took = QFileInfo("calls.txt").size() - Earlier.size();
    QVERIFY2(took > 0 && took < first.size(), qPrintable(QString::number(took)));
    const QString kept = UnwrittenPrivateName("calls.txt");
    QVERIFY2(ReadFileBytes(kept).endsWith("\ndata " + QByteArray::number(first.size() - took) + '\n' + first.mid(took)),
             qPrintable(QStringLiteral("the file took %1 of %2 bytes; kept: %3 | %4")
                            .arg(took).arg(first.size()).arg(QString::fromLatin1(ReadFileBytes(kept).left(120)), Describe(log))));
    QVERIFY2(log.Texts().filter(noSpace).size() >= 1, qPrintable(Describe(log)));
#ifndef Q_OS_WIN
    // The system's own reason from the first line on, also after a short write.
    const QStringList waiting = log.Texts().filter("does not take what arrives for now");
    QVERIFY2(!waiting.isEmpty() && waiting.first().contains("no space left on device"), qPrintable(Describe(log)));
#endif
    QVERIFY2(log.Texts().last().startsWith(QStringLiteral("capture file \"calls.txt\" did not take %1 received bytes: "
                                                          "they are kept in \"%2\"")
                                               .arg(first.size() - took)
                                               .arg(kept)),
             qPrintable(Describe(log)));
    QCOMPARE(Entries(), (QStringList{"calls.BAK", "calls.txt", "filler"}));

    QVERIFY(QFile::remove("filler"));
    const QByteArray second = Data("second run", 8 * 1024);
    QCOMPARE(RunWindow(2, {second}), 0);
    QCOMPARE(ReadFileBytes("calls.txt"), Earlier + first + second);
    QCOMPARE(Entries(), (QStringList{"calls.BAK", "calls.txt"}));
    QVERIFY(!QFileInfo::exists(kept));
#ifndef Q_OS_WIN
    QDir::setCurrent("..");
#endif
#endif
}

// The window is closed by hand while the file does not take what came (a
// link into a folder that is not there): those bytes are kept beside it,
// and the first run that can write the file adds them before its own.
void HeldFileTest::closedByHandKeepsWhatTheFileDidNotTake()
{
#ifdef _WIN32
    QSKIP("makes the capture file a symbolic link, which Windows and Wine do not make this way");
#else
    QVERIFY(QFile::link("missing/calls.txt", "calls.txt"));
    const QByteArray first = Data("first run", 3000);
    const QString address = TestAddress(TestBlock::HeldFile, 30);
    ScriptedDevice device(QHostAddress(address), {{100, DeviceStep::Send, first}}, 8000);
    QVERIFY(device.Start());
    StderrCapture log;
    QVERIFY(log.IsValid());
    {
        TForm1 form({address, "calls.txt"});
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(log.Texts().filter("does not take what arrives for now").size() == 1, 5000);
        QTest::qWait(300); // all of it
        form.FormClosedByHand();
        QVERIFY(EndRequested());
        QCOMPARE(RequestedExitStatus(), ExitWindowClosed);
    }
    device.Finish();
    QVERIFY2(ReadFileBytes("calls.txt.unwritten").endsWith("\ndata " + QByteArray::number(first.size()) + '\n' + first),
             qPrintable(Describe(log)));
    QVERIFY2(log.Texts().last().startsWith("capture file \"calls.txt\" did not take "), qPrintable(Describe(log)));

    QVERIFY(QDir().mkdir("missing"));
    const QByteArray second = Data("second run", 400);
    QCOMPARE(RunWindow(31, {second}), 0);
    QCOMPARE(ReadFileBytes("missing/calls.txt"), first + second);
    QVERIFY(!QFileInfo::exists("calls.txt.unwritten"));
#endif
}

// Another program holds the capture file open with a share mode: where it
// lets the run append (sharing writes), received bytes go in as they come;
// where it does not, they wait in memory, go in once it lets go, and are
// kept beside the file where it holds on to the end, for the next run. A
// run with edits replaces the file, which a program that does not share
// deleting refuses; the edits then go to a copy, the received bytes are in
// the file. No sharing at all keeps the run from reading the file: it ends
// at start with status 6, nothing done.
void HeldFileTest::heldByAnotherProgram_data()
{
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("until");  // "middle": let go during the run, "end": after it
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("keptBeside"); // the received bytes in the side file after the run
    QTest::addColumn<int>("index");

    QTest::newRow("sharing reading, let go during the run") << "read" << "middle" << false << 0 << false << 10;
    QTest::newRow("sharing reading, held to the end") << "read" << "end" << false << 4 << true << 12;
    QTest::newRow("sharing reading, held to the end, edited") << "read" << "end" << true << 4 << true << 14;
    QTest::newRow("sharing reading and writing, edited") << "read-write" << "end" << true << 4 << false << 16;
    QTest::newRow("sharing everything, edited") << "all" << "end" << true << 0 << false << 18;
    QTest::newRow("sharing nothing") << "none" << "end" << false << 6 << false << 20;
    QTest::newRow("sharing everything, locked against writes") << "all-locked" << "end" << false << 4 << true << 22;
}

void HeldFileTest::heldByAnotherProgram()
{
#ifndef HOLD_FILE_BIN
    QSKIP("share modes are Windows'; elsewhere opens never exclude each other");
#else
    QFETCH(QString, share);
    QFETCH(QString, until);
    QFETCH(bool, edited);
    QFETCH(int, status);
    QFETCH(bool, keptBeside);
    QFETCH(int, index);

    if (share == "all-locked" && RunningUnderWine())
        QSKIP("Wine does not keep another program's writes out of a range that one program has locked");
    QVERIFY(WriteFileBytes("calls.txt", Earlier));
    QVERIFY(WriteFileBytes("calls.BAK", Earlier));
    const QByteArray first = Data("first run", 2000) + "end of the first run\r\n";
    const QByteArray typed("typed");
    StderrCapture log;
    QVERIFY(log.IsValid());
    int firstStatus = -1;
    {
        Holder holder;
        QVERIFY(holder.Hold("calls.txt", share));
        firstStatus = RunWindow(index, {first.left(700), first.mid(700)}, 500, [&](TForm1 &form) {
            if (edited) {
                // After the last arrival, at the end.
                if (QTest::qWaitFor([&] { return ShownText(form.Memo1).contains("end of the first run"); }, 5000))
                    Type(form, typed);
            }
            if (until == "middle") {
                QTest::qWait(700);
                holder.Release();
            }
        });
    }
    const QString texts = Describe(log);
    QVERIFY2(firstStatus == status, qPrintable(QString::number(firstStatus) + ": " + texts));
    const QString held = QStringLiteral("another program holds it open");
    if (status == 6) {
        QCOMPARE(ReadFileBytes("calls.txt"), Earlier);
        QVERIFY2(log.Texts().filter(held).size() == 1, qPrintable(texts));
    } else if (status == 0) {
        QCOMPARE(ReadFileBytes("calls.txt"), Earlier + first + (edited ? typed : QByteArray()));
    } else if (keptBeside) {
        QCOMPARE(ReadFileBytes("calls.txt"), Earlier);
        QVERIFY2(ReadFileBytes("calls.txt.unwritten").endsWith("\ndata " + QByteArray::number(first.size()) + '\n' + first),
                 qPrintable(texts));
        // The wait and the end both say why.
        QVERIFY2(log.Texts().filter("does not take what arrives for now: " + held).size() == 1, qPrintable(texts));
        QVERIFY2(log.Texts().filter("cannot write capture file \"calls.txt\": " + held).size() >= 1, qPrintable(texts));
    } else {
        // Appended as it came; the replace with the edit was refused.
        QCOMPARE(ReadFileBytes("calls.txt"), Earlier + first);
        QVERIFY2(log.Texts().filter("cannot write capture file \"calls.txt\": " + held).size() >= 1, qPrintable(texts));
    }
    if (edited && status == 4) {
        // Its content is kept for the next run, and says so.
        const QStringList kept = QDir().entryList({StagedPrefix("calls.txt") + "replaces-*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(ReadFileBytes(kept.first()), Earlier + first + typed);
        QVERIFY2(log.Texts().filter("; its new content is kept in \"").size() >= 1, qPrintable(texts));
    }
    if (until == "middle")
        QVERIFY2(log.Texts().filter("takes what arrives again").size() == 1, qPrintable(texts));
    if (edited && status == 4) {
        const QStringList copies = log.Texts().filter("capture not saved; a copy is in ");
        QVERIFY2(copies.size() == 1, qPrintable(texts));
        const QString copy = copies.first().mid(QStringLiteral("capture not saved; a copy is in ").size());
        QVERIFY(ReadFileBytes(copy).endsWith(typed));
        QFile::remove(copy);
    }

    // The next run, with nobody holding the file, completes it.
    const QByteArray second = Data("second run", 500);
    QCOMPARE(RunWindow(index + 1, {second}), 0);
    const QByteArray received = status == 6 ? QByteArray() : first;
    // A refused replace's content is put in place by the next run.
    const QByteArray saved = edited ? typed : QByteArray();
    QCOMPARE(ReadFileBytes("calls.txt"), Earlier + received + saved + second);
    QCOMPARE(Entries().join(' '), QStringLiteral("calls.BAK calls.txt"));
#endif
}

// A reader that shares only reading holds the file at a first run whose
// earlier content has lone breaks: the line-break pass cannot open the file
// and writes nothing, so nothing outlives the hold. Let go during the run,
// the run appends and the next one makes the breaks uniform; held to the
// end, the run keeps its bytes, and the next run adds them (the file is as
// they expect: nothing converted it meanwhile) and then converts.
void HeldFileTest::heldAtFirstRunWithLoneBreaks_data()
{
    QTest::addColumn<QString>("until");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("index");
    QTest::newRow("let go during the run") << "middle" << 0 << 30;
    QTest::newRow("held to the end: bytes kept") << "end" << 4 << 32;
}

void HeldFileTest::heldAtFirstRunWithLoneBreaks()
{
#ifndef HOLD_FILE_BIN
    QSKIP("share modes are Windows'; elsewhere opens never exclude each other");
#else
    QFETCH(QString, until);
    QFETCH(int, status);
    QFETCH(int, index);

    const QByteArray earlier("lone LF\nlone CR\rpair\r\n");
    QVERIFY(WriteFileBytes("calls.txt", earlier));
    const QByteArray first = Data("first run", 2000) + "end of the first run\r\n";
    StderrCapture log;
    QVERIFY(log.IsValid());
    int firstStatus = -1;
    {
        Holder holder;
        QVERIFY(holder.Hold("calls.txt", "read"));
        firstStatus = RunWindow(index, {first.left(700), first.mid(700)}, 500, [&](TForm1 &) {
            if (until == "middle") {
                QTest::qWait(700);
                holder.Release();
            }
        });
    }
    const QString texts = Describe(log);
    QVERIFY2(firstStatus == status, qPrintable(QString::number(firstStatus) + ": " + texts));
    QVERIFY2(QDir().entryList({StagedPrefix("calls.txt") + "breaks"}, QDir::Files | QDir::Hidden).isEmpty(),
             qPrintable(Entries().join(' ')));
    QCOMPARE(ReadFileBytes("calls.BAK"), earlier);

    const QByteArray second = Data("second run", 500);
    QCOMPARE(RunWindow(index + 1, {second}), 0);
    QCOMPARE(ReadFileBytes("calls.txt"), QByteArray("lone LF\r\nlone CR\r\npair\r\n") + first + second);
    QCOMPARE(Entries().join(' '), QStringLiteral("calls.BAK calls.txt"));
    QVERIFY2(log.Texts().filter("unmatched").isEmpty(), qPrintable(Describe(log)));
#endif
}

QTEST_MAIN(HeldFileTest)
#include "held_file_test.moc"
