// The capture file: loading an earlier capture, the backup, saving, faults.
//
// The fault cases need what root in CI has: mounts in a private mount
// namespace (unshare) and a switch to an unprivileged user (setpriv). They
// run one step of this executable in a child process, chosen by the
// environment variable CAPTURE_TEST_STEP.

#include "store/CaptureFileName.h"
#include "view/CaptureMemo.h"
#include "ui/ReceivedPath.h"
#include "store/CaptureStore.h"
#include "view/CaptureText.h"
#include "store/FileError.h"
#include "store/ReplaceFile.h"
#include "fs/NoReplaceMove.h"
#include "store/RescueCopy.h"
#include "ui/EndProgram.h"
#include "ui/Unit1.h"

#include "SymbolicLink.h"
#include "TestAddress.h"
#include "UnderWine.h"
#include "WineVolume.h"
#include "TestDevices.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QPushButton>
#include <QStorageInfo>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

constexpr char StepVariable[] = "CAPTURE_TEST_STEP";
constexpr char FileVariable[] = "CAPTURE_TEST_FILE";
constexpr char DataVariable[] = "CAPTURE_TEST_DATA";  // hex
constexpr char SizeVariable[] = "CAPTURE_TEST_SIZE";  // bytes of generated data
constexpr char ShortVariable[] = "CAPTURE_TEST_SHORT"; // bytes the new data exceeds the free space by
constexpr char RescueRoomVariable[] = "CAPTURE_TEST_RESCUE_ROOM"; // "1": the rescue copy fits
constexpr char AddressVariable[] = "CAPTURE_TEST_ADDRESS";
constexpr char TypedVariable[] = "CAPTURE_TEST_TYPED";
constexpr char MoreVariable[] = "CAPTURE_TEST_MORE"; // hex, received after the first save, then saved twice

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray Generated(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char("new data\r\n"[i % 10]);
    return bytes;
}

// A memo with its capture text and the store behind them, and the path of
// received bytes into them, as the window holds them.
struct Area {
    CaptureMemo memo;
    CaptureText text{&memo};
    CaptureStore store{text};
    ReceivedPath received{store, &memo};

    // As the window saves: what is held for the text area is in it first.
    qint64 Save()
    {
        received.Flush();
        return store.Save();
    }
};

// Writes the whole text over the file as an edited run's save does.
void SaveText(const CaptureText &text, const QString &file)
{
    ReplaceContent(file, [&](QIODevice &out) { return text.WriteTo(out); });
}

// The outcome of a child step, one "key: value" per line of its output.
struct StepResult {
    int exitCode = -1;
    QMap<QString, QString> values;
    QString log;
};

StepResult RunProcess(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment, const QString &workingDirectory = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    StepResult result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        result.log = process.errorString();
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    result.log = out + QString::fromUtf8(process.readAllStandardError());
    for (QString line : out.split(QLatin1Char('\n'))) {
        if (line.endsWith(u'\r'))
            line.chop(1); // Windows' text-mode standard output
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            result.values.insert(line.left(colon), line.mid(colon + 2));
    }
    return result;
}

QProcessEnvironment StepEnvironment(const char *step, const QString &file)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(StepVariable), QString::fromLatin1(step));
    env.insert(QString::fromLatin1(FileVariable), file);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

QByteArray Sha(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The files in a folder, hidden ones too.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// What the program does when a save fails for good: a copy in the temporary
// folder. Prints where it went; 4, the program's status for it.
int Rescue(const CaptureText &text, const QString &file)
{
    const QString copy = WriteRescueCopy(text, file);
    printf("rescue: %s\n", copy.isEmpty() ? "none" : qPrintable(copy));
    return 4;
}

// The room left on the file system of `folder`. Windows: asked of the
// folder itself (under Wine, QStorageInfo finds no volume for a drive
// letter that Wine's mount manager does not know).
qint64 FreeBytes(const QString &folder)
{
#ifdef Q_OS_WIN
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(QDir::toNativeSeparators(folder).toStdWString().c_str(), &available, nullptr, nullptr))
        return -1;
    return qint64(available.QuadPart);
#else
    return QStorageInfo(folder).bytesAvailable();
#endif
}

// The "short" step, on a small file system: the new content is the free
// space plus CAPTURE_TEST_SHORT bytes (at most the free space, when that is
// negative); the rescue copy's file system (TMPDIR) is as short, or has room.
int RunShortStep(const QString &file)
{
    Area area;
    area.store.Open(file);
    const QByteArray old = ReadAll(file);
    const QString folder = QFileInfo(file).absolutePath();
    const qint64 free = FreeBytes(folder);
    // The data alone is short of room by CAPTURE_TEST_SHORT; its end is no
    // CR that might be lone.
    QByteArray data = Generated(free + qEnvironmentVariableIntValue(ShortVariable));
    for (qsizetype i = data.lastIndexOf('\n') + 1; i < data.size(); ++i)
        data[i] = 'x';
    const qint64 size = old.size() + data.size();

    // Leave the rescue file system as much room as the capture's has, or
    // two pages more than the copy needs.
    const qint64 rescueFree = FreeBytes(QDir::tempPath());
    const qint64 wanted = qgetenv(RescueRoomVariable) == "1" ? (size / 4096 + 2) * 4096 : free;
    if (rescueFree < wanted)
        return 96;
    QFile filler(QDir::tempPath() + QStringLiteral("/../filler"));
    if (!filler.open(QIODevice::WriteOnly) || filler.write(QByteArray(rescueFree - wanted, 'f')) != rescueFree - wanted
        || !filler.flush())
        return 96;
    filler.close();

    printf("old-sha: %s\nnew-sha: %s\n", Sha(old).constData(), Sha(old + data).constData());
    int status = 0;
    try {
        area.received.Add(data);
        area.Save();
        printf("save: done\n");
    } catch (const FileError &error) {
        printf("save: %s\n", error.what());
        status = Rescue(area.text, file);
    }
    const QByteArray now = ReadAll(file);
    printf("file-sha: %s\n", Sha(now).constData());
    printf("file-prefix: %s\n", (old + data).startsWith(now) && now.startsWith(old) ? "yes" : "no");
    printf("beside: %s\n", qPrintable(Entries(folder).join(u' ')));
    const QStringList copies = Entries(QDir::tempPath());
    printf("copies: %s\n", qPrintable(copies.join(u' ')));
    if (copies.size() == 1)
        printf("copy-sha: %s\n", Sha(ReadAll(QDir::temp().filePath(copies.first()))).constData());
    return status;
}

