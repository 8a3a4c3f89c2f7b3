// The files a run leaves for a later one (the line-break record, the
// lone-breaks mark, unwritten bytes, their copy in the private folder) are
// used only for the capture file they were written for, with the content
// they expect, and only where nobody else could have put them; a sync the
// disk reports as failed is never taken for a save.

#include "store/LoneBreaksMark.h"
#include "ui/EndProgram.h"
#include "ui/Unit1.h"
#include "store/StagedNames.h"
#include "store/UnwrittenBytes.h"

#include "DralmoRun.h"
#include "KeptBytesNames.h"
#include "TestAddress.h"
#include "TestDevices.h"
#include "TestRandom.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

// Not a user of this machine: a file of this owner stands for one another
// user planted.
constexpr unsigned OtherUser = 54321;

const QByteArray SecondRun("second run\r\n");

QByteArray Records(int count, const QByteArray &lineEnd, const QByteArray &word = "call")
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += word + ' ' + QByteArray::number(i).rightJustified(6, '0') + " 00:03:17 ext 204" + lineEnd;
    return bytes;
}

// Lone LFs made CR LF.
QByteArray Uniform(const QByteArray &bytes)
{
    QByteArray out = bytes;
    out.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
    return out;
}

QStringList Entries(const QString &directory, const QString &pattern = QStringLiteral("*"))
{
    QStringList entries = QDir(directory).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System
                                                                   | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

QString Describe(const DralmoRun &run)
{
    return run.log.join(QStringLiteral(" | ")) + QStringLiteral(" || ") + run.report.join(QStringLiteral(" | "));
}

bool IsRoot()
{
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

// The environment of the dralmo runs a test starts; restored after it.
class RunEnvironment {
public:
    void Set(const char *name, const QByteArray &value)
    {
        if (!m_old.contains(name))
            m_old.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }
    ~RunEnvironment()
    {
        for (auto it = m_old.cbegin(); it != m_old.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }

private:
    QMap<QByteArray, std::optional<QByteArray>> m_old;
};

// The child of killsDuringAnEditedSave: the window on the capture file with
// a device that sends nothing; types a line with a lone LF at the window's
// start and presses Stop (Return types CR LF: the mark is written all the same).
constexpr char EditStepVariable[] = "DRALMO_SIDE_FILES_EDIT_STEP";

int RunEditStep()
{
    TForm1 form(qEnvironmentVariable(EditStepVariable).split(u' '));
    form.show();
    QTest::qWaitFor([&] { return !form.Memo1->isReadOnly(); }, 10000); // the window is filled
    form.Memo1->SetCaret(0);
    QTest::keyClicks(form.Memo1, QStringLiteral("EDIT"));
    QTest::keyClick(form.Memo1, Qt::Key_Return);
    QTest::mouseClick(form.bt_stop, Qt::LeftButton);
    return EndRequested() ? 0 : 1;
}

} // namespace

class SideFilesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordLeftByAKilledPass_data();
    void recordLeftByAKilledPass();
    void plantedSideFilesAreNotUsed_data();
    void plantedSideFilesAreNotUsed();
    void failedSyncIsWrittenAgain_data();
    void failedSyncIsWrittenAgain();
    void syncThatKeepsFailingEndsUnsaved();
    void arrivalsReachTheDiskSoon();
    void killsThenRenameNeverMixFiles();
    void killsDuringAnEditedSave();

private:
    // One run of dralmo in the test's folder against a device that sends
    // `data`; `index` picks its address.
    DralmoRun Run(int index, const QByteArray &data);
    // The shim is there, or the case skips.
    bool HaveShim() const;
    // A first run killed right after its line-break record was synced,
    // before the file was touched: false where that cannot be arranged.
    bool KillInsidePass(int index, const QByteArray &history, bool whilePuttingIn = false);

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_folder;   // the capture file's
    QString m_state;    // XDG_STATE_HOME of the runs
    std::unique_ptr<RunEnvironment> m_environment;
};

void SideFilesTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    const QDir root(m_root->path());
    QVERIFY(root.mkpath("capture") && root.mkpath("temporary"));
    m_folder = root.filePath("capture");
    m_state = root.filePath("state");
    m_environment = std::make_unique<RunEnvironment>();
    m_environment->Set("XDG_STATE_HOME", QFile::encodeName(m_state));
    m_environment->Set("TMPDIR", QFile::encodeName(root.filePath("temporary")));
    QVERIFY(QDir::setCurrent(m_folder));
}

