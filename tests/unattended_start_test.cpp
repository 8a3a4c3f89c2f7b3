// A run started from a job's environment keeps its log to the log's format
// and never aborts for want of a display: with nothing set at all (cron's
// environment, as root without XDG_RUNTIME_DIR), and with a display named
// that cannot be opened, it captures offscreen and every line it writes to
// standard error starts with the log's time stamp.

#include "DralmoRun.h"
#include "TestAddress.h"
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

        const auto address = [](int index) { return TestAddress(TestBlock::UnattendedStart, index); };
        const auto display = [&](int index) { return address(index) + QStringLiteral(":0"); };
        const auto notice = [](const QString &name) {
            return QStringLiteral("no display at %1; running offscreen").arg(name);
        };
        QTest::newRow("empty environment") << address(1) << QStringList{} << QString();
        QTest::newRow("display whose server refuses")
            << address(2) << QStringList{"DISPLAY=" + display(102)} << notice(display(102));
        QTest::newRow("local display number with no server")
            << address(3) << QStringList{"DISPLAY=:64999"} << notice(QStringLiteral(":64999"));
        QTest::newRow("xcb asked for, display gone")
            << address(4) << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display(104)}
            << notice(display(104));
        QTest::newRow("Wayland session, display gone")
            << address(5)
            << QStringList{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-64999",
                           "DISPLAY=" + display(105)}
            << notice(display(105));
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