// The "window" step: the window itself on a capture file; CAPTURE_TEST_TYPED
// is typed into the text area, then Stop is pressed.
int RunWindowStep(const QString &file)
{
    TForm1 form({qEnvironmentVariable(AddressVariable), file});
    printf("ended at start: %s\n", EndRequested() ? "yes" : "no");
    form.show();
    QTest::keyClicks(form.Memo1, qEnvironmentVariable(TypedVariable));
    QTest::mouseClick(form.bt_stop, Qt::LeftButton);
    printf("ended: %s\n", EndRequested() ? "yes" : "no");
    return 0;
}

// One step in the child. "save": the text holds the generated data and is
// saved. "run": a whole run, Prepare, AppendReceived of the data, Save, and
// the rescue copy when that fails. Each prints what it saw; the parent judges.
int RunChildStep()
{
    const QByteArray step = qgetenv(StepVariable);
    const QString file = qEnvironmentVariable(FileVariable);
    if (step == "short")
        return RunShortStep(file);
    if (step == "window")
        return RunWindowStep(file);
    Area area;
    const bool save = step == "save";
    if (save) {
        area.text.AppendReceived(Generated(qEnvironmentVariableIntValue(SizeVariable)));
    } else if (step == "run") {
        try {
            const EarlierCapture earlier = area.store.Open(file);
            printf("prepare: done\n");
            printf("earlier: %s %lld %s\n", earlier.loaded ? "loaded" : "none", qlonglong(earlier.size),
                   earlier.movedToBackup ? "backup" : "kept");
        } catch (const FileError &error) {
            printf("prepare: %s\n", error.what());
        }
        printf("loaded: %s\n", area.text.Bytes().toHex().constData());
        area.received.Add(QByteArray::fromHex(qgetenv(DataVariable)));
    } else {
        return 2;
    }
    int status = 0;
    try {
        if (save)
            SaveText(area.text, file);
        else
            area.Save();
        printf("save: done\n");
    } catch (const FileError &error) {
        printf("save: %s\n", error.what());
        if (step == "run")
            status = Rescue(area.text, file);
    }
    if (status == 0 && qEnvironmentVariableIsSet(MoreVariable)) {
        area.received.Add(QByteArray::fromHex(qgetenv(MoreVariable)));
        try {
            area.Save();
            area.Save();
            printf("more: done\n");
        } catch (const FileError &error) {
            printf("more: %s\n", error.what());
        }
    }
    if (QFileInfo(file).isFile())
        printf("content: %s\n", ReadAll(file).toHex().constData());
    return status;
}

enum class Entry { None, File, Directory, DanglingLink };

void MakeEntry(Entry kind, const QString &path)
{
    switch (kind) {
    case Entry::None: break;
    case Entry::File: WriteAll(path, "older backup\r\n"); break;
    case Entry::Directory: QVERIFY(QDir().mkdir(path)); break;
    case Entry::DanglingLink: QVERIFY(MakeSymbolicLink(QStringLiteral("nowhere"), path)); break;
    }
}

void CheckEntryUnchanged(Entry kind, const QString &path)
{
    const QFileInfo info(path);
    switch (kind) {
    case Entry::None: break;
    case Entry::File: QCOMPARE(ReadAll(path), QByteArray("older backup\r\n")); break;
    case Entry::Directory:
        QVERIFY(info.isDir());
        QVERIFY(QDir(path).isEmpty());
        break;
    case Entry::DanglingLink:
        QVERIFY(info.isSymLink());
        QCOMPARE(info.symLinkTarget(), QDir::current().absoluteFilePath(QStringLiteral("nowhere")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("nowhere")));
        break;
    }
}

// Capture files that are not plain files in a writable folder.
enum class Odd { DeviceNode, Fifo, SymbolicLink, LongName, OtherOwner, ReadOnlyFolder };

// What `stat` calls the thing at `path`.
QString StatKind(const QString &path)
{
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%F"), path});
    stat.waitForFinished(5000);
    return QString::fromUtf8(stat.readAllStandardOutput()).trimmed();
}

bool RunCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Runs the test executable as the unprivileged user 65534.
const QStringList AsNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups")};

void AllowNobody(QProcessEnvironment &env)
{
    env.insert(QStringLiteral("HOME"), QDir::currentPath());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir::currentPath());
}

} // namespace

Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Odd)

class CaptureFileTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void backupName_data();
    void backupName();
    void loadLineBreaks_data();
    void loadLineBreaks();
    void prepareLeavesOtherEntries_data();
    void prepareLeavesOtherEntries();
    void moveWithoutReplacing_data();
    void moveWithoutReplacing();
    void runWithBackupPresent_data();
    void runWithBackupPresent();
    void saveExactBytes_data();
    void saveExactBytes();
    void saveKeepsPermissions_data();
    void saveKeepsPermissions();
    void saveThroughSymbolicLink_data();
    void saveThroughSymbolicLink();
    void saveFailureNamesFile();
    void saveOntoUnwritableFilesystem_data();
    void saveOntoUnwritableFilesystem();
    void backupOnAnotherFileSystem();
    void unreadableFileKeepsItsContent();
    void unreadableFileEndsTheRun();
    void saveWhenSpaceRunsShort_data();
    void saveWhenSpaceRunsShort();
    void oddCaptureFiles_data();
    void oddCaptureFiles();
    void rescueCopyNameFits();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousCurrent;
};

void CaptureFileTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void CaptureFileTest::cleanup()
{
    QDir::setCurrent(m_previousCurrent);
    m_dir.reset();
}

void CaptureFileTest::backupName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("backup");

    QTest::newRow("extension") << "calls.txt" << "calls.BAK";
    QTest::newRow("none") << "calls" << "calls.BAK";
    QTest::newRow("last dot counts") << "archive.old.txt" << "archive.old.BAK";
    QTest::newRow("directory dropped") << "/some/dir/calls.txt" << "calls.BAK";
    QTest::newRow("relative directory") << "logs/calls" << "calls.BAK";
    QTest::newRow("dot in the directory only") << "dir.d/calls" << "calls.BAK";
    QTest::newRow("only an extension") << ".log" << ".BAK";
    QTest::newRow("already BAK") << "calls.BAK" << "calls.BAK";