void SideFilesTest::cleanup()
{
    QDir::setCurrent(QDir::tempPath());
    m_environment.reset();
    m_root.reset();
}

// The device sends its data at once, and a stop request ends the run
// soon after (as Stop does), rather than 3 s without data.
DralmoRun RunAndStop(int index, const QByteArray &data, const QString &folder)
{
    const QString address = TestAddress(TestBlock::SideFiles, index);
    ScriptedDevice device(QHostAddress(address), {{50, DeviceStep::Send, data}}, 20000);
    if (!device.Start())
        return {};
    QProcess *process = StartDralmo({address, QStringLiteral("calls.txt")}, folder);
    if (device.WaitForFirstBytes(15000))
        QTest::qWait(600);
    process->terminate();
    DralmoRun run = FinishDralmo(process, 20000);
    device.Finish();
    return run;
}

DralmoRun SideFilesTest::Run(int index, const QByteArray &data)
{
    return RunAndStop(index, data, m_folder);
}

bool SideFilesTest::HaveShim() const
{
#ifdef SYNC_FAULTS_SHIM
    return QFileInfo::exists(QStringLiteral(SYNC_FAULTS_SHIM));
#else
    return false;
#endif
}

bool SideFilesTest::KillInsidePass(int index, const QByteArray &history, bool whilePuttingIn)
{
#ifdef SYNC_FAULTS_SHIM
    if (!WriteFileBytes(QDir(m_folder).filePath("calls.txt"), history))
        return false;
    RunEnvironment shim;
    shim.Set("LD_PRELOAD", SYNC_FAULTS_SHIM);
    if (whilePuttingIn)
        shim.Set("WRITE_KILL", "/calls.txt:1:500"); // half of the converted part in
    else
        shim.Set("SYNC_KILL", "-breaks");
    // Killed at start-up, before it connects: no device needed.
    const DralmoRun killed = RunDralmo({TestAddress(TestBlock::SideFiles, index), "calls.txt"}, m_folder, 20000);
    const QByteArray left = ReadFileBytes(QDir(m_folder).filePath("calls.txt"));
    return killed.finished && Entries(m_folder, ".dralmo-*-breaks").size() == 1
           && (whilePuttingIn ? left != history && left.size() == history.size() : left == history);
#else
    Q_UNUSED(index);
    Q_UNUSED(history);
    return false;
#endif
}

// A first run killed inside its line-break pass leaves the record, the file
// untouched. What the next run finds: a new file under the name (the old
// one renamed, as a rotation by hand does), the file grown since (a run
// that could not open it kept going), bytes an earlier run kept for it; or
// a run killed half-way through putting the converted part in.
void SideFilesTest::recordLeftByAKilledPass_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("renamed, a new file of the same size in its place") << "renamed";
    QTest::newRow("grown since") << "grown";
    QTest::newRow("kept bytes wait for it") << "kept";
    QTest::newRow("the record is cut short") << "cut";
    QTest::newRow("killed while putting the converted part in") << "half";
}

