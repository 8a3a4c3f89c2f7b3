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

#include <QDeadlineTimer>
#include <QHostAddress>
#include "ShownText.h"
#include <QPushButton>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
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

// A device that sends lines as fast as it can from the moment it has
// accepted, keeping up to 1 MiB in its own buffer, until the connection is
// gone. One that ignores the stop code never pauses; one that obeys it
// stops adding lines, hesitates (as a busy serial-port server would), then
// sends what its buffer still holds: bytes it sent before the stop code
// came, as far as its program is concerned.
class BlastingDevice {
public:
    static constexpr int IgnoresStop = -1;

    BlastingDevice(const QHostAddress &address, int hesitationMs) : m_hesitationMs(hesitationMs)
    {
        m_thread = QThread::create([this, address] { Run(address); });
        m_thread->start();
        m_listening.acquire();
    }
    ~BlastingDevice()
    {
        m_thread->wait();
        delete m_thread;
    }
    bool Listening() const { return m_ok; }
    // Everything it sent: until the close, or until the stop code came.
    qint64 Sent()
    {
        m_thread->wait();
        return m_sent;
    }
    bool Stopped()
    {
        m_thread->wait();
        return m_stopped;
    }

private:
    void Run(const QHostAddress &address)
    {
        QTcpServer server;
        m_ok = server.listen(address, 8000);
        m_listening.release();
        if (!m_ok || !server.waitForNewConnection(10000))
            return;
        QTcpSocket *peer = server.nextPendingConnection();
        QByteArray line(LineSize - 2, 'x');
        line += "\r\n";
        QByteArray lines;
        while (lines.size() < 64 * 1024)
            lines += line;
        QByteArray received;
        QDeadlineTimer limit(30000);
        while (peer->state() == QAbstractSocket::ConnectedState && !limit.hasExpired() && !m_stopped) {
            while (peer->bytesToWrite() < 1024 * 1024 && peer->write(lines) > 0)
                m_sent += lines.size();
            peer->waitForBytesWritten(10); // reads what comes, too
            received += peer->readAll();
            m_stopped = m_hesitationMs != IgnoresStop && received.contains(StopCommand);
            // A breath between rounds (still tens of MB/s): under Wine a
            // thread that calls the socket without one holds up this
            // process's main thread, the window's, until it stops sending.
            QThread::msleep(1);
        }
        if (m_stopped) {
            QThread::msleep(m_hesitationMs);
            while (peer->bytesToWrite() > 0 && peer->state() == QAbstractSocket::ConnectedState)
                peer->waitForBytesWritten(100);
            peer->waitForDisconnected(5000);
        }
        delete peer;
    }

    const int m_hesitationMs;
    QThread *m_thread = nullptr;
    QSemaphore m_listening;
    bool m_ok = false;
    bool m_stopped = false;
    qint64 m_sent = 0;
};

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
    QTest::mouseClick(form.bt_stop, Qt::LeftButton);
    QVERIFY(EndRequested());

    const DeviceRecord record = device.Finish();
    const bool stopped = std::any_of(record.log.begin(), record.log.end(),
                                     [](const QString &line) { return line.endsWith(QStringLiteral(" stop-code")); });
    QVERIFY2(stopped, qPrintable(record.log.join(" | ")));
    const QByteArray file = ReadFileBytes("calls.txt");
    QCOMPARE(file.size(), record.sentTotal);
    const QString fault = LineFault(file);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// The window had fallen behind; the device has had the stop code and
// pauses before it sends the rest of its buffer: the stop waits for it.
void StopDrainTest::stopKeepsWhatTheDeviceStillHeld()
{
    TemporaryWorkingDirectory directory;
    QVERIFY(directory.IsValid());
    // It goes on 100 ms after the stop sequence's pause, when this side has
    // taken in the rest.
    BlastingDevice device(QHostAddress(TestAddress(TestBlock::StopDrain, 5)), StopPauseMs + 100);
    QVERIFY(device.Listening());

    TForm1 form({TestAddress(TestBlock::StopDrain, 5), "calls.txt"});
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(!ShowsNothing(form.Memo1), 5000);
    QThread::msleep(600); // nothing is read meanwhile
    QTest::mouseClick(form.bt_stop, Qt::LeftButton);
    QVERIFY(EndRequested());

    QVERIFY(device.Stopped());
    const QByteArray file = ReadFileBytes("calls.txt");
    QCOMPARE(file.size(), device.Sent());
    const QString fault = LineFault(file);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// The device ignores the stop code: the stop still ends, with what came
// until the close saved.
void StopDrainTest::stopEndsThoughTheDeviceNeverPauses()
{
    TemporaryWorkingDirectory directory;
    QVERIFY(directory.IsValid());
    BlastingDevice device(QHostAddress(TestAddress(TestBlock::StopDrain, 4)), BlastingDevice::IgnoresStop);
    QVERIFY(device.Listening());

    TForm1 form({TestAddress(TestBlock::StopDrain, 4), "calls.txt"});
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(!ShowsNothing(form.Memo1), 5000);
    QTest::mouseClick(form.bt_stop, Qt::LeftButton);
    QVERIFY(EndRequested());
    QCOMPARE(form.WSocket1->State(), wsClosed);

    const qint64 sent = device.Sent();
    const QByteArray file = ReadFileBytes("calls.txt");
    QVERIFY(file.size() > 0);
    QVERIFY2(file.size() <= sent, qPrintable(QStringLiteral("%1 saved, %2 sent").arg(file.size()).arg(sent)));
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
