// An installation made by `cmake --install` works without the source tree:
// the program, the device simulator as lib/dralmo/dralmo-device-simulator
// (a test tool, off the PATH) and its documentation, the archiving command
// and the systemd units are where a site looks for them, and a capture from the installed simulator with the
// installed program is byte-exact.

#include "DralmoRun.h"
#include "TestAddress.h"
#include "TestDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What the device sends: every byte value, lone and paired breaks, and no
// break at the end, over several bursts.
QByteArray DeviceBytes()
{
    QByteArray bytes("21.12.26 14:03:27 00:02:41 214 T03 004930123456\r\n");
    for (int value = 0; value < 256; ++value)
        bytes += char(value);
    bytes += QByteArrayLiteral("nul \0 lone CR\rlone LF\nCR LF\r\nhigh \xff\x80 no break at the end");
    return bytes;
}

} // namespace

class InstallationTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_prefix;
    QString Installed(const QString &path) const { return m_prefix.filePath(path); }

private slots:
    void initTestCase()
    {
#ifdef _WIN32
        QSKIP("installing is checked on the build machine: the cross build's cmake does not run here");
#endif
        QVERIFY(m_prefix.isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(CMAKE_BIN),
                      {QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"),
                       m_prefix.path()});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAll().constData());
    }

    void installedFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::newRow("program") << "bin/dralmo" << true;
        QTest::newRow("simulator") << "lib/dralmo/dralmo-device-simulator" << true;
        QTest::newRow("simulator's documentation") << "share/doc/dralmo/dralmo-device-simulator.md.gz" << false;
        QTest::newRow("manual page") << "share/man/man1/dralmo.1.gz" << false;
        QTest::newRow("archiving") << "bin/dralmo-archive" << true;
        QTest::newRow("licence") << "share/doc/dralmo/LICENSE" << false;
        QTest::newRow("service") << "lib/systemd/system/dralmo@.service" << false;
        QTest::newRow("timer") << "lib/systemd/system/dralmo@.timer" << false;
    }

    // The service starts the commands of this installation, wherever it is.
    void serviceNamesInstalledCommands()
    {
        QFile service(Installed(QStringLiteral("lib/systemd/system/dralmo@.service")));
        QVERIFY(service.open(QIODevice::ReadOnly));
        const QByteArray text = service.readAll();
        const QByteArray bin = QDir(Installed(QStringLiteral("bin"))).path().toUtf8();
        QVERIFY2(text.contains("\nExecStart=" + bin + "/dralmo ${address} ${file}\n"), text.constData());
        QVERIFY2(text.contains("\nExecStartPre=-" + bin + "/dralmo-archive ${file}\n"), text.constData());
    }

    void installedFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo info(Installed(path));
        QVERIFY2(info.isFile(), qPrintable(path));
        QCOMPARE(info.isExecutable(), executable);
        QVERIFY(info.size() > 0);
    }

    void simulatorHelp()
    {
        QProcess simulator;
        simulator.setStandardInputFile(QProcess::nullDevice());
        simulator.start(Installed(QStringLiteral("lib/dralmo/dralmo-device-simulator")), {QStringLiteral("--help")});
        QVERIFY(simulator.waitForFinished(10000));
        QCOMPARE(simulator.exitCode(), 0);
        const QByteArray help = simulator.readAllStandardError();
        for (const char *option : {"--address", "--records", "--file", "--silent", "--blast"})
            QVERIFY2(help.contains(option), option);
        QVERIFY(simulator.readAllStandardOutput().isEmpty());
    }

    // The installed pair without anything from the build: the capture file
    // holds exactly the bytes the device sent.
    void captureFromInstalledSimulator()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QByteArray sent = DeviceBytes();
        QVERIFY(WriteFileBytes(work.filePath(QStringLiteral("device.bin")), sent));

        SimulatedDevice device(Installed(QStringLiteral("lib/dralmo/dralmo-device-simulator")));
        QVERIFY(device.Start(TestAddress(TestBlock::Installation, 1),
                             {"--file", work.filePath(QStringLiteral("device.bin")), "--baud", "0",
                              "--burst-lines", "2", "--burst-pause-ms", "100"}));

        QProcess dralmo;
        dralmo.setWorkingDirectory(work.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        dralmo.setProcessEnvironment(environment);
        dralmo.setStandardInputFile(QProcess::nullDevice());
        dralmo.start(Installed(QStringLiteral("bin/dralmo")),
                     {TestAddress(TestBlock::Installation, 1), QStringLiteral("capture.txt")});
        QVERIFY(dralmo.waitForFinished(20000));
        QCOMPARE(dralmo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(dralmo.exitCode(), 0);

        const DeviceRecord record = device.Finish();
        QCOMPARE(device.ExitCode(), 0);
        QCOMPARE(record.sentTotal, qint64(sent.size()));
        QCOMPARE(ReadFileBytes(work.filePath(QStringLiteral("capture.txt"))), sent);
    }
};

QTEST_GUILESS_MAIN(InstallationTest)
#include "installation_test.moc"