#ifdef _WIN32
    QTest::newRow("backslash") << "C:\\data\\calls.txt" << "calls.BAK";
    QTest::newRow("drive") << "D:calls.txt" << "calls.BAK";
#endif
}

void CaptureFileTest::backupName()
{
    QFETCH(QString, name);
    QFETCH(QString, backup);
    QCOMPARE(BackupName(name), backup);
}

void CaptureFileTest::loadLineBreaks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("loaded");

    QTest::newRow("CR LF") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb");
    QTest::newRow("lone LF") << QByteArray("a\nb") << QByteArray("a\r\nb");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("LF at the start") << QByteArray("\na") << QByteArray("\r\na");
    QTest::newRow("CR at the start") << QByteArray("\ra") << QByteArray("\r\na");
    QTest::newRow("CR at the end") << QByteArray("a\r") << QByteArray("a\r\n");
    QTest::newRow("LF at the end") << QByteArray("a\n") << QByteArray("a\r\n");
    QTest::newRow("CR LF at the end") << QByteArray("a\r\n") << QByteArray("a\r\n");
    QTest::newRow("only breaks") << QByteArray("\n\n\r\r\n") << QByteArray("\r\n\r\n\r\n\r\n");
    QTest::newRow("empty file") << QByteArray() << QByteArray();
    QTest::newRow("zero bytes and controls") << QByteArray("\0\x1a\x7f\x81\xff\0", 6)
                                             << QByteArray("\0\x1a\x7f\x81\xff\0", 6);

    // CR LF pairs cut by every read chunk of up to 1 MiB that is a power of
    // two: CR at offset k * 2^20 - 1.
    QByteArray big(3 << 20, 'x');
    for (int k = 1; k <= 3; ++k) {
        big[(k << 20) - 1] = '\r';
        if ((k << 20) < big.size())
            big[k << 20] = '\n';
    }
    QTest::newRow("CR LF across read chunks") << big << QByteArray(big).append('\n');
}

void CaptureFileTest::loadLineBreaks()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, loaded);

    WriteAll(QStringLiteral("calls.txt"), file);
    Area area;
    area.store.Open(QStringLiteral("calls.txt"));

    QCOMPARE(area.text.Bytes(), loaded);
    QCOMPARE(area.memo.CaretPosition(), area.text.EndMark());
    // The file made uniform at once, its backup as it was.
    QCOMPARE(ReadAll(QStringLiteral("calls.txt")), loaded);
    QCOMPARE(ReadAll(QStringLiteral("calls.BAK")), file);

    area.Save();
    QCOMPARE(ReadAll(QStringLiteral("calls.txt")), loaded);
    QCOMPARE(Entries(QStringLiteral(".")), (QStringList{"calls.BAK", "calls.txt"}));
}

void CaptureFileTest::prepareLeavesOtherEntries_data()
{
    QTest::addColumn<Entry>("kind");

    QTest::newRow("missing") << Entry::None;
    QTest::newRow("directory") << Entry::Directory;
    QTest::newRow("dangling link") << Entry::DanglingLink;
}

void CaptureFileTest::prepareLeavesOtherEntries()
{
    QFETCH(Entry, kind);

    if (kind == Entry::DanglingLink)
        SKIP_WITHOUT_SYMBOLIC_LINKS();
    MakeEntry(kind, QStringLiteral("calls.txt"));
    Area area;
    area.store.Open(QStringLiteral("calls.txt"));

    QCOMPARE(area.text.Bytes(), QByteArray());
    CheckEntryUnchanged(kind, QStringLiteral("calls.txt"));
    QVERIFY(!QFileInfo(QStringLiteral("calls.BAK")).exists());
    QVERIFY(!QFileInfo(QStringLiteral("calls.BAK")).isSymLink());
}

void CaptureFileTest::moveWithoutReplacing_data()
{
    QTest::addColumn<Entry>("target");

    QTest::newRow("free name") << Entry::None;
    QTest::newRow("file") << Entry::File;
    QTest::newRow("directory") << Entry::Directory;
    QTest::newRow("dangling link") << Entry::DanglingLink;
}

void CaptureFileTest::moveWithoutReplacing()
{
    QFETCH(Entry, target);

    WriteAll(QStringLiteral("from"), "moving\n");
    if (target == Entry::DanglingLink)
        SKIP_WITHOUT_SYMBOLIC_LINKS();
    MakeEntry(target, QStringLiteral("to"));

    const bool moved = MoveWithoutReplacing(QStringLiteral("from"), QStringLiteral("to"));
    QCOMPARE(moved, target == Entry::None);
    if (moved) {
        QVERIFY(!QFileInfo::exists(QStringLiteral("from")));
        QCOMPARE(ReadAll(QStringLiteral("to")), QByteArray("moving\n"));
    } else {
        QCOMPARE(ReadAll(QStringLiteral("from")), QByteArray("moving\n"));
        CheckEntryUnchanged(target, QStringLiteral("to"));
    }
}

void CaptureFileTest::runWithBackupPresent_data()
{
    QTest::addColumn<Entry>("backup");

    QTest::newRow("no backup yet") << Entry::None;
    QTest::newRow("backup file") << Entry::File;
    QTest::newRow("backup directory") << Entry::Directory;
    QTest::newRow("backup dangling link") << Entry::DanglingLink;
}

void CaptureFileTest::runWithBackupPresent()
{
    QFETCH(Entry, backup);

    const QByteArray earlier("first run\nline\r\n");
    WriteAll(QStringLiteral("calls.txt"), earlier);
    if (backup == Entry::DanglingLink)
        SKIP_WITHOUT_SYMBOLIC_LINKS();
    MakeEntry(backup, QStringLiteral("calls.BAK"));

    Area area;
    area.store.Open(QStringLiteral("calls.txt"));
    area.received.Add("new\nlone LF\rlone CR\r");
    area.received.Add("\nend");
    area.Save();

    // Earlier content with its breaks made CR LF, then the new data as it came.
    QCOMPARE(ReadAll(QStringLiteral("calls.txt")),
             QByteArray("first run\r\nline\r\nnew\nlone LF\rlone CR\r\nend"));
    if (backup == Entry::None)
        QCOMPARE(ReadAll(QStringLiteral("calls.BAK")), earlier);
    else
        CheckEntryUnchanged(backup, QStringLiteral("calls.BAK"));
}

