// File names as Windows takes them: the long form of a path the native
// calls get, names that are devices in every folder, paths beyond MAX_PATH,
// names outside the ANSI code page in the log, and what a replace keeps of
// the file it replaces.

#include "store/CaptureLock.h"
#include "store/FileError.h"
#include "fs/DeviceName.h"
#include "fs/FileKind.h"
#include "fs/LongPath.h"
#include "fs/NoReplaceMove.h"
#include "store/ReplaceFile.h"

#include "DeviceTexts.h"
#include "DralmoRun.h"
#include "TestAddress.h"
#include "TestDevices.h"
#include "UnderWine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#include <aclapi.h>
#endif

namespace {

#ifdef Q_OS_WIN
// The well-known SID of everyone; freed with FreeSid.
PSID Everyone()
{
    // One subauthority, SECURITY_WORLD_RID, under the world authority makes the SID S-1-1-0; the
    // zeros after it fill subauthority slots that a count of 1 leaves unused.
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID sid = nullptr;
    ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &sid);
    return sid;
}

// Adds to the file's own access rules one that lets everyone read it.
bool LetEveryoneRead(const std::wstring &path)
{
    // This list points into the descriptor's memory, so the descriptor is freed alone, and not
    // before SetEntriesInAclW has read the old rules.
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const PSID everyone = Everyone();
    EXPLICIT_ACCESSW access = {};
    // The same mask EveryoneMayRead looks for; keep the two in step, or the rule given here is not
    // recognised there.
    access.grfAccessPermissions = FILE_GENERIC_READ;
    // GRANT_ACCESS adds to what the SID may already do; SET_ACCESS would replace its earlier
    // rights.
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field carries the SID's address instead of a name, hence the cast.
    access.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL updated = nullptr;
    // The second call must not run when the merge failed: the updated list would still be null,
    // and a null list set on a file opens it fully to everyone. LocalFree accepts null, so the
    // clean-up below serves both outcomes.
    bool done = ::SetEntriesInAclW(1, &access, old, &updated) == ERROR_SUCCESS
                && ::SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, updated, nullptr) == ERROR_SUCCESS;
    ::LocalFree(updated);
    ::LocalFree(descriptor);
    ::FreeSid(everyone);
    return done;
}

// The file has a rule of its own (not inherited from its folder) that lets
// everyone read it.
bool EveryoneMayRead(const std::wstring &path)
{
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const PSID everyone = Everyone();
    bool found = false;
    // A file without a list gives a null pointer and so no rule of its own; the search stops at
    // the first match.
    for (DWORD i = 0; acl && i < acl->AceCount && !found; ++i) {
        void *entry = nullptr;
        if (!::GetAce(acl, i, &entry))
            continue;
        // Every entry begins with the same header, so its type can be read through this struct.
        // Mask and SidStart have this layout for an allowed entry, which is why the type is tested
        // first below.
        const auto *allowed = static_cast<const ACCESS_ALLOWED_ACE *>(entry);
        // An inherited entry is passed over, because the folder may hand down the same right and a
        // lost own rule would then go unnoticed. The mask must hold all the read bits, not just
        // some of them. SidStart is the first word of a SID stored in place, so its address is the
        // SID.
        found = allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && !(allowed->Header.AceFlags & INHERITED_ACE)
                && (allowed->Mask & FILE_GENERIC_READ) == FILE_GENERIC_READ
                && ::EqualSid(const_cast<DWORD *>(&allowed->SidStart), everyone);
    }
    ::LocalFree(descriptor);
    ::FreeSid(everyone);
    return found;
}
#endif

} // namespace

class FileNamesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test, except that a slot ending in _data supplies the
    // rows for the slot of the same name without the ending. A renamed test needs its data slot
    // renamed with it.
    void extendedLengthPath_data();
    void extendedLengthPath();
    void deviceNames_data();
    void deviceNames();
    void reservedDeviceNames_data();
    void reservedDeviceNames();
    void deviceNamesRefusedAtStart_data();
    void deviceNamesRefusedAtStart();
    void pathsBeyondMaxPath();
    void logNamesOutsideAnsiCodePage();
    void jobScriptInNonAsciiFolder();
    void replaceKeepsWhatBelongsToTheFile();
};

