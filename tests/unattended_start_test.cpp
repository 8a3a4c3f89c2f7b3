// A run started from a job's environment keeps its log to the log's format
// and never aborts for want of a display: with nothing set at all (cron's
// environment, as root without XDG_RUNTIME_DIR), and with a display named
// that cannot be opened, it captures offscreen and every line it writes to
// standard error starts with the log's time stamp.

#include "DralmoRun.h"
#include "TestDevices.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class UnattendedStartTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifdef _WIN32
        QSKIP("a display named by the environment and an emptied environment are Linux set-ups");
#endif
    }

    void startsWithoutUsableDisplay_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("notice"); // the one line about the display, if any

        QTest::newRow("empty environment") << "127.20.1.1" << QStringList{} << QString();
        QTest::newRow("display whose server refuses")
            << "127.20.1.2" << QStringList{"DISPLAY=127.20.1.102:0"}
            << "no display at 127.20.1.102:0; running offscreen";
        QTest::newRow("local display number with no server")
            << "127.20.1.3" << QStringList{"DISPLAY=:64999"} << "no display at :64999; running offscreen";
        QTest::newRow("xcb asked for, display gone")
            << "127.20.1.4" << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=127.20.1.104:0"}
            << "no display at 127.20.1.104:0; running offscreen";
        QTest::newRow("Wayland session, display gone")
            << "127.20.1.5"
            << QStringList{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-64999",
                           "DISPLAY=127.20.1.105:0"}
            << "no display at 127.20.1.105:0; running offscreen";
    }

    void startsWithoutUsableDisplay()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, environment);
        QFETCH(QString, notice);

        const QByteArray sent("21.12.26 14:03:27 00:02:41 214 T03 004930123456\r\nlast\x00\xff", 57);
        ScriptedDevice device(QHostAddress(address), {{100, DeviceStep::Send, sent}});
        QVERIFY(device.Start());
        QTemporaryDir directory;
        QVERIFY(directory.isValid());

        const DralmoRun run = RunDralmo({address, QStringLiteral("calls.txt")}, directory.path(), 20000,
                                        QStringList{QStringLiteral("env"), QStringLiteral("-i")} + environment);
        device.Finish();
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(ReadFileBytes(directory.filePath(QStringLiteral("calls.txt"))), sent);

        QCOMPARE(LinesWithoutTimeStamp(run.rawStderr), QByteArray());
        static const QRegularExpression aboutDisplay(QStringLiteral("^no display at "));
        QCOMPARE(run.log.filter(aboutDisplay).size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QCOMPARE(run.log.value(0), notice);
    }
};

QTEST_GUILESS_MAIN(UnattendedStartTest)
#include "unattended_start_test.moc"