void CaptureFileTest::saveExactBytes_data()
{
    QTest::addColumn<std::optional<QByteArray>>("existing");
    QTest::addColumn<QByteArray>("received");

    QTest::newRow("new file") << std::optional<QByteArray>() << QByteArray("a\r\nb\nc\rd");
    QTest::newRow("replaces a longer file") << std::optional<QByteArray>(QByteArray(5000, 'o'))
                                            << QByteArray("short");
    QTest::newRow("no final break added") << std::optional<QByteArray>() << QByteArray("last line");
    QTest::newRow("binary") << std::optional<QByteArray>() << QByteArray("\0\r\0\n\x1a\xff\r", 7);
    QTest::newRow("empty text, new file") << std::optional<QByteArray>() << QByteArray();
    QTest::newRow("empty text empties the file")
        << std::optional<QByteArray>(QByteArray("old\r\n")) << QByteArray();
}

void CaptureFileTest::saveExactBytes()
{
    QFETCH(std::optional<QByteArray>, existing);
    QFETCH(QByteArray, received);

    if (existing)
        WriteAll(QStringLiteral("calls.txt"), *existing);
    Area area;
    area.text.AppendReceived(received);
    SaveText(area.text, QStringLiteral("calls.txt"));

    QVERIFY(QFileInfo(QStringLiteral("calls.txt")).isFile());
    QCOMPARE(ReadAll(QStringLiteral("calls.txt")), received);
    // Nothing left beside it (QSaveFile's temporary is gone).
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"calls.txt"});
}

void CaptureFileTest::saveKeepsPermissions_data()
{
    QTest::addColumn<int>("permissions");

    const auto rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QTest::newRow("owner only") << int(rw);
    QTest::newRow("group and others read") << int(rw | QFile::ReadGroup | QFile::ReadOther);
    QTest::newRow("executable") << int(rw | QFile::ExeOwner | QFile::ExeUser | QFile::ReadGroup);
}

void CaptureFileTest::saveKeepsPermissions()
{
#ifdef _WIN32
    QSKIP("Windows files have no POSIX permissions to keep");
#endif
    QFETCH(int, permissions);

    WriteAll(QStringLiteral("calls.txt"), "old");
    QVERIFY(QFile::setPermissions(QStringLiteral("calls.txt"), QFile::Permissions(permissions)));
    Area area;
    area.text.AppendReceived("new");
    SaveText(area.text, QStringLiteral("calls.txt"));

    QCOMPARE(ReadAll(QStringLiteral("calls.txt")), QByteArray("new"));
    QCOMPARE(int(QFile::permissions(QStringLiteral("calls.txt"))), permissions);
}

void CaptureFileTest::saveThroughSymbolicLink_data()
{
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QString>("finalFile");  // relative to the test directory
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("chained");

    QTest::newRow("relative") << "data/real.txt" << "data/real.txt" << true << false;
    QTest::newRow("absolute") << "<abs>data/real.txt" << "data/real.txt" << true << false;
    QTest::newRow("dangling") << "data/new.txt" << "data/new.txt" << false << false;
    QTest::newRow("link to a link") << "data/link2" << "data/real.txt" << true << true;
}

void CaptureFileTest::saveThroughSymbolicLink()
{
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    QFETCH(QString, linkTarget);
    QFETCH(QString, finalFile);
    QFETCH(bool, targetExists);
    QFETCH(bool, chained);

    QVERIFY(QDir().mkdir(QStringLiteral("data")));
    if (targetExists)
        WriteAll(QStringLiteral("data/real.txt"), "old content");
    if (chained)
        QVERIFY(MakeSymbolicLink(QStringLiteral("real.txt"), QStringLiteral("data/link2")));
    linkTarget.replace(QStringLiteral("<abs>"), QDir::currentPath() + QLatin1Char('/'));
    QVERIFY(MakeSymbolicLink(linkTarget, QStringLiteral("calls.txt")));

    Area area;
    area.text.AppendReceived("new\r\ncontent");
    SaveText(area.text, QStringLiteral("calls.txt"));

    const QFileInfo link(QStringLiteral("calls.txt"));
    QVERIFY(link.isSymLink());
    QCOMPARE(QFile::symLinkTarget(QStringLiteral("calls.txt")), QDir::current().absoluteFilePath(linkTarget));
    if (chained)
        QVERIFY(QFileInfo(QStringLiteral("data/link2")).isSymLink());
    QCOMPARE(ReadAll(finalFile), QByteArray("new\r\ncontent"));
}

void CaptureFileTest::saveFailureNamesFile()
{
    WriteAll(QStringLiteral("calls.txt"), "old");
    Area area;
    area.text.AppendReceived("new");
    const QString name = QStringLiteral("no such dir/calls.txt");
    try {
        SaveText(area.text, name);
        QFAIL("saving into a missing directory succeeded");
    } catch (const FileError &error) {
        QVERIFY2(error.Message().startsWith(QStringLiteral("cannot write capture file \"%1\": ").arg(name)),
                 qPrintable(error.Message()));
    }
    QCOMPARE(ReadAll(QStringLiteral("calls.txt")), QByteArray("old"));
}

void CaptureFileTest::saveOntoUnwritableFilesystem_data()
{
    QTest::addColumn<QString>("remount");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("reason");

    QTest::newRow("read-only") << "ro" << 100 << "read-only file system";
    QTest::newRow("full") << "rw" << 256 * 1024 << "no space left on device";
}

