// A stop while the device sends as fast as it can and the window has fallen
// behind: every byte the device sent before the stop code reached it is in
// the capture file, also what the system still held on both sides.

#include "store/CaptureFileName.h"
#include "link/DeviceLink.h"
#include "ui/EndProgram.h"
#include "ui/RunPeriods.h"
#include "ui/Unit1.h"

#include "DralmoRun.h"
#include "Seams.h"
#include "TemporaryWorkingDirectory.h"
#include "TestAddress.h"
#include "TestDevices.h"

#include "ShownText.h"
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <algorithm>

namespace {

constexpr qsizetype LineSize = 81; // the simulator's --blast lines, CR LF included

// Lines broken anywhere but at their ends, or bytes missing in the middle.
QString LineFault(const QByteArray &data)
{
    for (qsizetype end = LineSize; end <= data.size(); end += LineSize)
        if (data.at(end - 2) != '\r' || data.at(end - 1) != '\n')
            return QStringLiteral("line ending at %1 is broken").arg(end);
    return QString();
}

// Whether the simulator logged the event (a line ending in it).
bool Logged(const DeviceRecord &record, const char *event)
{
    return std::any_of(record.log.begin(), record.log.end(),
                       [event](const QString &line) { return line.endsWith(QLatin1String(event)); });
}

// What the simulator still had to send when its pause after the stop code
// ended; -1 if it did not say.
qint64 HeldAfterStopPause(const DeviceRecord &record)
{
    static const QRegularExpression pauseOver(QStringLiteral(" stop-pause-over holding (\\d+)$"));
    for (const QString &line : record.log)
        if (const QRegularExpressionMatch match = pauseOver.match(line); match.hasMatch())
            return match.captured(1).toLongLong();
    return -1;
}

// Stop, pressed with nothing else run first: a mouse click from QTest runs
// the event loop between press and release, where the window takes in what
// came meanwhile and would no longer be behind; under Wine that pass goes on
// for as long as the device keeps sending faster than the window reads.
void PressStop(TForm1 &form)
{
    form.bt_stop->click();
}

} // namespace

class StopDrainTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void stopKeepsEverythingSentBeforeIt_data();
    void stopKeepsEverythingSentBeforeIt();
    void stopKeepsWhatTheDeviceStillHeld();
    void stopEndsThoughTheDeviceNeverPauses();
};

void StopDrainTest::cleanup()
{
    ResetEndRequest();
    CaptureFileName.clear();
}

void StopDrainTest::stopKeepsEverythingSentBeforeIt_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("behindMs"); // how long the window does not read before Stop
    // The receiving side's buffers and the device's are full.
    QTest::newRow("saturated") << TestAddress(TestBlock::StopDrain, 1) << 600;
    QTest::newRow("saturated again") << TestAddress(TestBlock::StopDrain, 2) << 600;
    // Reading goes on as Stop comes.
    QTest::newRow("reading") << TestAddress(TestBlock::StopDrain, 3) << 0;
}

void StopDrainTest::stopKeepsEverythingSentBeforeIt()
{
    QFETCH(QString, address);
    QFETCH(int, behindMs);
    TemporaryWorkingDirectory directory;
    QVERIFY(directory.IsValid());
    SimulatedDevice device;
    QVERIFY(device.Start(address, {"--blast", "1G", "--blast-kind", "lines", "--lifetime-ms", "60000"}));

    TForm1 form({address, "calls.txt"});
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(!ShowsNothing(form.Memo1), 5000);
    QThread::msleep(behindMs); // nothing is read meanwhile
    PressStop(form);
    QVERIFY(EndRequested());

    const DeviceRecord record = device.Finish();
    QVERIFY2(Logged(record, " stop-code"), qPrintable(record.log.join(" | ")));
    const QByteArray file = ReadFileBytes("calls.txt");
    QCOMPARE(file.size(), record.sentTotal);
    const QString fault = LineFault(file);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// The window had fallen behind; the device has had the stop code and
// pauses before it sends the rest of its buffer: the stop waits for it. The
// device is a process of its own, as it is a box of its own for dralmo, and
// it begins its blast only once the window has sent the start code and no
// longer reads: under Wine, a window that takes in a flood of data as it
// comes returns to the test only once the flood ends, even when its event
// loop is told to stop at the next event (3 to 9 s and 0.4 to 1 GiB later),
// and by then the device would hold nothing.
void StopDrainTest::stopKeepsWhatTheDeviceStillHeld()
{
    TemporaryWorkingDirectory directory;
    QVERIFY(directory.IsValid());
    const QString address = TestAddress(TestBlock::StopDrain, 5);
    SimulatedDevice device;
    // It goes on 100 ms after the stop sequence's pause, when this side has
    // taken in the rest.
    QVERIFY(device.Start(address, {"--blast", "1G", "--blast-kind", "lines", "--blast-delay-ms", "100",
                                   "--stop-pause-ms", QString::number(StopPauseMs + 100), "--lifetime-ms",
                                   "60000"}));

    TForm1 form({address, "calls.txt"});
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(form.WSocket1->State() == wsConnected, 5000);
    QThread::msleep(600); // nothing is read meanwhile
    PressStop(form);
    QVERIFY(EndRequested());

    const DeviceRecord record = device.Finish();
    QVERIFY2(Logged(record, " stop-code"), qPrintable(record.log.join(" | ")));
    // The buffers on both sides were full, and the device held more.
    QVERIFY2(record.sentTotal > DeviceLink::DrainBehindBytes, qPrintable(QString::number(record.sentTotal)));
    QVERIFY2(HeldAfterStopPause(record) > 0, qPrintable(record.log.filter(QStringLiteral("stop")).join(" | ")));
    const QByteArray file = ReadFileBytes("calls.txt");
    QCOMPARE(file.size(), record.sentTotal);
    const QString fault = LineFault(file);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// The device ignores the stop code: the stop still ends, with what came
// until the close saved.
void StopDrainTest::stopEndsThoughTheDeviceNeverPauses()
{
    TemporaryWorkingDirectory directory;
    QVERIFY(directory.IsValid());
    const QString address = TestAddress(TestBlock::StopDrain, 4);
    SimulatedDevice device;
    QVERIFY(device.Start(address, {"--blast", "1G", "--blast-kind", "lines", "--blast-delay-ms", "100",
                                   "--ignore-stop", "--lifetime-ms", "60000"}));

    TForm1 form({address, "calls.txt"});
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(form.WSocket1->State() == wsConnected, 5000);
    QThread::msleep(300); // the device sends meanwhile
    PressStop(form);
    QVERIFY(EndRequested());
    QCOMPARE(form.WSocket1->State(), wsClosed);

    const DeviceRecord record = device.Finish();
    QVERIFY2(Logged(record, " stop-code ignored"), qPrintable(record.log.filter(QStringLiteral("stop")).join(" | ")));
    const QByteArray file = ReadFileBytes("calls.txt");
    QVERIFY(file.size() > 0);
    QVERIFY2(file.size() <= record.sentTotal,
             qPrintable(QStringLiteral("%1 saved, %2 sent").arg(file.size()).arg(record.sentTotal)));
    const QString fault = LineFault(file);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    StopDrainTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "stop_drain_test.moc"
