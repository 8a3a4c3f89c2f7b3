// The Debian package CPack makes from this build, on this machine: its
// dependencies are Debian's Qt libraries, found from the binaries; lintian
// finds no error or warning in it; its file dates are SOURCE_DATE_EPOCH's,
// or the changelog's; it installs with apt-get and removes without leaving
// anything behind; its service unit is sandboxed (systemd-analyze security);
// systemd accepts its template units, with a schedule from a device's file;
// and the service's command lines, run as systemd runs them (a user of its
// own, the device's folder, the unit's environment and nothing else),
// archive last month's capture and capture byte-exactly from the installed
// simulator. It needs root, dpkg and apt, and skips saying so elsewhere.

#include "DralmoRun.h"
#include "TestAddress.h"
#include "TestDevices.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

struct Ran {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Ran Run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
        const QString &workingDirectory = {}, int timeoutMs = 180000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(3000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        ran.exitCode = process.exitCode();
    }
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

QString Described(const Ran &ran)
{
    return QStringLiteral("exit %1\n%2%3").arg(ran.exitCode).arg(QString::fromLocal8Bit(ran.out),
                                                                  QString::fromLocal8Bit(ran.err));
}

bool RunningAsRoot()
{
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

QProcessEnvironment Noninteractive()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    return environment;
}

const QStringList Apt{QStringLiteral("-o"), QStringLiteral("DPkg::Lock::Timeout=600"), QStringLiteral("-y"),
                      QStringLiteral("-qq")};

bool PackageInstalled()
{
    const Ran status = Run(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status}"),
                                                          QStringLiteral("dralmo")});
    return status.exitCode == 0 && status.out.contains(" installed");
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the device sends: every byte value, lone and paired breaks, and no
// break at the end.
QByteArray DeviceBytes()
{
    QByteArray bytes("24.12.26 06:00:01 00:00:41 118 T01 004930654321\r\n");
    for (int value = 0; value < 256; ++value)
        bytes += char(value);
    bytes += QByteArrayLiteral("lone CR\rlone LF\nCR LF\r\n\0 no break at the end");
    return bytes;
}

// A unit file's [Service] settings, each key with its values in order.
QMap<QString, QStringList> ServiceSettings(const QString &path)
{
    QMap<QString, QStringList> settings;
    bool inService = false;
    for (QString line : QString::fromUtf8(ReadAll(path)).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            inService = line == QLatin1String("[Service]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (inService && equals > 0)
            settings[line.left(equals).trimmed()].append(line.mid(equals + 1).trimmed());
    }
    return settings;
}

// An environment file's assignments (NAME=value, # comments, quotes taken off).
QMap<QString, QString> EnvironmentFileValues(const QByteArray &text)
{
    QMap<QString, QString> values;
    for (QString line : QString::fromUtf8(text).split(u'\n')) {
        line = line.trimmed();
        const qsizetype equals = line.indexOf(u'=');
        if (line.startsWith(u'#') || equals <= 0)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        values.insert(line.left(equals).trimmed(), value);
    }
    return values;
}

// How systemd makes a command line of an Exec setting: specifiers replaced,
// split into words, each ${NAME} word one argument with the variable's value.
QStringList CommandLine(const QString &setting, const QMap<QString, QString> &specifiers,
                        const QMap<QString, QString> &variables)
{
    QString text = setting;
    for (auto it = specifiers.begin(); it != specifiers.end(); ++it)
        text.replace(it.key(), it.value());
    static const QRegularExpression variable(QStringLiteral("^\\$\\{(\\w+)\\}$"));
    QStringList words;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = variable.match(word);
        words << (match.hasMatch() ? variables.value(match.captured(1)) : word);
    }
    return words;
}

// A user id systemd could give a DynamicUser= service: in its range, unused.
uint UnusedDynamicUserId()
{
    for (uint id = 64000; id < 65519; ++id) {
        if (Run(QStringLiteral("getent"), {QStringLiteral("passwd"), QString::number(id)}).exitCode == 2)
            return id;
    }
    return 0;
}

bool OwnTo(const QString &path, uint id)
{
    return Run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(id), path}).exitCode == 0;
}