void CaptureFileTest::saveOntoUnwritableFilesystem()
{
#if defined(Q_OS_WIN)
    // A 64 KiB volume behind a drive letter (scripts/wine-run's, under
    // Wine) holds the old file; the child saves onto it. Windows words the
    // reason itself.
    QFETCH(QString, remount);
    QFETCH(int, size);
    QString why;
    if (!WineVolume::Available(&why))
        QSKIP(qPrintable(why));
    const QString root = WineVolume::Mount('r', 64, &why);
    QVERIFY2(!root.isEmpty(), qPrintable(why));
    const auto unmount = qScopeGuard([] { WineVolume::Unmount('r'); });
    const QString file = root + QStringLiteral("calls.txt");
    const QByteArray old("old capture\r\nkept\r\n");
    WriteAll(file, old);
    if (remount == u"ro")
        QVERIFY2(WineVolume::SetReadOnly('r', true, &why), qPrintable(why));
    QProcessEnvironment env = StepEnvironment("save", file);
    env.insert(QString::fromLatin1(SizeVariable), QString::number(size));
    const StepResult result = RunProcess(QCoreApplication::applicationFilePath(), {}, env);
    QVERIFY2(result.exitCode == 0, qPrintable(result.log));
    const QString message = result.values.value(QStringLiteral("save"));
    qInfo("%s", qPrintable(message));
    QVERIFY2(message.startsWith(QStringLiteral("cannot write capture file \"%1\": ").arg(file))
                 && message.size() > QStringLiteral("cannot write capture file \"%1\": ").arg(file).size(),
             qPrintable(message));
    QCOMPARE(QByteArray::fromHex(result.values.value(QStringLiteral("content")).toLatin1()), old);
    // Nothing left on the volume but the file.
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"calls.txt"});
#elif !defined(Q_OS_LINUX)
    QSKIP("needs Linux mount namespaces");
#else
    QFETCH(QString, remount);
    QFETCH(int, size);
    QFETCH(QString, reason);

    // A 64 KiB tmpfs in a private mount namespace holds the old file; the
    // child saves onto it and reports what the file holds afterwards.
    QVERIFY(QDir().mkdir(QStringLiteral("mnt")));
    const QString mount = QDir::current().absoluteFilePath(QStringLiteral("mnt"));
    const QString file = mount + QStringLiteral("/calls.txt");
    const QByteArray old("old capture\r\nkept\r\n");
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 97\n"
        "printf '%s' \"$3\" > \"$1/calls.txt\" || exit 98\n"
        "if [ \"$2\" = ro ]; then mount -o remount,ro \"$1\" || exit 97; fi\n"
        "exec \"$4\"\n");
    QProcessEnvironment env = StepEnvironment("save", file);
    env.insert(QString::fromLatin1(SizeVariable), QString::number(size));
    const StepResult result = RunProcess(
        QStringLiteral("unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
         QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), mount, remount,
         QString::fromLatin1(old), QCoreApplication::applicationFilePath()},
        env);
    if (result.exitCode == 97 || (result.exitCode == 1 && !result.values.contains(QStringLiteral("save"))))
        QSKIP(qPrintable(QStringLiteral("no private tmpfs mount here (needs root): ") + result.log.trimmed()));
    QVERIFY2(result.exitCode == 0, qPrintable(result.log));

    const QString message = result.values.value(QStringLiteral("save"));
    QCOMPARE(message, QStringLiteral("cannot write capture file \"%1\": %2").arg(file, reason));
    QCOMPARE(QByteArray::fromHex(result.values.value(QStringLiteral("content")).toLatin1()), old);
#endif
}

// The capture file on a file system of its own (a tmpfs), the working
// directory, where the backup goes, on another: the backup is a copy,
// whole, and the capture file stays the same file, its breaks made uniform.
void CaptureFileTest::backupOnAnotherFileSystem()
{
#if defined(Q_OS_WIN)
    // The capture file on a volume behind a drive letter (scripts/wine-run's,
    // under Wine), the working directory on another.
    QString why;
    if (!WineVolume::Available(&why))
        QSKIP(qPrintable(why));
    const QString root = WineVolume::Mount('r', 1024, &why);
    QVERIFY2(!root.isEmpty(), qPrintable(why));
    const auto unmount = qScopeGuard([] { WineVolume::Unmount('r'); });
    const QString file = root + QStringLiteral("calls.txt");
    const QByteArray old("old capture\nkept\r\n");
    WriteAll(file, old);
    QProcessEnvironment env = StepEnvironment("run", file);
    env.insert(QString::fromLatin1(DataVariable), QString::fromLatin1(QByteArray("new\r\n").toHex()));
    const StepResult result = RunProcess(QCoreApplication::applicationFilePath(), {}, env, QDir::currentPath());
    QVERIFY2(result.exitCode == 0, qPrintable(result.log));
    QCOMPARE(result.values.value(QStringLiteral("earlier")), QStringLiteral("loaded %1 backup").arg(old.size()));
    QCOMPARE(result.values.value(QStringLiteral("save")), QStringLiteral("done"));
    QCOMPARE(ReadAll(file), QByteArray("old capture\r\nkept\r\nnew\r\n"));
    QCOMPARE(ReadAll(QStringLiteral("calls.BAK")), old);
    QCOMPARE(Entries(QStringLiteral(".")), QStringList{"calls.BAK"});
    QCOMPARE(Entries(root), QStringList{"calls.txt"});
#elif !defined(Q_OS_LINUX)
    QSKIP("needs Linux mount namespaces");
#else
    QVERIFY(QDir().mkdir(QStringLiteral("mnt")));
    const QString mount = QDir::current().absoluteFilePath(QStringLiteral("mnt"));
    const QString file = mount + QStringLiteral("/calls.txt");
    const QByteArray old("old capture\nkept\r\n");
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=1m tmpfs \"$1\" || exit 97\n"
        "printf '%s' \"$2\" > \"$1/calls.txt\" || exit 98\n"
        "before=$(stat -c %i \"$1/calls.txt\")\n"
        "\"$3\" || exit $?\n"
        "[ \"$(stat -c %i \"$1/calls.txt\")\" = \"$before\" ] && echo 'inode: same'\n");
    QProcessEnvironment env = StepEnvironment("run", file);
    env.insert(QString::fromLatin1(DataVariable), QString::fromLatin1(QByteArray("new\r\n").toHex()));
    const StepResult result = RunProcess(
        QStringLiteral("unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
         QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), mount, QString::fromLatin1(old),
         QCoreApplication::applicationFilePath()},
        env, QDir::currentPath());
    if (result.exitCode == 97)
        QSKIP(qPrintable(QStringLiteral("no private tmpfs mount here (needs root): ") + result.log.trimmed()));
    QVERIFY2(result.exitCode == 0, qPrintable(result.log));
    QCOMPARE(result.values.value(QStringLiteral("earlier")), QStringLiteral("loaded %1 backup").arg(old.size()));
    QCOMPARE(result.values.value(QStringLiteral("save")), QStringLiteral("done"));
    QCOMPARE(QByteArray::fromHex(result.values.value(QStringLiteral("content")).toLatin1()),
             QByteArray("old capture\r\nkept\r\nnew\r\n"));
    QCOMPARE(result.values.value(QStringLiteral("inode")), QStringLiteral("same"));
    QCOMPARE(ReadAll(QStringLiteral("calls.BAK")), old);
    QCOMPARE(Entries(QStringLiteral(".")), (QStringList{"calls.BAK", "mnt"}));
