// A run started from a job's environment keeps its log to the log's format
// and never aborts for want of a display: with nothing set at all (cron's
// environment, as root without XDG_RUNTIME_DIR), and with a display named
// that cannot be opened, it captures offscreen and every line it writes to
// standard error starts with the log's time stamp.

#include "DralmoRun.h"
#include "TestAddress.h"
#include "TestDevices.h"

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

class UnattendedStartTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifdef _WIN32
        QSKIP("a display named by the environment and an emptied environment are Linux set-ups");
#endif
    }

    // All cases at once, each a run of its own.
    void startsWithoutUsableDisplay()
    {
        struct Case {
            const char *name;
            QString address;
            QStringList environment;
            QString notice; // the one line about the display, if any
        };
        const auto address = [](int index) { return TestAddress(TestBlock::UnattendedStart, index); };
        const auto display = [&](int index) { return address(index) + QStringLiteral(":0"); };
        const auto notice = [](const QString &name) {
            return QStringLiteral("no display at %1; running offscreen").arg(name);
        };
        const QList<Case> cases{
            {"empty environment", address(1), {}, QString()},
            {"display whose server refuses", address(2), {"DISPLAY=" + display(102)}, notice(display(102))},
            {"local display number with no server", address(3), {"DISPLAY=:64999"}, notice(QStringLiteral(":64999"))},
            {"xcb asked for, display gone", address(4), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display(104)},
             notice(display(104))},
            {"Wayland session, display gone", address(5),
             {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-64999", "DISPLAY=" + display(105)},
             notice(display(105))},
        };

        const QByteArray sent("21.12.26 14:03:27 00:02:41 214 T03 004930123456\r\nlast\x00\xff", 57);
        std::vector<std::unique_ptr<ScriptedDevice>> devices;
        std::vector<std::unique_ptr<QTemporaryDir>> directories;
        std::vector<QProcess *> runs;
        for (const Case &c : cases) {
            devices.push_back(std::make_unique<ScriptedDevice>(QHostAddress(c.address),
                                                               DeviceScript{{100, DeviceStep::Send, sent}}));
            QVERIFY(devices.back()->Start());
            directories.push_back(std::make_unique<QTemporaryDir>());
            QVERIFY(directories.back()->isValid());
            runs.push_back(StartDralmo({c.address, QStringLiteral("calls.txt")}, directories.back()->path(),
                                       QStringList{QStringLiteral("env"), QStringLiteral("-i")} + c.environment));
        }
        static const QRegularExpression aboutDisplay(QStringLiteral("^no display at "));
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const Case &c = cases.at(i);
            const DralmoRun run = FinishDralmo(runs[i], 20000);
            devices[i]->Finish();
            const QByteArray what = c.name + QByteArray(": ") + run.rawStderr;
            QVERIFY2(run.finished && run.exitCode == 0, what.constData());
            QVERIFY2(ReadFileBytes(QDir(directories[i]->path()).filePath(QStringLiteral("calls.txt"))) == sent,
                     what.constData());
            QVERIFY2(LinesWithoutTimeStamp(run.rawStderr).isEmpty(), what.constData());
            QVERIFY2(run.log.filter(aboutDisplay).size() == (c.notice.isEmpty() ? 0 : 1), what.constData());
            if (!c.notice.isEmpty())
                QVERIFY2(run.log.value(0) == c.notice, what.constData());
        }
    }
};

QTEST_GUILESS_MAIN(UnattendedStartTest)
#include "unattended_start_test.moc"
