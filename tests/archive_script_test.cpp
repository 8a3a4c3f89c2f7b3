// dralmo-archive, run in a capture's folder before a run: it moves last
// month's capture file and its backup to archive/, together or not at all,
// and leaves everything alone while a run is going (it holds the runs' lock,
// or bytes kept for the next run, an edited content kept for it,
// or a conversion of its line breaks, is there) or this
// month's file is in use.

#include "DralmoRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Files by name, each with how many months ago it was last written.
using Files = QMap<QString, int>;
// What the folder holds afterwards: each path with the name of the file
// whose content it has.
using Contents = QMap<QString, QString>;

QString MonthsAgo(int months)
{
    return QDateTime::currentDateTime().addMonths(-months).toString(QStringLiteral("yyyy-MM"));
}

// "{1}" stands for the month one month ago, as the archive names it.
QString WithMonths(QString path)
{
    for (int months = 0; months <= 3; ++months)
        path.replace(QStringLiteral("{%1}").arg(months), MonthsAgo(months));
    return path;
}

bool MakeFile(const QString &folder, const QString &name, int monthsAgo)
{
    QDir(folder).mkpath(QFileInfo(name).path());
    QFile file(QDir(folder).filePath(name));
    const QByteArray content = name.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush()
        && file.setFileTime(QDateTime::currentDateTime().addMonths(-monthsAgo), QFileDevice::FileModificationTime);
}

// The folder's files but the runs' lock file, which the script takes (and
// so makes where there was none).
QStringList FilesIn(const QString &folder)
{
    QStringList paths;
    const QDir root(folder);
    for (const QFileInfo &info : root.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!info.fileName().endsWith(QLatin1String(".lock")))
            paths << info.fileName();
    }
    const QDir archive(root.filePath(QStringLiteral("archive")));
    if (archive.exists()) {
        for (const QString &name : archive.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            paths << QStringLiteral("archive/") + name;
    }
    paths.sort();
    return paths;
}

struct Ran {
    int exitCode = -1;
    QByteArray err;
};

Ran RunArchive(const QString &folder, const QString &file)
{
    QProcess script;
    script.setWorkingDirectory(folder);
    script.setStandardInputFile(QProcess::nullDevice());
    script.start(QStringLiteral("sh"), {QStringLiteral(SOURCE_DIR "/packaging/dralmo-archive"), file});
    if (!script.waitForFinished(10000) || script.exitStatus() != QProcess::NormalExit)
        return {};
    return {script.exitCode(), script.readAllStandardError()};
}

bool Chown(const QString &path, uint id, bool recursive)
{
    QStringList arguments{QStringLiteral("%1:%1").arg(id), path};
    if (recursive)
        arguments.prepend(QStringLiteral("-R"));
    return QProcess::execute(QStringLiteral("chown"), arguments) == 0;
}

} // namespace

class ArchiveScriptTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifdef _WIN32
        QSKIP("dralmo-archive is a shell script for Linux (Windows has dralmo-archive.cmd, in the README)");