void SideFilesTest::recordLeftByAKilledPass()
{
    QFETCH(QString, change);
    if (!HaveShim())
        QSKIP("needs the sync shim (Linux, LD_PRELOAD) to kill a run inside its pass");
    static int rows = 0;
    const int index = 1 + rows++;
    const QByteArray history = Records(400, "\n");
    QVERIFY(KillInsidePass(index, history, change == "half"));
    const QString record = Entries(m_folder, ".dralmo-*-breaks").first();

    QByteArray expected;
    if (change == "renamed") {
        QVERIFY(QFile::rename("calls.txt", "calls.old"));
        const QByteArray fresh = Records(400, "\r\n", "NEWS").left(history.size());
        QVERIFY(WriteFileBytes("calls.txt", fresh));
        expected = fresh;
    } else if (change == "grown") {
        QFile file("calls.txt");
        QVERIFY(file.open(QIODevice::Append));
        file.write("later\nbytes\r\n");
        file.close();
        expected = Uniform(history + "later\nbytes\r\n");
    } else if (change == "kept") {
        const QByteArray kept("kept\nbytes\n");
        QCOMPARE(UnwrittenBytes("calls.txt", "calls.txt").Keep(history.size(), kept, std::nullopt),
                 UnwrittenBesideName("calls.txt"));
        expected = Uniform(history + kept);
    } else if (change == "cut") {
        QVERIFY(QFile(record).resize(QFileInfo(record).size() - 1));
        expected = Uniform(history);
    } else if (change == "half") {
        expected = Uniform(history);
    }

    const DralmoRun next = Run(index + 100, SecondRun);
    QVERIFY2(next.finished && next.exitCode == 0, qPrintable(Describe(next)));
    QCOMPARE(ReadFileBytes("calls.txt"), expected + SecondRun);
    QVERIFY2(!QFileInfo::exists(record), qPrintable(Entries(m_folder).join(' ')));
    if (change == "renamed") {
        QCOMPARE(ReadFileBytes("calls.old"), history);
        QCOMPARE(Entries(m_folder, "calls.txt.breaks.unmatched-*").size(), 1);
        QVERIFY2(next.log.filter("is another file than the one it was written for").size() == 1,
                 qPrintable(Describe(next)));
    } else {
        QCOMPARE(Entries(m_folder), (QStringList{"calls.BAK", "calls.txt"}));
    }
}

// A side file with content a run would use (bytes that follow the file as
// it is) at each place a run reads one, put there as nobody but this user
// or the capture file's owner may: another user's, writable by others, a
// symbolic link to it, or a FIFO. The run neither uses it nor waits on it,
// keeps it aside, and says why.
void SideFilesTest::plantedSideFilesAreNotUsed_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("kind");
    for (const char *place : {"unwritten beside", "unwritten in the private folder", "lone-breaks mark",
                              "line-break record"}) {
        for (const char *kind : {"another user's", "writable by others", "symbolic link", "FIFO"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(place, kind))) << place << kind;
    }
    QTest::newRow("unwritten in the shared temporary folder") << "unwritten in the temporary folder"
                                                              << "another user's";
}

void SideFilesTest::plantedSideFilesAreNotUsed()
{
#ifdef _WIN32
    QSKIP("owners, modes and FIFOs of POSIX systems");
#else
    QFETCH(QString, place);
    QFETCH(QString, kind);
    if (kind == "another user's" && !IsRoot())
        QSKIP("needs root, to give a file to another user");
    static int next = 0;
    const int index = 200 + 2 * next++;

    const QByteArray earlier = Records(40, "\r\n");
    const QByteArray planted("PLANTED BYTES\r\n");
    QVERIFY(WriteFileBytes("calls.BAK", "backup\r\n"));
    QString name;
    if (place.startsWith("unwritten")) {
        QVERIFY(WriteFileBytes("calls.txt", earlier));
        QCOMPARE(UnwrittenBytes("calls.txt", "calls.txt").Keep(earlier.size(), planted, std::nullopt),
                 UnwrittenBesideName("calls.txt"));
        name = UnwrittenBesideName("calls.txt");
        if (place.endsWith("private folder")) {
            QVERIFY(QFile::rename(name, UnwrittenPrivateName("calls.txt")));
            name = UnwrittenPrivateName("calls.txt");
        } else if (place.endsWith("temporary folder")) {
            name = QDir(qEnvironmentVariable("TMPDIR")).filePath(StagedPrefix("calls.txt") + "unwritten");
            QVERIFY(QFile::rename(UnwrittenBesideName("calls.txt"), name));
        }
    } else if (place == "lone-breaks mark") {
        QVERIFY(WriteFileBytes("calls.txt", earlier + "lone\n"));
        QVERIFY(LoneBreaksMark("calls.txt", "calls.txt").Write(earlier.size() + 5));
        name = "calls.txt.lone-breaks";
    } else {
        QVERIFY(QFile::remove("calls.BAK"));
        if (!HaveShim())
            QSKIP("needs the sync shim (Linux, LD_PRELOAD) to leave a record");
        QVERIFY(KillInsidePass(index + 1, Records(40, "\n")));
        name = Entries(m_folder, ".dralmo-*-breaks").first();
        QVERIFY(QFile::remove("calls.txt.lone-breaks"));
    }
    const QByteArray before = ReadFileBytes("calls.txt");
    const QByteArray genuine = ReadFileBytes(name);
    QVERIFY(!genuine.isEmpty());

    const QByteArray path = QFile::encodeName(name);
    if (kind == "another user's") {
        QCOMPARE(::chown(path.constData(), OtherUser, OtherUser), 0);
    } else if (kind == "writable by others") {
        QCOMPARE(::chmod(path.constData(), 0666), 0);
    } else if (kind == "symbolic link") {
        const QString elsewhere = QDir(m_root->path()).filePath("elsewhere");
        QVERIFY(QFile::rename(name, elsewhere));
        QVERIFY(QFile::link(elsewhere, name));
    } else if (kind == "FIFO") {
        QVERIFY(QFile::remove(name));
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    }

    const DralmoRun run = Run(index, SecondRun);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(Describe(run)));
    // This run's own pass makes the breaks uniform where a side file left
    // them lone.
    const QByteArray expected = place.startsWith("unwritten") ? before : Uniform(before);
    QCOMPARE(ReadFileBytes("calls.txt"), expected + SecondRun);
    if (place.endsWith("temporary folder")) {
        QCOMPARE(ReadFileBytes(name), genuine); // never looked at
        return;
    }
    QVERIFY2(!QFileInfo(name).exists() && !QFileInfo(name).isSymLink(), qPrintable(Describe(run)));
    QVERIFY2(run.log.filter("not used").size() + run.log.filter("not added").size() == 1, qPrintable(Describe(run)));