void FileNamesTest::extendedLengthPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("drive, forward slashes") << "C:/captures/calls.txt" << R"(\\?\C:\captures\calls.txt)";
    QTest::newRow("drive, backslashes") << R"(C:\captures\calls.txt)" << R"(\\?\C:\captures\calls.txt)";
    // The system resolves no "." or ".." in the long form.
    QTest::newRow("dots resolved") << "C:/captures/./old/../calls.txt" << R"(\\?\C:\captures\calls.txt)";
    // A doubled separator inside the path collapses to one, whereas two at the very start mark a
    // server, as in the next rows.
    QTest::newRow("doubled separators") << "C:/captures//calls.txt" << R"(\\?\C:\captures\calls.txt)";
    QTest::newRow("server share") << "//server/share/calls.txt" << R"(\\?\UNC\server\share\calls.txt)";
    QTest::newRow("server share, backslashes") << R"(\\server\share\a\..\calls.txt)"
                                               << R"(\\?\UNC\server\share\calls.txt)";
    // A second prefix in front of the first would name nothing, so a path in long form has to come
    // back unchanged.
    QTest::newRow("long form already") << R"(\\?\C:\captures\calls.txt)" << R"(\\?\C:\captures\calls.txt)";
    // This starts with two backslashes as a server share does, but must not be turned into a UNC
    // path with "." as its server.
    QTest::newRow("device") << R"(\\.\COM1)" << R"(\\.\COM1)";
}

void FileNamesTest::extendedLengthPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // No platform guard here: the conversion is expected to give the same text everywhere, and the
    // paths need not exist.
    QCOMPARE(ExtendedLengthPath(path), expected);
}