#endif
    }

    void archive_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("runGoing"); // a run holds the lock on calls.txt.lock meanwhile
        QTest::addColumn<int>("status");
        QTest::addColumn<Contents>("after"); // empty: as before

        const QStringList calls{"calls.txt"};
        QTest::newRow("no capture file yet") << Files{} << calls << false << 0 << Contents{};
        QTest::newRow("this month's file") << Files{{"calls.txt", 0}, {"calls.BAK", 2}} << calls << false << 0 << Contents{};
        QTest::newRow("earlier month's file")
            << Files{{"calls.txt", 1}} << calls << false << 0 << Contents{{"archive/{1}-calls.txt", "calls.txt"}};
        QTest::newRow("earlier month's file, backup beside it")
            << Files{{"calls.txt", 1}, {"calls.BAK", 3}, {"other.txt", 3}} << calls << false << 0
            << Contents{{"archive/{1}-calls.txt", "calls.txt"}, {"archive/{1}-calls.BAK", "calls.BAK"},
                        {"other.txt", "other.txt"}};
        QTest::newRow("a run going (it holds the lock)")
            << Files{{"calls.txt", 1}, {"calls.BAK", 1}, {"calls.txt.lock", 0}} << calls << true << 0 << Contents{};
        QTest::newRow("the lock file of a run that was killed")
            << Files{{"calls.txt", 1}, {"calls.txt.lock", 1}} << calls << false << 0
            << Contents{{"archive/{1}-calls.txt", "calls.txt"}};
        QTest::newRow("bytes kept for the next run")
            << Files{{"calls.txt", 1}, {"calls.txt.unwritten", 1}} << calls << false << 0 << Contents{};
        QTest::newRow("an edited content not yet in place")
            << Files{{"calls.txt", 1}, {".dralmo-0123abcd-replaces-12-00ff", 1}} << calls << false << 0 << Contents{};
        QTest::newRow("a conversion of its line breaks not finished")
            << Files{{"calls.txt", 1}, {".dralmo-0123abcd-breaks", 1}} << calls << false << 0 << Contents{};
        QTest::newRow("earlier archive of that month")
            << Files{{"calls.txt", 1}, {"calls.BAK", 1}, {"archive/{1}-calls.txt", 1}} << calls << false << 1 << Contents{};
        QTest::newRow("earlier archive of that month's backup")
            << Files{{"calls.txt", 1}, {"calls.BAK", 1}, {"archive/{1}-calls.BAK", 1}} << calls << false << 1 << Contents{};
        QTest::newRow("other months archived before")
            << Files{{"calls.txt", 1}, {"archive/{2}-calls.txt", 2}} << calls << false << 0
            << Contents{{"archive/{1}-calls.txt", "calls.txt"}, {"archive/{2}-calls.txt", "archive/{2}-calls.txt"}};
        QTest::newRow("file name without extension")
            << Files{{"calls", 1}, {"calls.BAK", 1}} << QStringList{"calls"} << false << 0
            << Contents{{"archive/{1}-calls", "calls"}, {"archive/{1}-calls.BAK", "calls.BAK"}};
        QTest::newRow("a path, not a name in the folder")
            << Files{{"sub/calls.txt", 1}} << QStringList{"sub/calls.txt"} << false << 2 << Contents{};
        QTest::newRow("no argument") << Files{{"calls.txt", 1}} << QStringList{} << false << 2 << Contents{};
    }

    void archive()
    {
        QFETCH(Files, files);
        QFETCH(QStringList, arguments);
        QFETCH(bool, runGoing);
        QFETCH(int, status);
        QFETCH(Contents, after);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY(MakeFile(folder.path(), WithMonths(it.key()), it.value()));
        const QStringList before = FilesIn(folder.path());

        QProcess script;
        script.setWorkingDirectory(folder.path());
        script.setStandardInputFile(QProcess::nullDevice());
        QStringList command{QStringLiteral("sh"), QStringLiteral(SOURCE_DIR "/packaging/dralmo-archive")};
        if (runGoing)
            command = QStringList{QStringLiteral("flock"), QStringLiteral("calls.txt.lock")} + command;
        const QString program = command.takeFirst();
        script.start(program, command + arguments);
        QVERIFY(script.waitForFinished(10000));
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QCOMPARE(script.exitCode(), status);
        QVERIFY(script.readAllStandardOutput().isEmpty());
        // What it says (why it did not archive, what it archived) is a log line.
        const QByteArray said = script.readAllStandardError();
        QCOMPARE(LinesWithoutTimeStamp(said), QByteArray());
        QCOMPARE(said.isEmpty(), status == 0 && after.isEmpty());

        if (after.isEmpty()) {
            QCOMPARE(FilesIn(folder.path()), before);
            return;
        }
        QStringList expected;
        for (auto it = after.begin(); it != after.end(); ++it) {
            const QString path = WithMonths(it.key());
            expected << path;
            QCOMPARE(ReadFileBytes(QDir(folder.path()).filePath(path)), WithMonths(it.value()).toUtf8());
        }
        expected.sort();
        QCOMPARE(FilesIn(folder.path()), expected);
    }

    // Root running it by hand in a unit's folder (owned by the unit's user)
    // works as that user: what it makes stays the unit's, so that the
    // unit's own archive step goes on working. Where an archive/ of root's
    // is in the way, the unit's step says why in a log line of its own.
    void byRootInAUnitsFolder()
    {
#ifndef _WIN32
        if (::geteuid() != 0)
            QSKIP("needs root, as an administrator running it by hand");
#endif
        const uint unitUser = 61874;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(MakeFile(folder.path(), QStringLiteral("calls.txt"), 1));
        QVERIFY(MakeFile(folder.path(), QStringLiteral("calls.BAK"), 1));
        QVERIFY(Chown(folder.path(), unitUser, true));

        const Ran ran = RunArchive(folder.path(), QStringLiteral("calls.txt"));
        QCOMPARE(ran.exitCode, 0);
        const QDir root(folder.path());
        for (const QString &made : {QStringLiteral("archive"), WithMonths(QStringLiteral("archive/{1}-calls.txt")),
                                    WithMonths(QStringLiteral("archive/{1}-calls.BAK")),
                                    QStringLiteral("calls.txt.lock")}) {
            const QFileInfo info(root.filePath(made));
            QVERIFY2(info.exists(), qPrintable(made));
            QCOMPARE(info.ownerId(), unitUser);
            QCOMPARE(info.groupId(), unitUser);
        }

        // The unit's run a month on, with root's archive/ from a hand run.
        QVERIFY(MakeFile(folder.path(), QStringLiteral("calls.txt"), 1));
        QVERIFY(MakeFile(folder.path(), QStringLiteral("calls.BAK"), 1));
        QVERIFY(QDir(root.filePath(QStringLiteral("archive"))).removeRecursively());
        QVERIFY(root.mkdir(QStringLiteral("archive")));
        QVERIFY(Chown(folder.path(), unitUser, true));
        QVERIFY(Chown(root.filePath(QStringLiteral("archive")), 0, false));
        QProcess unit;
        unit.setWorkingDirectory(folder.path());
        unit.setStandardInputFile(QProcess::nullDevice());
        unit.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(unitUser),
                                               QStringLiteral("--regid=%1").arg(unitUser), QStringLiteral("--clear-groups"),
                                               QStringLiteral("--"), QStringLiteral("sh"),
                                               QStringLiteral(SOURCE_DIR "/packaging/dralmo-archive"),
                                               QStringLiteral("calls.txt")});
        QVERIFY(unit.waitForFinished(10000));
        QCOMPARE(unit.exitCode(), 1);
        const QByteArray said = unit.readAllStandardError();
        QCOMPARE(LinesWithoutTimeStamp(said), QByteArray());
        QVERIFY2(said.contains(" dralmo-archive: calls.txt not archived: cannot move 'calls.txt' to 'archive/"),
                 said.constData());
        // Together or not at all: both are where they were.
        QCOMPARE(FilesIn(folder.path()), (QStringList{"calls.BAK", "calls.txt"}));
    }
};

QTEST_GUILESS_MAIN(ArchiveScriptTest)
#include "archive_script_test.moc"