#endif
}

// The disk reports a write-back error once: the bytes since the last good
// sync are written again from memory and synced, the run saves everything.
void SideFilesTest::failedSyncIsWrittenAgain_data()
{
    QTest::addColumn<int>("records");
    QTest::newRow("a few lines, synced after the delay") << 50;
    // Several syncs at once, each after 4 MB: the failed one is one of them.
    QTest::newRow("12 MB at once, synced as it comes") << 150'000;
}

void SideFilesTest::failedSyncIsWrittenAgain()
{
    if (!HaveShim())
        QSKIP("needs the sync shim (Linux, LD_PRELOAD) to make a sync fail");
#ifdef SYNC_FAULTS_SHIM
    QFETCH(int, records);
    const QByteArray earlier = Records(20, "\r\n");
    QVERIFY(WriteFileBytes("calls.txt", earlier));
    QVERIFY(WriteFileBytes("calls.BAK", earlier));
    const QByteArray data = Records(records, "\r\n", "data");
    RunEnvironment shim;
    shim.Set("LD_PRELOAD", SYNC_FAULTS_SHIM);
    shim.Set("SYNC_FAIL", "/calls.txt:1");
    const DralmoRun run = Run(300, data);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(Describe(run)));
    QCOMPARE(ReadFileBytes("calls.txt"), earlier + data);
    QVERIFY2(run.log.filter(QRegularExpression("^cannot sync capture file \"calls.txt\": input/output error; "
                                               "writing the \\d+ bytes since the last good sync again$"))
                     .size() == 1,
             qPrintable(Describe(run)));
    QVERIFY2(run.log.contains("capture file \"calls.txt\" took them again and synced"), qPrintable(Describe(run)));
#endif
}