void FileNamesTest::deviceNames_data()
{
#ifndef Q_OS_WIN
    // A skip in the data slot skips the test itself, so the test's body may be empty on these
    // systems.
    QSKIP("reserved device names exist only on Windows");
#endif
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("device");
    for (const char *name : {"NUL", "nul", "CON", "PRN", "AUX", "COM1", "com9", "LPT1", "LPT9"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // Windows takes these for the device too (before Windows 11 at least):
    // any extension, trailing blanks and dots, any folder.
    for (const char *name : {"NUL.txt", "com1.log", "LPT2.a.b", "AUX ", "CON.", "sub/NUL", "C:/captures/PRN.txt"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // Near misses: one letter or digit too many, something in front, the device name as the
    // extension, or a port name without its number.
    for (const char *name : {"NULL", "nul2", "COM10", "xCOM1", "calls.nul", "COM", "LPT"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

// A device name is refused as the other non-regular files are, and the
// save neither writes to the device nor makes a file of that name.
void FileNamesTest::deviceNames()
{
#ifdef Q_OS_WIN
    QFETCH(QString, name);
    QFETCH(bool, device);
    // Just the rows with a dot or a trailing blank may be skipped below. Plain "NUL" or "sub/NUL"
    // has to be recognised on every Windows version.
    const bool expectedOnWindows11 = name.contains(u'.') || name.endsWith(u' ');
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString previous = QDir::currentPath();
    // The rows are mostly relative names, so the current folder decides where a wrongly made file
    // would land: in the temporary folder, where the listing below finds it.
    QVERIFY(QDir::setCurrent(directory.path()));
    // Without this folder the save to "sub/NUL" could fail for want of a folder instead of for the
    // device.
    QVERIFY(QDir().mkpath("sub"));
    const QString kind = NotRegularFile(name);
    if (device && kind.isEmpty() && expectedOnWindows11 && !RunningUnderWine()) {
        // QSKIP leaves the function, so the current folder is put back first; Windows cannot
        // remove a folder that is a process's current one.
        QDir::setCurrent(previous);
        QSKIP("this Windows no longer takes a reserved name with an extension for the device");
    }
    QCOMPARE(kind, device ? QStringLiteral("a device") : QString());
    // A name with a drive, such as "C:/captures/PRN.txt", lies outside the temporary folder, so no
    // save is tried on it.
    if (device && !name.contains(u':')) {
        try {
            ReplaceFileContent(name, "data");
            QFAIL("the save went to a device");
        } catch (const FileError &error) {
            QCOMPARE(error.Message(), QStringLiteral("cannot write capture file \"%1\": it is a device, "
                                                     "not a regular file").arg(name));
        }
        // Hidden and system files are listed too, so that a leftover side file with such
        // attributes shows. The folder "sub" does not appear, since the filter asks for files
        // alone.
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }
    QDir::setCurrent(previous);
#endif
}

void FileNamesTest::reservedDeviceNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("reserved");
    // The device may be followed by blanks, dots, an extension or a stream name, and preceded by a
    // folder or a bare drive ("C:NUL"). In "con .txt" the blank before the dot does not save the
    // name.
    for (const char *name : {"NUL", "nul", "Con", "PRN", "AUX", "COM1", "com9", "LPT1", "lpt9", "COM1.txt",
                             "con .txt", "nul.tar.gz", "AUX ", "CON.", "NUL. .", "aux:stream", "sub/NUL",
                             "sub\\com3.log", "C:/captures/PRN.txt", "C:NUL", "\\\\.\\COM1"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // Windows counts the superscript digits 1 to 3 as port numbers. The row stands apart from the
    // loop because a character outside ASCII may take more than one byte in a plain literal, which
    // fromLatin1 would read as several characters.
    QTest::newRow("COM superscript 1") << QStringLiteral("COM\u00b9.txt") << true;
    // What counts is the last part of the path, so "NUL/calls.txt" is ordinary, and an empty name
    // or one ending in a slash has no last part to match. A blank in front, unlike one behind,
    // makes a different name.
    for (const char *name : {"NULL", "nul2", "COM0", "COM10", "xCOM1", " NUL", "calls.nul", "COM", "LPT", "CON-1.txt",
                             "NUL/calls.txt", "", "sub/"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

// The name rule alone, as Windows applies it on every version.
void FileNamesTest::reservedDeviceNames()
{
    QFETCH(QString, name);
    QFETCH(bool, reserved);
    QCOMPARE(IsReservedDeviceName(name), reserved);
#ifndef Q_OS_WIN
    // Elsewhere these are ordinary names.
    QCOMPARE(DeviceAtPath(name), QString());
#endif
}

void FileNamesTest::deviceNamesRefusedAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
#ifdef Q_OS_WIN
    // Names with an extension are expected to be refused here on every Windows version, without
    // the exception deviceNames makes for newer ones.
    for (const char *name : {"NUL", "COM1.txt", "CON", "LPT1", "con .txt", "aux", "PRN.", "sub/nul.txt"})
        QTest::newRow(name) << QString::fromLatin1(name) << QStringLiteral("a device");
#else
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null") << QStringLiteral("a character device");
#endif
}

// A name the system takes for a device is refused at once, before any
// wait, lock, backup, connection or side file, run after run: nothing is
// written beside it or in the temporary folder.
void FileNamesTest::deviceNamesRefusedAtStart()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QVERIFY(QDir(directory.path()).mkpath("sub"));
    QVERIFY(QDir(directory.path()).mkpath("temporary"));
    const QString temporary = QDir::toNativeSeparators(directory.filePath("temporary"));
    // Windows looks to TEMP and TMP for its temporary folder, Unix to TMPDIR; setting all three
    // lets one listing below show stray files on either.
    const QByteArray previousTemp = qgetenv("TEMP"), previousTmp = qgetenv("TMP"), previousTmpDir = qgetenv("TMPDIR");
    qputenv("TEMP", temporary.toLocal8Bit());
    qputenv("TMP", temporary.toLocal8Bit());
    qputenv("TMPDIR", directory.filePath("temporary").toLocal8Bit());
    // A failed check returns from the test at once; the guard puts the variables back on that way
    // out too, so later tests do not point at a removed folder.
    const auto restore = qScopeGuard([&] {
        qputenv("TEMP", previousTemp);
        qputenv("TMP", previousTmp);
        qputenv("TMPDIR", previousTmpDir);
    });
    // For the row "COM1.txt" this reads: cannot use the file name "COM1.txt": it is a device, not
    // a file.
    const QString refusal = QStringLiteral("cannot use the file name \"%1\": it is %2, not a file").arg(name, kind);
    // The second run would behave differently if the first had left a lock, a backup or a side
    // file behind.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const DralmoRun run = RunDralmo({TestAddress(TestBlock::Windows, 3), name}, directory.path(), 20000);
        const QString details = QStringLiteral("run %1: %2").arg(attempt).arg(QString::fromUtf8(run.rawStderr));
        QVERIFY2(run.finished && run.exitCode == 2, qPrintable(details));
        // The whole log must be this one line, so a message about waiting or connecting fails the
        // test as well.
        QCOMPARE(run.log, QStringList{refusal});
        const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        // The list is in name order, as entryList returns it.
        QCOMPARE(QDir(directory.path()).entryList(everything), (QStringList{"sub", "temporary"}));
        QCOMPARE(QDir(directory.filePath("sub")).entryList(everything), QStringList());
        QStringList temporaryEntries = QDir(directory.filePath("temporary")).entryList(everything);
        temporaryEntries.removeIf([](const QString &entry) { return entry.startsWith(u"runtime-"); }); // Qt's, without XDG_RUNTIME_DIR
        QCOMPARE(temporaryEntries, QStringList());
    }
}

// Saves, replaces, a backup move and the lock in a folder whose path is far
// beyond MAX_PATH (260), where Windows takes only the long form of a path.
void FileNamesTest::pathsBeyondMaxPath()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QString deep = directory.path();
    // Each pass adds about 36 characters, so a path of 40 gets a folder ending in "-40" and grows
    // to 76. Each single name stays well below the limit for one name; just the total goes beyond
    // what a plain path may have.
    while (deep.size() < 400)
        deep += QStringLiteral("/a-folder-with-a-rather-long-name-%1").arg(deep.size());
    QVERIFY(QDir().mkpath(deep));
    const QString file = deep + QStringLiteral("/calls.txt");
    QVERIFY(file.size() > 400);

    // The first save creates the file and the second replaces an existing one, so both ways of
    // saving meet the long path.
    ReplaceFileContent(file, "first");
    QCOMPARE(ReadFileBytes(file), QByteArray("first"));
    ReplaceFileContent(file, "second, longer");
    QCOMPARE(ReadFileBytes(file), QByteArray("second, longer"));
    QVERIFY(MoveWithoutReplacing(file, deep + QStringLiteral("/calls.BAK")));
    QCOMPARE(ReadFileBytes(deep + QStringLiteral("/calls.BAK")), QByteArray("second, longer"));
    // The move took calls.txt away, and no side file of the two saves may remain beside the
    // backup.
    QCOMPARE(QDir(deep).entryList(QDir::Files | QDir::Hidden), QStringList{"calls.BAK"});
    {
        // The scope ends both locks before the folder is listed again. The lock is taken for
        // calls.txt although the file has just been moved away, and a second lock object is turned
        // away even within the same process.
        CaptureLock lock;
        QCOMPARE(lock.Take(file), CaptureLock::Locked);
        QVERIFY(QFileInfo::exists(lock.FileName()));
        CaptureLock second;
        QCOMPARE(second.Take(file), CaptureLock::InUse);
    }
    QCOMPARE(QDir(deep).entryList(QDir::Files | QDir::Hidden), QStringList{"calls.BAK"});
#ifdef Q_OS_WIN
    if (RunningUnderWine())
        qInfo("Wine has no MAX_PATH limit: this shows only that long paths are taken as they are");
#endif
}

// A capture file in a folder whose name is Cyrillic: the log names it as
// it is, in UTF-8 (Windows: in any ANSI code page, which cannot hold it).
void FileNamesTest::logNamesOutsideAnsiCodePage()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString folder = QStringLiteral("кириллица2");
    // The name is passed relative to the folder the program runs in, and the log lines below
    // expect it in that same relative form.
    const QString name = folder + QStringLiteral("/звонки.txt");
    QVERIFY(QDir(directory.path()).mkpath(folder));
    QVERIFY(WriteFileBytes(directory.filePath(name), "earlier\r\n"));
    // The host number 2 has to match the address given to the program below, and the device must
    // be started before the run connects to it.
    ScriptedDevice device(TestHostAddress(TestBlock::Windows, 2), {{100, DeviceStep::Send, "call\r\n"}}, 8000);
    QVERIFY(device.Start());
    const DralmoRun run = RunDralmo({TestAddress(TestBlock::Windows, 2), name}, directory.path());
    device.Finish();
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ReadFileBytes(directory.filePath(name)), QByteArray("earlier\r\ncall\r\n"));
    // The earlier text is 7 letters and a line end of 2 bytes, so 9 are loaded; the device sends 6
    // more, which makes the 15 saved. The comparison is on raw UTF-8 bytes, so a name put through
    // an ANSI code page would not match.
    const QByteArray loaded = ("loaded 9 bytes from " + name + "; backup made as звонки.BAK").toUtf8();
    const QByteArray saved = ("saved 15 bytes to " + name + ", 6 received in this run").toUtf8();
    QVERIFY2(run.rawStderr.contains(loaded) && run.rawStderr.contains(saved), run.rawStderr.constData());
}

// The job script of the README, kept in a folder whose name is Cyrillic:
// it names no folder (cmd would read such a name in the console's code
// page), goes to its own, and captures there, its log appended, its status
// the run's. Started from elsewhere, as Task Scheduler starts it.
void FileNamesTest::jobScriptInNonAsciiFolder()
{
#ifndef Q_OS_WIN
    QSKIP("batch files are cmd's, on Windows");
#else
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString folder = directory.filePath(QStringLiteral("звонки"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(WriteFileBytes(folder + "/calls.txt", "earlier\r\n"));
    const QString address = TestAddress(TestBlock::Windows, 4);
    // %~dp0 is the script's own folder with a trailing backslash, so one is added to %CD% before
    // the two are compared; if cd did not get there, the script stops with status 1. Without
    // "call", cmd would not come back from the second script and the capture would not run. The
    // last line hands the program's status on as the job's.
    const QByteArray script = ("@echo off\r\n"
                               "rem capture.cmd, kept in the capture folder: one capture run, its log appended\r\n"
                               "cd /d \"%~dp0\"\r\n"
                               "if /i not \"%CD%\\\"==\"%~dp0\" exit /b 1\r\n"
                               "call dralmo-archive.cmd calls.txt\r\n"
                               "\"" + QDir::toNativeSeparators(QStringLiteral(DRALMO_BIN)).toLatin1() + "\" -platform offscreen "
                               + address.toLatin1() + " calls.txt 2>> dralmo.log\r\n"
                               "exit /b %ERRORLEVEL%\r\n");
    QVERIFY(WriteFileBytes(folder + "/capture.cmd", script));
    QVERIFY(WriteFileBytes(folder + "/dralmo-archive.cmd", "@exit /b 0\r\n")); // the archive script's place
    ScriptedDevice device(TestHostAddress(TestBlock::Windows, 4), {{100, DeviceStep::Send, "call\r\n"}}, 8000);
    QVERIFY(device.Start());
    QProcess job;
    // The job starts in the parent folder, so the relative names in the script reach the right
    // files just because it changes folder first.
    job.setWorkingDirectory(directory.path());
    job.start(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QDir::toNativeSeparators(folder + "/capture.cmd")});
    QVERIFY(job.waitForStarted());
    QDeadlineTimer limit(20000);
    // qWait handles this thread's events while it waits, which is also how the process state gets
    // updated; a plain sleep would leave it at running.
    while (job.state() != QProcess::NotRunning && !limit.hasExpired())
        QTest::qWait(20);
    device.Finish();
    QCOMPARE(job.exitStatus(), QProcess::NormalExit);
    QCOMPARE(job.exitCode(), 0);
    QCOMPARE(ReadFileBytes(folder + "/calls.txt"), QByteArray("earlier\r\ncall\r\n"));
    QVERIFY(QFileInfo::exists(folder + "/calls.BAK"));
    const QByteArray log = ReadFileBytes(folder + "/dralmo.log");
    QVERIFY2(log.contains("saved 15 bytes to calls.txt, 6 received in this run") && log.contains("exit status 0"),
             log.constData());
    // A file written before the change of folder, or without it, would show up here in the
    // starting folder.
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files), QStringList());
#endif
}

// Windows: the saved file keeps its Hidden attribute, its creation time
// and an access rule given to it alone.
void FileNamesTest::replaceKeepsWhatBelongsToTheFile()
{
#ifndef Q_OS_WIN
    QSKIP("file attributes and creation times are Windows'; the owner and mode elsewhere are "
          "in capture_file_test");
#else
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString file = directory.filePath("calls.txt");
    QVERIFY(WriteFileBytes(file, "earlier"));
    const std::wstring native = QDir::toNativeSeparators(file).toStdWString();
    QVERIFY(::SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    // Reads the time afresh on each call and joins its two 32-bit halves into one number, so that
    // times can be compared with ==.
    auto creationTime = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        ::GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data);
        return (quint64(data.ftCreationTime.dwHighDateTime) << 32) | data.ftCreationTime.dwLowDateTime;
    };
    const quint64 created = creationTime();
    // The outcome is kept and checked near the end, because a system without access lists would
    // otherwise fail here before the attribute and the time were looked at.
    const bool ruleGiven = LetEveryoneRead(native) && EveryoneMayRead(native);
    // Lets the clock move on, so that a file created anew by the save gets a visibly different
    // creation time.
    QTest::qSleep(50);

    ReplaceFileContent(file, "earlier and more");
    QCOMPARE(ReadFileBytes(file), QByteArray("earlier and more"));
    // All three results are read before the first check, as each skip or failed check below ends
    // the test.
    const bool hiddenKept = ::GetFileAttributesW(native.c_str()) & FILE_ATTRIBUTE_HIDDEN;
    const bool createdKept = creationTime() == created;
    const bool ruleKept = EveryoneMayRead(native);
    // The skip comes before the check and applies under Wine alone; on Windows a lost attribute
    // goes on to fail in the next line.
    if (RunningUnderWine() && !hiddenKept)
        QSKIP("Wine's ReplaceFileW does not give the new file the replaced one's attributes: "
              "checked on Windows only");
    QVERIFY2(hiddenKept, "the Hidden attribute went");
    if (RunningUnderWine() && !createdKept)
        QSKIP("Wine does not keep a replaced file's creation time (the Unix file systems it runs on "
              "cannot set one)");
    QVERIFY2(createdKept, "the creation time changed");
    if (RunningUnderWine() && !ruleGiven)
        QSKIP("Wine keeps no access control lists on files: checked on Windows only");
    // Tells a rule that could not be set in the first place from one the save dropped, which the
    // next line reports.
    QVERIFY(ruleGiven);
    QVERIFY2(ruleKept, "the file's own access rule went");
#endif
}

// The guiless main makes a QCoreApplication, which gives the tests an event loop without needing a
// display. The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(FileNamesTest)
#include "file_names_test.moc"