const QString ServiceUnit = QStringLiteral("/lib/systemd/system/dralmo@.service");
const QString TimerUnit = QStringLiteral("/lib/systemd/system/dralmo@.timer");
const QString ScheduleGenerator = QStringLiteral("/lib/systemd/system-generators/dralmo-schedule-generator");
const QString Documentation = QStringLiteral("/usr/share/doc/dralmo/");
const QString Simulator = QStringLiteral("/usr/lib/dralmo/dralmo-device-simulator");

QByteArray Gunzipped(const QString &path)
{
    const Ran gunzip = Run(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    return gunzip.exitCode == 0 ? gunzip.out : QByteArray();
}

// Each file's date in the package, as seconds since the epoch.
QList<qint64> FileDates(const QString &package)
{
    const Ran contents = Run(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                   QStringLiteral("dpkg-deb --fsys-tarfile \"$1\" | tar -t -v "
                                                                  "--full-time"),
                                                   QStringLiteral("sh"), package});
    QList<qint64> dates;
    static const QRegularExpression date(QStringLiteral(" (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) "));
    for (const QString &line : QString::fromLocal8Bit(contents.out).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = date.match(line);
        dates << (match.hasMatch() ? QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                         .toSecsSinceEpoch()
                                   : -1);
    }
    return dates;
}

} // namespace

class PackageTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_work;
    std::unique_ptr<QLockFile> m_lock;
    QString m_package;
    QStringList m_installedPaths; // as dpkg lists them
    bool m_installedHere = false; // removed again at the end

    // The .deb cpack makes in `folder`; empty (and a failure) if none.
    QString MakePackage(const QString &folder, const QProcessEnvironment &environment)
    {
        const Ran cpack = Run(QStringLiteral(CPACK_BIN),
                              {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                               QStringLiteral(BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), folder},
                              environment);
        const QStringList packages = QDir(folder).entryList({QStringLiteral("dralmo_*.deb")}, QDir::Files);
        if (cpack.exitCode != 0 || packages.size() != 1) {
            qWarning("%s", qPrintable(Described(cpack)));
            return {};
        }
        return QDir(folder).filePath(packages.first());
    }

    void Purge()
    {
        Run(QStringLiteral("apt-get"), Apt + QStringList{QStringLiteral("purge"), QStringLiteral("dralmo")},
            Noninteractive());
        m_installedHere = false;
    }