// Every sync of the capture file fails: the run does not report a save; a
// stop during the wait after the failed save keeps what the disk may not
// hold for the next run, which adds it.
void SideFilesTest::syncThatKeepsFailingEndsUnsaved()
{
    if (!HaveShim())
        QSKIP("needs the sync shim (Linux, LD_PRELOAD) to make syncs fail");
#ifdef SYNC_FAULTS_SHIM
    const QByteArray earlier = Records(20, "\r\n");
    QVERIFY(WriteFileBytes("calls.txt", earlier));
    QVERIFY(WriteFileBytes("calls.BAK", earlier));
    const QByteArray data = Records(50, "\r\n", "data");
    {
        RunEnvironment shim;
        shim.Set("LD_PRELOAD", SYNC_FAULTS_SHIM);
        shim.Set("SYNC_FAIL", "/calls.txt:1000000");
        const QString address = TestAddress(TestBlock::SideFiles, 301);
        ScriptedDevice device(QHostAddress(address), {{100, DeviceStep::Send, data}}, 20000);
        QVERIFY(device.Start());
        QProcess *process = StartDralmo({address, "calls.txt"}, m_folder);
        QTest::qWait(5500); // the save after 3 s without data has failed; the wait for a retry goes on
        process->terminate();
        const DralmoRun run = FinishDralmo(process, 10000);
        device.Finish();
        QVERIFY2(run.finished && run.exitCode == 4, qPrintable(Describe(run)));
        QVERIFY2(run.log.filter("cannot write capture file \"calls.txt\": input/output error").size() >= 1,
                 qPrintable(Describe(run)));
        QVERIFY2(run.log.filter("saved ").isEmpty(), qPrintable(Describe(run)));
        QCOMPARE(ReadFileBytes("calls.txt"), earlier);
        QVERIFY(ReadFileBytes(UnwrittenBesideName("calls.txt")).endsWith('\n' + data));
    }
    const DralmoRun next = Run(302, SecondRun);
    QVERIFY2(next.finished && next.exitCode == 0, qPrintable(Describe(next)));
    QCOMPARE(ReadFileBytes("calls.txt"), earlier + data + SecondRun);
    QCOMPARE(Entries(m_folder), (QStringList{"calls.BAK", "calls.txt"}));
#endif
}

// What arrives is on the disk soon, however it comes: a fast stream is
// synced a few times a second, not at every arrival; a piece that comes
// alone is synced as it comes, not when the run ends.
void SideFilesTest::arrivalsReachTheDiskSoon()
{
    if (!HaveShim())
        QSKIP("needs the sync shim (Linux, LD_PRELOAD) to see the syncs");
#ifdef SYNC_FAULTS_SHIM
    DeviceScript script;
    QByteArray sent;
    constexpr int FastPieces = 60;
    constexpr int FastEveryMs = 20;
    for (int i = 0; i < FastPieces; ++i) {
        script.append({FastEveryMs, DeviceStep::Send, Records(1, "\r\n", "fast" + QByteArray::number(i))});
        sent += script.last().bytes;
    }
    constexpr int AlonePieces = 3;
    for (int i = 0; i < AlonePieces; ++i) {
        script.append({700, DeviceStep::Send, Records(1, "\r\n", "alone" + QByteArray::number(i))});
        sent += script.last().bytes;
    }
    const QString log = QDir(m_root->path()).filePath("syncs.log");
    RunEnvironment shim;
    shim.Set("LD_PRELOAD", SYNC_FAULTS_SHIM);
    shim.Set("SYNC_LOG", QFile::encodeName("/capture/calls.txt:" + log));
    const QString address = TestAddress(TestBlock::SideFiles, 310);
    ScriptedDevice device(QHostAddress(address), script, 20000);
    QVERIFY(device.Start());
    const DralmoRun run = FinishDralmo(StartDralmo({address, "calls.txt"}, m_folder), 20000);
    device.Finish();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(Describe(run)));
    QCOMPARE(ReadFileBytes("calls.txt"), sent);

    struct Write { qint64 ms, size; };
    struct Sync { qint64 calledMs, endMs, size; };
    QList<Write> writes;
    QList<Sync> syncs;
    for (const QByteArray &line : ReadFileBytes(log).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == "write" && f.size() == 3)
            writes.append({f[1].toLongLong(), f[2].toLongLong()});
        else if (f.value(0) == "sync" && f.size() == 4)
            syncs.append({f[1].toLongLong(), f[2].toLongLong(), f[3].toLongLong()});
    }
    QVERIFY2(!writes.isEmpty() && writes.last().size == sent.size(), ReadFileBytes(log).constData());
    // The sync that puts each write on the disk, and how long after the write it began.
    const auto syncedAfterMs = [&](const Write &write) -> qint64 {
        for (const Sync &sync : syncs) {
            if (sync.calledMs >= write.ms && sync.size >= write.size)
                return sync.calledMs - write.ms;
        }
        return -1;
    };
    // The delay is 250 ms; the rest is room for a busy machine. A write
    // left until the run's end would wait 3 s.
    for (const Write &write : writes) {
        const qint64 after = syncedAfterMs(write);
        QVERIFY2(after >= 0 && after <= 1000,
                 qPrintable(QStringLiteral("write at %1 ms up to %2 bytes: synced %3 ms after\n%4")
                                .arg(write.ms).arg(write.size).arg(after).arg(QString::fromLatin1(ReadFileBytes(log)))));
    }
    // Those that came alone, at once (in the same handler).
    for (int i = 0; i < AlonePieces; ++i) {
        const Write &write = writes.at(writes.size() - AlonePieces + i);
        QVERIFY2(syncedAfterMs(write) <= 100, qPrintable(QString::fromLatin1(ReadFileBytes(log))));
    }
    // The fast stream's: a few, not one an arrival.
    const Write &firstFast = writes.first();
    const Write &lastFast = writes.at(writes.size() - AlonePieces - 1);
    const qint64 fastSyncs = std::count_if(syncs.cbegin(), syncs.cend(), [&](const Sync &sync) {
        return sync.calledMs >= firstFast.ms && sync.calledMs <= lastFast.ms;
    });
    const qint64 mostFastSyncs = (lastFast.ms - firstFast.ms) / 150 + 2;
    QVERIFY2(fastSyncs <= mostFastSyncs, qPrintable(QStringLiteral("%1 syncs in %2 ms of %3 writes")
                                                      .arg(fastSyncs).arg(lastFast.ms - firstFast.ms)
                                                      .arg(writes.size() - AlonePieces)));