#endif
}

void CaptureFileTest::unreadableFileKeepsItsContent()
{
#ifndef Q_OS_LINUX
    QSKIP("needs setpriv");
#else
    // As an unprivileged user the file can be written but not read: the run
    // must not replace it with a text that lacks its content.
    const QByteArray old("earlier capture\r\n");
    WriteAll(QStringLiteral("calls.txt"), old);
    const auto everyone = QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
    QVERIFY(QFile::setPermissions(QStringLiteral("calls.txt"), everyone));
    QVERIFY(QFile::setPermissions(QDir::currentPath(), QFile::Permissions(0x7777)));

    QProcessEnvironment env = StepEnvironment("run", QStringLiteral("calls.txt"));
    env.insert(QString::fromLatin1(DataVariable), QString::fromLatin1(QByteArray("new\ndata").toHex()));
    // Saved again after more data came, and once more unchanged.
    env.insert(QString::fromLatin1(MoreVariable), QString::fromLatin1(QByteArray(" and more\r").toHex()));
    AllowNobody(env);
    const StepResult result = RunProcess(
        QStringLiteral("setpriv"),
        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
         QCoreApplication::applicationFilePath()},
        env, QDir::currentPath());
    if (!result.values.contains(QStringLiteral("prepare")))
        QSKIP(qPrintable(QStringLiteral("cannot run as an unprivileged user (needs root): ") + result.log.trimmed()));
    QVERIFY2(result.exitCode == 0, qPrintable(result.log));

    QCOMPARE(result.values.value(QStringLiteral("prepare")),
             QStringLiteral("cannot read capture file \"calls.txt\": permission denied"));
    QCOMPARE(result.values.value(QStringLiteral("loaded")), QString());
    QCOMPARE(result.values.value(QStringLiteral("save")), QStringLiteral("done"));
    QCOMPARE(result.values.value(QStringLiteral("more")), QStringLiteral("done"));
    // Every byte once, however often it was saved.
    QCOMPARE(ReadAll(QStringLiteral("calls.txt")), old + "new\ndata and more\r");
    QVERIFY(!QFileInfo::exists(QStringLiteral("calls.BAK")));
#endif
}

void CaptureFileTest::unreadableFileEndsTheRun()
{
#ifndef Q_OS_LINUX
    QSKIP("needs setpriv");
#else
    // The window as an unprivileged user: start-up fails at the unreadable
    // file and the run ends there: nothing connects, and neither Stop nor
    // the text typed into the window touches the file.
    const QByteArray old("earlier capture\r\n");
    WriteAll(QStringLiteral("calls.txt"), old);
    QVERIFY(QFile::setPermissions(QStringLiteral("calls.txt"), QFile::WriteOwner | QFile::WriteUser
                                                                   | QFile::WriteGroup | QFile::WriteOther));
    QVERIFY(QFile::setPermissions(QDir::currentPath(), QFile::Permissions(0x7777)));

    QProcessEnvironment env = StepEnvironment("window", QStringLiteral("calls.txt"));
    env.insert(QString::fromLatin1(AddressVariable), TestAddress(TestBlock::CaptureFile, 1));
    env.insert(QString::fromLatin1(TypedVariable), QStringLiteral("typed note"));
    AllowNobody(env);
    const StepResult result = RunProcess(QStringLiteral("setpriv"),
                                         AsNobody + QStringList{QCoreApplication::applicationFilePath()}, env,
                                         QDir::currentPath());
    if (!result.values.contains(QStringLiteral("ended")))
        QSKIP(qPrintable(QStringLiteral("cannot run as an unprivileged user (needs root): ") + result.log.trimmed()));

    QCOMPARE(result.values.value(QStringLiteral("ended at start")), QStringLiteral("yes"));
    QCOMPARE(ReadAll(QStringLiteral("calls.txt")), old);
    QCOMPARE(result.log.count(QStringLiteral(" cannot read capture file \"calls.txt\": permission denied\n")), 1);
    QVERIFY2(!result.log.contains(QStringLiteral("appended")), qPrintable(result.log));
    QVERIFY2(!result.log.contains(QStringLiteral("connected to")), qPrintable(result.log));
    QVERIFY(!QFileInfo::exists(QStringLiteral("calls.BAK")));
#endif
}

void CaptureFileTest::saveWhenSpaceRunsShort_data()
{
    QTest::addColumn<int>("shortBy");
    QTest::addColumn<bool>("rescueRoom");

    for (int shortBy : {200, 700, 1500, 4000, 4097, 9000, 14000, 40000})
        QTest::addRow("%d bytes short", shortBy) << shortBy << false;
    QTest::newRow("700 bytes short, room for the copy") << 700 << true;
    QTest::newRow("14000 bytes short, room for the copy") << 14000 << true;
    QTest::newRow("room") << -500 << false;
}