private slots:
    void initTestCase()
    {
#ifdef _WIN32
        QSKIP("the Debian package is made and checked on the build machine");
#endif
        if (!RunningAsRoot())
            QSKIP("installing a package needs root");
        for (const char *tool : {"dpkg-query", "dpkg-deb", "dpkg-shlibdeps", "apt-get", "systemd-analyze", "setpriv"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (packages dpkg-dev, apt, systemd, util-linux)")
                                     .arg(QString::fromLatin1(tool))));
        }
        QVERIFY(m_work.isValid());
        // One run of this test at a time on the machine: they share its dpkg.
        m_lock = std::make_unique<QLockFile>(QDir::temp().filePath(QStringLiteral("dralmo-package-test.lock")));
        m_lock->setStaleLockTime(0);
        QVERIFY2(m_lock->tryLock(15 * 60 * 1000), "another package test kept the machine's dpkg for 15 minutes");
        if (PackageInstalled())
            QSKIP("a dralmo package is installed on this machine: this test would replace and remove it");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("SOURCE_DATE_EPOCH"));
        m_package = MakePackage(m_work.filePath(QStringLiteral("package")), environment);
        QVERIFY(!m_package.isEmpty());

        m_installedHere = true; // from now on, however far the installation gets
        const Ran install = Run(QStringLiteral("apt-get"),
                                Apt + QStringList{QStringLiteral("install"), QStringLiteral("--no-install-recommends"),
                                                  m_package},
                                Noninteractive());
        QVERIFY2(install.exitCode == 0 && PackageInstalled(), qPrintable(Described(install)));
        const Ran listed = Run(QStringLiteral("dpkg-query"), {QStringLiteral("-L"), QStringLiteral("dralmo")});
        QCOMPARE(listed.exitCode, 0);
        m_installedPaths = QString::fromLocal8Bit(listed.out).split(u'\n', Qt::SkipEmptyParts);
    }

    void cleanupTestCase()
    {
        if (m_installedHere)
            Purge();
    }

    // Worked out by dpkg-shlibdeps from what the binaries link to.
    void dependsOnDebiansQt()
    {
        const Ran depends = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, QStringLiteral("Depends")});
        QCOMPARE(depends.exitCode, 0);
        for (const char *library : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "libc6"})
            QVERIFY2(depends.out.contains(library), depends.out.constData());
    }

    void installedFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("sameAs"); // a file it is a copy of (ending .gz: compressed), if any

        const QString source = QStringLiteral(SOURCE_DIR "/");
        const QString manual = QStringLiteral("/usr/share/man/man1/");
        QTest::newRow("program") << "/usr/bin/dralmo" << true << QString();
        QTest::newRow("simulator, off the PATH") << Simulator << true << QString();
        QTest::newRow("archiving") << "/usr/bin/dralmo-archive" << true << source + "packaging/dralmo-archive";
        QTest::newRow("service") << ServiceUnit << false << QString();
        QTest::newRow("timer") << TimerUnit << false << source + "packaging/systemd/dralmo@.timer";
        QTest::newRow("schedule generator")
            << ScheduleGenerator << true << source + "packaging/systemd/dralmo-schedule-generator";
        QTest::newRow("licence") << Documentation + "LICENSE" << false << source + "LICENSE";
        QTest::newRow("copyright") << Documentation + "copyright" << false << source + "packaging/debian/copyright";
        QTest::newRow("changelog")
            << Documentation + "changelog.gz" << false << source + "packaging/debian/changelog";
        QTest::newRow("README") << Documentation + "README.md.gz" << false << source + "README.md";
        QTest::newRow("simulator's documentation")
            << Documentation + "dralmo-device-simulator.md.gz" << false << source + "tools/device-simulator/README.md";
        for (const char *page : {"dralmo", "dralmo-archive", "dralmo-device-simulator"})
            QTest::addRow("manual page of %s", page)
                << manual + page + ".1.gz" << false << source + "packaging/man/" + page + ".1";
        QTest::newRow("example device file")
            << Documentation + "examples/device.conf" << false << source + "packaging/device.conf";
        QTest::newRow("Qt's LGPL-3")
            << Documentation + "licences/Qt-LGPL-3.gz" << false << "/usr/share/common-licenses/LGPL-3";
        QTest::newRow("Qt's GPL-3")
            << Documentation + "licences/Qt-GPL-3.gz" << false << "/usr/share/common-licenses/GPL-3";
        QTest::newRow("Qt's source") << Documentation + "licences/Qt-source" << false << QString();
    }

    void installedFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        QFETCH(QString, sameAs);
        QVERIFY2(m_installedPaths.contains(path), qPrintable(path + " is not the package's"));
        const QFileInfo info(path);
        QVERIFY(info.isFile());
        QCOMPARE(info.isExecutable(), executable);
        QVERIFY(info.size() > 0);
        if (!sameAs.isEmpty()) {
            const QByteArray content = path.endsWith(QLatin1String(".gz")) ? Gunzipped(path) : ReadAll(path);
            QVERIFY(content == ReadAll(sameAs));
        }
    }

    void lintianClean()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
            QSKIP("lintian is not installed (package lintian)");
        const Ran lintian = Run(QStringLiteral("lintian"), {QStringLiteral("-EvIL"), QStringLiteral("+pedantic"),
                                                            m_package});
        QStringList complaints;
        for (const QString &line : QString::fromUtf8(lintian.out + lintian.err).split(u'\n')) {
            if (line.startsWith(QLatin1String("E: ")) || line.startsWith(QLatin1String("W: ")))
                complaints << line;
        }
        QVERIFY2(lintian.exitCode == 0 && complaints.isEmpty(), qPrintable(Described(lintian)));
    }

    // Every file's date is SOURCE_DATE_EPOCH where it is set, the date of
    // the changelog's last entry elsewhere: the same source, the same package.
    void fileDatesReproducible()
    {
        const Ran changelog = Run(QStringLiteral("dpkg-parsechangelog"),
                                  {QStringLiteral("-l"), QStringLiteral(SOURCE_DIR "/packaging/debian/changelog"),
                                   QStringLiteral("-S"), QStringLiteral("Timestamp")});
        QCOMPARE(changelog.exitCode, 0);
        const qint64 changelogDate = changelog.out.trimmed().toLongLong();
        QVERIFY(changelogDate > 0);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const qint64 epoch = 1700000000;
        environment.insert(QStringLiteral("SOURCE_DATE_EPOCH"), QString::number(epoch));
        const QString given = MakePackage(m_work.filePath(QStringLiteral("dated")), environment);
        QVERIFY(!given.isEmpty());
        for (const auto &[package, date] : {std::pair{m_package, changelogDate}, std::pair{given, epoch}}) {
            const QList<qint64> dates = FileDates(package);
            QVERIFY(dates.size() > 20);
            for (const qint64 each : dates)
                QCOMPARE(each, date);
        }
    }

    // The sandbox of a network client that writes one folder.
    void serviceSandboxed()
    {
        const Ran security = Run(QStringLiteral("systemd-analyze"),
                                 {QStringLiteral("security"), QStringLiteral("--offline=true"),
                                  QStringLiteral("--no-pager"), QStringLiteral("dralmo@site-a.service")});
        static const QRegularExpression overall(QStringLiteral("Overall exposure level for dralmo@site-a.service: "
                                                               "(\\d+\\.\\d) (\\S+)"));
        const QRegularExpressionMatch match = overall.match(QString::fromUtf8(security.out + security.err));
        QVERIFY2(match.hasMatch(), qPrintable(Described(security)));
        QVERIFY2(match.captured(1).toDouble() < 3.0 && match.captured(2) == u"OK",
                 qPrintable(match.captured(0)));
    }

    // The note names the very source package and version the Qt libraries
    // the package depends on were made from.
    void qtSourceNamed()
    {
        const Ran version = Run(QStringLiteral("dpkg-query"),
                                {QStringLiteral("-W"), QStringLiteral("-f=${source:Package} ${source:Version}"),
                                 QStringLiteral("libqt6core6")});
        QCOMPARE(version.exitCode, 0);
        const QStringList source = QString::fromLatin1(version.out).split(u' ');
        QCOMPARE(source.size(), 2);
        const QByteArray note = ReadAll(Documentation + "licences/Qt-source");
        QVERIFY2(note.contains(QStringLiteral("%1, version %2").arg(source[0], source[1]).toLatin1()), note.constData());
        QVERIFY(note.contains(QStringLiteral("apt-get source %1=%2").arg(source[0], source[1]).toLatin1()));
    }

    void unitsVerified()
    {
        const Ran verify = Run(QStringLiteral("systemd-analyze"),
                               {QStringLiteral("verify"), QStringLiteral("dralmo@site-a.service"),
                                QStringLiteral("dralmo@site-a.timer")});
        QVERIFY2(verify.exitCode == 0, qPrintable(Described(verify)));
        // (Other packages' units it loads on the way may have their own complaints.)
        QVERIFY2(!verify.err.contains("dralmo"), verify.err.constData());
    }

    void scheduleFromDeviceFile_data()
    {
        QTest::addColumn<QByteArray>("deviceFile");
        QTest::addColumn<QString>("onCalendar"); // empty: the timer's own
        QTest::addColumn<QByteArray>("said");    // what the generator logs

        const QByteArray device("address=" + TestAddress(TestBlock::Package, 9).toLatin1() + "\nfile=calls.txt\n");
        QTest::newRow("none") << device << QString() << QByteArray();
        QTest::newRow("given") << device + "schedule=Mon..Fri 06:00\n" << "Mon..Fri 06:00" << QByteArray();
        QTest::newRow("quoted, with comments")
            << "# the site's\n" + device + "schedule=\"*-*-* 05,17:30\"  \n" << "*-*-* 05,17:30" << QByteArray();
        QTest::newRow("not a calendar event")
            << device + "schedule=every tuesday\n" << QString()
            << QByteArray("dralmo-schedule-generator: CONFIG/site-b.conf: schedule=every tuesday is not a calendar "
                          "event systemd takes (REASON): dralmo@site-b.timer keeps its schedule of every 15 minutes\n");
    }

    void scheduleFromDeviceFile()
    {
        QFETCH(QByteArray, deviceFile);
        QFETCH(QString, onCalendar);
        QFETCH(QByteArray, said);
        QTemporaryDir config, generated;
        QVERIFY(config.isValid() && generated.isValid());
        QVERIFY(WriteFileBytes(config.filePath(QStringLiteral("site-b.conf")), deviceFile));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DRALMO_CONFIG_DIR"), config.path());
        const QString out = generated.path();
        const Ran generator = Run(ScheduleGenerator, {out, out, out}, environment);
        QVERIFY2(generator.exitCode == 0, qPrintable(Described(generator)));
        QCOMPARE(LinesWithoutTimeStamp(generator.err), QByteArray());
        // systemd-analyze's own words on the schedule stand between the brackets.
        static const QRegularExpression reason(QStringLiteral(" \\((Failed to parse [^)]+'every tuesday'[^)]*)\\):"));
        QCOMPARE(QString::fromUtf8(generator.err)
                     .section(u' ', 1)
                     .replace(config.path(), QStringLiteral("CONFIG"))
                     .replace(reason, QStringLiteral(" (REASON):")),
                 QString::fromUtf8(said));
        const QString dropIn = generated.filePath(QStringLiteral("dralmo@site-b.timer.d/schedule.conf"));
        QCOMPARE(QFileInfo::exists(dropIn), !onCalendar.isEmpty());
        if (onCalendar.isEmpty())
            return;
        QVERIFY(ReadAll(dropIn).contains("\nOnCalendar=\nOnCalendar=" + onCalendar.toUtf8() + '\n'));

        // systemd reads the timer with the drop-in and accepts the schedule.
        environment.insert(QStringLiteral("SYSTEMD_UNIT_PATH"), out + u':');
        const Ran verify = Run(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"),
                                                                   QStringLiteral("dralmo@site-b.timer")},
                               environment);
        QVERIFY2(verify.exitCode == 0 && !verify.err.contains("dralmo"), qPrintable(Described(verify)));
    }

    void serviceRunAsSystemdRunsIt()
    {
        const QMap<QString, QStringList> service = ServiceSettings(ServiceUnit);
        QCOMPARE(service.value(QStringLiteral("EnvironmentFile")), QStringList{"/etc/dralmo/%i.conf"});
        QCOMPARE(service.value(QStringLiteral("DynamicUser")), QStringList{"yes"});
        const uint user = UnusedDynamicUserId();
        QVERIFY(user != 0);

        // The machine's folders, here under a folder of the test's own.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                       | QFile::ExeOther));
        const QString address = TestAddress(TestBlock::Package, 1);
        const QByteArray deviceFile = "address=" + address.toLatin1() + "\nfile=calls.txt\n";
        const QMap<QString, QString> specifiers{{QStringLiteral("%i"), QStringLiteral("site-c")},
                                                {QStringLiteral("%S"), root.filePath(QStringLiteral("state"))},
                                                {QStringLiteral("%t"), root.filePath(QStringLiteral("run"))}};
        const auto substituted = [&](QString text) {
            for (auto it = specifiers.begin(); it != specifiers.end(); ++it)
                text.replace(it.key(), it.value());
            return text;
        };

        // The folders systemd makes for the run, the user's own.
        const QString folder = substituted(service.value(QStringLiteral("WorkingDirectory")).value(0));
        QCOMPARE(folder, substituted(QStringLiteral("%S/")) + service.value(QStringLiteral("StateDirectory")).value(0)
                             .replace(QStringLiteral("%i"), QStringLiteral("site-c")));
        QVERIFY(QDir().mkpath(folder));
        for (const QString &runtime : service.value(QStringLiteral("RuntimeDirectory"))) {
            const QString path = substituted(QStringLiteral("%t/") + runtime);
            QVERIFY(QDir().mkpath(path));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(OwnTo(path, user));
        }
        // Last month's capture, which the run archives before it starts.
        const QByteArray earlier("last month's capture\r\n");
        QFile last(QDir(folder).filePath(QStringLiteral("calls.txt")));
        QVERIFY(last.open(QIODevice::WriteOnly) && last.write(earlier) == earlier.size() && last.flush());
        const QDateTime lastMonth = QDateTime::currentDateTime().addMonths(-1);
        QVERIFY(last.setFileTime(lastMonth, QFileDevice::FileModificationTime));
        last.close();
        QVERIFY(OwnTo(substituted(QStringLiteral("%S")), user));

        // Its environment: systemd's own for a dynamic user, the unit's, the device file's.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin"));
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/"));
        environment.insert(QStringLiteral("USER"), QStringLiteral("dralmo"));
        environment.insert(QStringLiteral("LOGNAME"), QStringLiteral("dralmo"));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/usr/sbin/nologin"));
        for (const QString &assignment : service.value(QStringLiteral("Environment"))) {
            const qsizetype equals = assignment.indexOf(u'=');
            environment.insert(assignment.left(equals), substituted(assignment.mid(equals + 1)));
        }
        const QMap<QString, QString> variables = EnvironmentFileValues(deviceFile);
        for (auto it = variables.begin(); it != variables.end(); ++it)
            environment.insert(it.key(), it.value());

        const QByteArray sent = DeviceBytes();
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QVERIFY(WriteFileBytes(work.filePath(QStringLiteral("device.bin")), sent));
        SimulatedDevice device(Simulator);
        QVERIFY(device.Start(address, {"--file", work.filePath(QStringLiteral("device.bin")), "--baud", "0",
                                       "--burst-lines", "2", "--burst-pause-ms", "100"}));

        const QStringList asUser{QStringLiteral("--reuid=%1").arg(user), QStringLiteral("--regid=%1").arg(user),
                                 QStringLiteral("--clear-groups"), QStringLiteral("--")};
        QList<Ran> runs;
        for (const QString &key : {QStringLiteral("ExecStartPre"), QStringLiteral("ExecStart")}) {
            for (QString setting : service.value(key)) {
                if (setting.startsWith(u'-'))
                    setting.remove(0, 1); // a failure that does not stop the service; this one must not fail
                runs << Run(QStringLiteral("setpriv"), asUser + CommandLine(setting, specifiers, variables),
                            environment, folder, 30000);
                QVERIFY2(runs.last().exitCode == 0, qPrintable(key + u' ' + Described(runs.last())));
            }
        }
        QCOMPARE(runs.size(), 2);
        const DeviceRecord record = device.Finish();
        QCOMPARE(record.sentTotal, qint64(sent.size()));

        const QString archived = QStringLiteral("archive/%1-calls.txt").arg(lastMonth.toString(QStringLiteral("yyyy-MM")));
        QCOMPARE(ReadFileBytes(QDir(folder).filePath(archived)), earlier);
        QCOMPARE(ReadFileBytes(QDir(folder).filePath(QStringLiteral("calls.txt"))), sent);
        QCOMPARE(QFileInfo(QDir(folder).filePath(QStringLiteral("calls.txt"))).ownerId(), user);
        // Nothing else of the run's is left in the device's folder but the
        // mark of where its data's lone breaks are, for the next run.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"archive", "calls.txt", "calls.txt.lone-breaks"}));
        for (const Ran &ran : runs)
            QCOMPARE(LinesWithoutTimeStamp(ran.err), QByteArray());
    }

    // Last: removing the package takes every file it brought, and nothing
    // complains on the way.
    void removesCleanly()
    {
        const Ran purge = Run(QStringLiteral("apt-get"), Apt + QStringList{QStringLiteral("purge"), QStringLiteral("dralmo")},
                              Noninteractive());
        QVERIFY2(purge.exitCode == 0, qPrintable(Described(purge)));
        m_installedHere = PackageInstalled();
        QVERIFY(!m_installedHere);
        QVERIFY2(!purge.err.contains("warning"), purge.err.constData());
        for (const QString &path : std::as_const(m_installedPaths)) {
            const QFileInfo info(path);
            if (path.contains(QLatin1String("dralmo")))
                QVERIFY2(!info.exists() && !info.isSymLink(), qPrintable(path + " is left"));
        }
    }
};

QTEST_GUILESS_MAIN(PackageTest)
#include "package_test.moc"