#endif
}

// Runs killed at random moments of the line-break pass (writing its record,
// or putting the converted part in, part of a write done) and of the
// take-up of kept bytes, then the capture file renamed and a new one made
// under its name: the next run never puts an old side file's bytes into
// the new file. Seeded (TestRandom).
void SideFilesTest::killsThenRenameNeverMixFiles()
{
    if (!HaveShim())
        QSKIP("needs the sync shim (Linux, LD_PRELOAD) to kill runs at chosen writes");
#ifdef SYNC_FAULTS_SHIM
    QRandomGenerator random = TestRandom();

    const QByteArray history = Records(60000, "\n");      // about 2 MB of lone LFs: the pass writes in pieces
    const QByteArray earlier = Records(2000, "\r\n");
    const QByteArray kept = Records(60000, "\r\n", "kept");
    constexpr int Rounds = 8;
    for (int round = 0; round < Rounds; ++round) {
        const bool pass = round % 2 == 0;
        const QString folder = QDir(m_root->path()).filePath(QStringLiteral("round%1").arg(round));
        QVERIFY(QDir().mkpath(folder));
        const QDir dir(folder);
        const QString capture = dir.filePath("calls.txt");
        if (pass) {
            QVERIFY(WriteFileBytes(capture, history));
        } else {
            QVERIFY(WriteFileBytes(capture, earlier));
            QVERIFY(WriteFileBytes(dir.filePath("calls.BAK"), earlier));
            QVERIFY(!UnwrittenBytes(capture, capture).Keep(earlier.size(), kept, std::nullopt).isEmpty());
        }
        // The record is written in 1 MB pieces, and so is the converted
        // part put in; kept bytes go in with one write.
        const QByteArray into = pass && random.bounded(2) == 0 ? "-breaks" : "/calls.txt";
        const int write = 1 + int(random.bounded(pass ? 4 : 1));
        const int share = int(random.bounded(1001));
        RunEnvironment shim;
        shim.Set("LD_PRELOAD", SYNC_FAULTS_SHIM);
        shim.Set("WRITE_KILL", into + ':' + QByteArray::number(write) + ':' + QByteArray::number(share));
        // Killed at start-up, before it connects: no device needed; one
        // whose kill never came is ended all the same.
        QProcess *process = StartDralmo({TestAddress(TestBlock::SideFiles, 400 + round), "calls.txt"}, folder);
        QTimer::singleShot(2000, process, [process] { process->kill(); });
        FinishDralmo(process, 10000);
        shim.Set("WRITE_KILL", QByteArray());

        const QByteArray left = ReadFileBytes(capture);
        const bool sideFileLeft = !Entries(folder, ".dralmo-*-breaks").isEmpty()
                                  || QFileInfo::exists(dir.filePath("calls.txt.unwritten"));
        qInfo("round %d (%s), killed at write %d into %s, %d per mille of it: %s, file %s", round,
              pass ? "pass" : "take-up", write, into.constData(), share,
              sideFileLeft ? "side file left" : "no side file", left == (pass ? history : earlier) ? "untouched" : "changed");
        QVERIFY(QFile::rename(capture, dir.filePath("calls.old")));
        const QByteArray fresh = Records(int(left.size() / 30) + 1, "\r\n", "NEWS").left(left.size());
        QVERIFY(WriteFileBytes(capture, fresh));

        const DralmoRun next = RunAndStop(500 + round, SecondRun, folder);
        const QString what = QStringLiteral("round %1: %2").arg(round).arg(Describe(next));
        QVERIFY2(next.finished && next.exitCode == 0, qPrintable(what));
        QVERIFY2(ReadFileBytes(capture) == fresh + SecondRun, qPrintable(what));
        QVERIFY2(Entries(folder, ".dralmo-*").isEmpty() && !QFileInfo::exists(dir.filePath("calls.txt.unwritten")),
                 qPrintable(what + " | " + Entries(folder).join(' ')));
    }
#endif
}