// A later run (the backup exists) on a small file system: the file takes
// what fits of the data, byte for byte, and the save fails, or it takes all;
// the rescue copy is exactly the window's capture (all of it, here) or absent.
void CaptureFileTest::saveWhenSpaceRunsShort()
{
    QFETCH(int, shortBy);
    QFETCH(bool, rescueRoom);

    WriteAll(QStringLiteral("calls.BAK"), "first capture\r\n");
    QByteArray old;
    for (int i = 0; i < 900; ++i)
        old += "earlier\r\n";
#if defined(Q_OS_WIN)
    // Two volumes behind drive letters (scripts/wine-run's, under Wine):
    // the capture's and the temporary folder's.
    QString why;
    if (!WineVolume::Available(&why))
        QSKIP(qPrintable(why));
    const QString captureRoot = WineVolume::Mount('r', 128, &why);
    QVERIFY2(!captureRoot.isEmpty(), qPrintable(why));
    const auto unmountCapture = qScopeGuard([] { WineVolume::Unmount('r'); });
    const QString rescueRoot = WineVolume::Mount('u', 320, &why);
    QVERIFY2(!rescueRoot.isEmpty(), qPrintable(why));
    const auto unmountRescue = qScopeGuard([] { WineVolume::Unmount('u'); });
    QVERIFY(QDir().mkpath(rescueRoot + QStringLiteral("tmp")));
    const QString file = captureRoot + QStringLiteral("calls.txt");
    const QString rescueFolder = rescueRoot + QStringLiteral("tmp/");
    WriteAll(file, old);
    QProcessEnvironment env = StepEnvironment("short", file);
    env.insert(QString::fromLatin1(ShortVariable), QString::number(shortBy));
    env.insert(QString::fromLatin1(RescueRoomVariable), rescueRoom ? QStringLiteral("1") : QStringLiteral("0"));
    env.insert(QStringLiteral("TMP"), QDir::toNativeSeparators(rescueFolder));
    env.insert(QStringLiteral("TEMP"), QDir::toNativeSeparators(rescueFolder));
    const StepResult result = RunProcess(QCoreApplication::applicationFilePath(), {}, env, QDir::currentPath());
    const QString noSpace = QStringLiteral("cannot write capture file \"%1\": ").arg(file); // Windows words the reason
#elif !defined(Q_OS_LINUX)
    QSKIP("needs Linux mount namespaces");
#else
    QVERIFY(QDir().mkdir(QStringLiteral("capture")) && QDir().mkdir(QStringLiteral("rescue")));
    const QString captureMount = QDir::current().absoluteFilePath(QStringLiteral("capture"));
    const QString rescueMount = QDir::current().absoluteFilePath(QStringLiteral("rescue"));
    const QString file = captureMount + QStringLiteral("/calls.txt");
    const QString rescueFolder = rescueMount + QStringLiteral("/tmp/");
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=128k tmpfs \"$1\" || exit 97\n"
        "mount -t tmpfs -o size=320k tmpfs \"$2\" || exit 97\n"
        "mkdir \"$2/tmp\" && printf '%s' \"$3\" > \"$1/calls.txt\" || exit 98\n"
        "TMPDIR=\"$2/tmp\" exec \"$4\"\n");
    QProcessEnvironment env = StepEnvironment("short", file);
    env.insert(QString::fromLatin1(ShortVariable), QString::number(shortBy));
    env.insert(QString::fromLatin1(RescueRoomVariable), rescueRoom ? QStringLiteral("1") : QStringLiteral("0"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir::currentPath()); // not in the temporary folder
    const StepResult result = RunProcess(
        QStringLiteral("unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
         QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), captureMount, rescueMount,
         QString::fromLatin1(old), QCoreApplication::applicationFilePath()},
        env, QDir::currentPath());
    if (result.exitCode == 97 || (result.exitCode == 1 && !result.values.contains(QStringLiteral("save"))))
        QSKIP(qPrintable(QStringLiteral("no private tmpfs mount here (needs root): ") + result.log.trimmed()));
    const QString noSpace = QStringLiteral("cannot write capture file \"%1\": no space left on device").arg(file);
#endif
#if defined(Q_OS_LINUX) || defined(Q_OS_WIN)
    const auto value = [&](const char *key) { return result.values.value(QString::fromLatin1(key)); };
    QVERIFY2(!value("old-sha").isEmpty() && value("old-sha") != value("new-sha"), qPrintable(result.log));

    QCOMPARE(value("beside"), QStringLiteral("calls.txt")); // no temporary file left
    if (shortBy <= 0) {
        QCOMPARE(value("save"), QStringLiteral("done"));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(value("file-sha"), value("new-sha"));
        QCOMPARE(value("copies"), QString());
        return;
    }
    QVERIFY2(value("save").startsWith(noSpace), qPrintable(value("save")));
    QCOMPARE(result.exitCode, 4);
    // The file took what fit of the data, byte for byte.
    QCOMPARE(value("file-prefix"), QStringLiteral("yes"));
    if (rescueRoom) {
        QCOMPARE(value("copies").split(u' ').size(), 1);
        QCOMPARE(value("rescue"), rescueFolder + value("copies"));
        QCOMPARE(value("copy-sha"), value("new-sha"));
    } else {
        QCOMPARE(value("rescue"), QStringLiteral("none"));
        QCOMPARE(value("copies"), QString());
    }
#endif
}

void CaptureFileTest::oddCaptureFiles_data()
{
    QTest::addColumn<Odd>("kind");
    QTest::addColumn<int>("runs");

    QTest::newRow("device node") << Odd::DeviceNode << 1;
    QTest::newRow("FIFO") << Odd::Fifo << 1;
    QTest::newRow("symbolic link, first and later runs") << Odd::SymbolicLink << 3;
    QTest::newRow("name of 255 bytes, first and later runs") << Odd::LongName << 3;
    QTest::newRow("another user's file, first and later runs") << Odd::OtherOwner << 3;
    QTest::newRow("read-only folder, writable file") << Odd::ReadOnlyFolder << 2;
}

// Whole runs (load, data, save, the rescue copy when the save fails) on
// capture files that are not plain files in a writable folder, as root
// unless said otherwise. Each run's file is the previous one with its breaks
// made uniform plus the run's data.
void CaptureFileTest::oddCaptureFiles()
{
#ifndef Q_OS_LINUX
    QSKIP("needs device nodes, FIFOs, another user and setpriv");
#else
    QFETCH(Odd, kind);
    QFETCH(int, runs);

    const QByteArray old("earlier\nline\r\n");
    QString name = QStringLiteral("calls.txt");
    QString holder = name; // the file that holds the capture
    bool asNobody = false;
    QVERIFY(QDir().mkdir(QStringLiteral("tmp")));
    QVERIFY(QFile::setPermissions(QStringLiteral("tmp"), QFile::Permissions(0x7777)));
    switch (kind) {
    case Odd::DeviceNode:
        if (!RunCommand(QStringLiteral("mknod"), {name, QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("3")}))
            QSKIP("cannot make a device node (needs root)");
        break;
    case Odd::Fifo:
        QVERIFY(RunCommand(QStringLiteral("mkfifo"), {name}));
        break;
    case Odd::SymbolicLink:
        QVERIFY(QDir().mkdir(QStringLiteral("data")));
        holder = QStringLiteral("data/real.txt");
        WriteAll(holder, old);
        QVERIFY(QFile::link(holder, name));
        break;
    case Odd::LongName:
        name = holder = QString(251, u'n') + QStringLiteral(".txt");
        WriteAll(name, old);
        break;
    case Odd::OtherOwner:
        WriteAll(name, old);
        if (!RunCommand(QStringLiteral("chown"), {QStringLiteral("65534:65534"), name}))
            QSKIP("cannot give a file to another user (needs root)");
        QVERIFY(QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        break;
    case Odd::ReadOnlyFolder:
        asNobody = true;
        name = holder = QStringLiteral("ro/calls.txt");
        QVERIFY(QDir().mkdir(QStringLiteral("ro")));
        WriteAll(name, old);
        QVERIFY(QFile::setPermissions(name, QFile::Permissions(0x6666)));
        QVERIFY(QFile::setPermissions(QStringLiteral("ro"), QFile::Permissions(0x5555)));
        QVERIFY(QFile::setPermissions(QDir::currentPath(), QFile::Permissions(0x7777)));
        break;
    }
    const bool special = kind == Odd::DeviceNode || kind == Odd::Fifo;
    const QString backup = BackupName(name);

    QByteArray expected = old;
    for (int run = 1; run <= runs; ++run) {
        const QByteArray data = QStringLiteral("run %1\r\nlone LF\nend").arg(run).toLatin1();
        QProcessEnvironment env = StepEnvironment("run", name);
        env.insert(QString::fromLatin1(DataVariable), QString::fromLatin1(data.toHex()));
        env.insert(QStringLiteral("TMPDIR"), QDir::current().absoluteFilePath(QStringLiteral("tmp")));
        QStringList command{QCoreApplication::applicationFilePath()};
        if (asNobody) {
            AllowNobody(env);
            command = QStringList{QStringLiteral("setpriv")} + AsNobody + command;
        }
        const StepResult result = RunProcess(command.first(), command.mid(1), env, QDir::currentPath());
        if (asNobody && !result.values.contains(QStringLiteral("prepare")))
            QSKIP(qPrintable(QStringLiteral("cannot run as an unprivileged user (needs root): ") + result.log.trimmed()));
        const auto value = [&](const char *key) { return result.values.value(QString::fromLatin1(key)); };
        const QString details = QStringLiteral("run %1: %2").arg(run).arg(result.log);

        if (special) {
            // Left alone; the capture goes to the rescue copy.
            QVERIFY2(result.exitCode == 4, qPrintable(details));
            QVERIFY2(value("earlier").startsWith(QStringLiteral("none ")), qPrintable(details));
            QCOMPARE(value("save"), QStringLiteral("cannot write capture file \"calls.txt\": it is %1, not a regular file")
                                        .arg(kind == Odd::Fifo ? QStringLiteral("a FIFO") : QStringLiteral("a character device")));
            QCOMPARE(StatKind(name), kind == Odd::Fifo ? QStringLiteral("fifo") : QStringLiteral("character special file"));
            QCOMPARE(ReadAll(value("rescue")), data);
            QVERIFY(!QFileInfo::exists(backup));
            continue;
        }

        QVERIFY2(result.exitCode == 0 && value("save") == QStringLiteral("done"), qPrintable(details));
        QCOMPARE(value("earlier"), QStringLiteral("loaded %1 %2")
                                       .arg(expected.size())
                                       .arg(run == 1 ? QStringLiteral("backup") : QStringLiteral("kept")));
        expected = UniformBreaks(expected) + data;
        QCOMPARE(ReadAll(holder), expected);
        QCOMPARE(ReadAll(backup), old);
        if (kind == Odd::ReadOnlyFolder) {
            QVERIFY2(result.log.contains(QStringLiteral(
                         "cannot create a file beside capture file \"ro/calls.txt\" (permission denied): "
                         "writing it in place, this save is not crash-safe")),
                     qPrintable(details));
            QCOMPARE(QFileInfo(holder).ownerId(), 0u);
        }
        if (kind == Odd::SymbolicLink) {
            QVERIFY(QFileInfo(name).isSymLink());
            QCOMPARE(QFile::symLinkTarget(name), QDir::current().absoluteFilePath(holder));
        }
        if (kind == Odd::OtherOwner) {
            for (const QString &path : {name, backup}) {
                const QFileInfo info(path);
                QCOMPARE(info.ownerId(), 65534u);
                QCOMPARE(info.groupId(), 65534u);
                QCOMPARE(info.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
            }
        }
        const QStringList beside = Entries(QFileInfo(holder).absolutePath()).filter(QStringLiteral(".dralmo-"));
        QVERIFY2(beside.isEmpty(), qPrintable(beside.join(u' ')));
    }
#endif
}

// A rescue copy of a capture file whose name is as long as the system
// allows gets a name that fits, complete and for its owner only.
void CaptureFileTest::rescueCopyNameFits()
{
    if (RunningUnderWine())
        QSKIP("under Wine a name of 255 UTF-16 units may not fit: it is kept on a Linux file system, "
              "which counts its UTF-8 bytes");
    QVERIFY(QDir().mkdir(QStringLiteral("tmp")));
    const bool hadTemporary = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(QDir::current().absoluteFilePath(QStringLiteral("tmp"))));
    const QString name = QString(125, QChar(0xE4)) + QStringLiteral("x.txt"); // 255 bytes in UTF-8
    QCOMPARE(name.toUtf8().size(), 255);
    Area area;
    area.text.AppendReceived(QByteArrayLiteral("the capture \x00\xff\r\n"));
    const QString copy = WriteRescueCopy(area.text, QStringLiteral("somewhere/") + name);
    if (hadTemporary)
        qputenv("TMPDIR", previous);
    else
        qunsetenv("TMPDIR");

    QVERIFY(!copy.isEmpty());
    const QString copyName = QFileInfo(copy).fileName();
#ifdef _WIN32
    QVERIFY2(copyName.size() <= 255, qPrintable(copyName));
#else
    QVERIFY2(copyName.toUtf8().size() <= 255, qPrintable(copyName));
#endif
    QVERIFY2(copyName.startsWith(name.left(100)) && copyName.endsWith(QStringLiteral(".unsaved")), qPrintable(copyName));
    QCOMPARE(ReadAll(copy), area.text.Bytes());
    QCOMPARE(Entries(QStringLiteral("tmp")), QStringList{copyName});
#ifndef _WIN32
    QCOMPARE(QFile::permissions(copy) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner);
#endif
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(StepVariable))
        return RunChildStep();
    CaptureFileTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "capture_file_test.moc"