// Runs killed at random moments of an edited save (writing the edit's
// lone-breaks mark or the new content, part of a write done), then the
// capture file renamed and a new one made under its name: the next run
// puts nothing of the old file's into the new one. Seeded (TestRandom).
void SideFilesTest::killsDuringAnEditedSave()
{
    if (!HaveShim())
        QSKIP("needs the sync shim (Linux, LD_PRELOAD) to kill runs at chosen writes");
#ifdef SYNC_FAULTS_SHIM
    QRandomGenerator random = TestRandom();

    const QByteArray history = Records(2000, "\r\n");
    for (int round = 0; round < 6; ++round) {
        const QString folder = QDir(m_root->path()).filePath(QStringLiteral("edit%1").arg(round));
        QVERIFY(QDir().mkpath(folder));
        const QDir dir(folder);
        const QString capture = dir.filePath("calls.txt");
        QVERIFY(WriteFileBytes(capture, history));
        QVERIFY(WriteFileBytes(dir.filePath("calls.BAK"), history));
        const int write = 1 + int(random.bounded(3));
        const int share = int(random.bounded(1001));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(EditStepVariable),
                   TestAddress(TestBlock::SideFiles, 600 + round) + QStringLiteral(" calls.txt"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SYNC_FAULTS_SHIM));
        env.insert(QStringLiteral("WRITE_KILL"), QStringLiteral("/.dralmo-:%1:%2").arg(write).arg(share));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(folder);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        const QByteArray left = ReadFileBytes(capture);
        qInfo("round %d, killed at write %d into a staged file, %d per mille of it: %s, %s", round, write, share,
              child.exitStatus() == QProcess::CrashExit ? "killed" : "not killed",
              left == history ? "file as it was" : "file edited");
        QVERIFY2(left == history || left == "EDIT\r\n" + history, left.left(40).toHex(' ').constData());

        QVERIFY(QFile::rename(capture, dir.filePath("calls.old")));
        const QByteArray fresh = Records(2000, "\r\n", "NEWS").left(left.size());
        QVERIFY(WriteFileBytes(capture, fresh));
        const DralmoRun next = RunAndStop(700 + round, SecondRun, folder);
        const QString what = QStringLiteral("round %1: %2").arg(round).arg(Describe(next));
        QVERIFY2(next.finished && next.exitCode == 0, qPrintable(what));
        QVERIFY2(ReadFileBytes(capture) == fresh + SecondRun, qPrintable(what));
        QVERIFY2(Entries(folder, ".dralmo-*").isEmpty(), qPrintable(what + " | " + Entries(folder).join(' ')));
    }
#endif
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(EditStepVariable)) {
        QApplication app(argc, argv);
        return RunEditStep();
    }
    QApplication app(argc, argv);
    SideFilesTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "side_files_test.moc"
