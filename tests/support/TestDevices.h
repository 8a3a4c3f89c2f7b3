#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QProcess;
class QThread;

// What a device saw of its one connection. Times are in ms since the epoch,
// comparable with DralmoRun::startedAtMs.
struct DeviceRecord {
    bool listening = false;
    bool accepted = false;
    qint64 acceptedAt = -1;
    QByteArray received;       // everything dralmo sent, in order
    QList<qint64> receivedAt;  // when each of those bytes arrived
    QByteArray sent;           // the device's data, where it is known byte by byte
    qint64 sentTotal = 0;      // how many data bytes the device sent
    QList<qint64> sentAt;      // when each piece of data went out
    qint64 endedAt = -1;       // the device closed or reset the connection itself
    qint64 endOfStreamAt = -1; // dralmo ended its sending direction
    qint64 resetAt = -1;       // dralmo's reset seen (after or with the end of stream)
    bool resetKnown = true;    // false: the device cannot tell a reset from an orderly end
    QStringList log;           // the simulator's own log lines, if it was the simulator

    qint64 ArrivalOf(qsizetype offset) const { return receivedAt.value(offset, -1); }
    qint64 LastSent() const { return sentAt.isEmpty() ? -1 : sentAt.last(); }
};

// One step of a scripted device, `afterMs` after the previous step (the
// first one after the connection was accepted).
struct DeviceStep {
    enum Action { Send, Close, Reset };
    int afterMs = 0;
    Action action = Send;
    QByteArray bytes;
};
using DeviceScript = QList<DeviceStep>;

// A device played by a script on its own thread with a RawPeer on
// ADDRESS:8000: it accepts one connection, carries out its steps and records
// everything that arrives until dralmo ends the connection (end of stream,
// then a reset) or the time limit is reached. Runs beside anything that
// blocks the test's main thread, an in-process window included.
class ScriptedDevice {
public:
    ScriptedDevice(const QHostAddress &address, DeviceScript script, int limitMs = 20000);
    ~ScriptedDevice();

    // Listening once it returns true.
    bool Start();
    // Waits until dralmo's first bytes (its start code) have arrived, the
    // event loop running meanwhile; false after `timeoutMs`.
    bool WaitForFirstBytes(int timeoutMs);
    // Waits for the script and the connection's end; the record is complete then.
    DeviceRecord Finish();
    // The same once the run it waits for has ended: a connection that run
    // did not make is not waited for (one the system has taken is still
    // accepted), so that a device nobody should reach is done at once.
    DeviceRecord FinishAfterTheRun();

private:
    void Run();

    QHostAddress m_address;
    DeviceScript m_script;
    int m_limitMs;
    QSemaphore m_listening;
    QSemaphore m_firstBytes;
    std::atomic<bool> m_runEnded{false};
    QThread *m_thread = nullptr;
    DeviceRecord m_record;
};

// The device simulator, run as a process on ADDRESS:8000; its log becomes
// the record (its clock mapped onto the epoch by its "listening" line).
class SimulatedDevice {
public:
    // `program`: the simulator to run, the one built beside the tests unless
    // given (an installed copy, say).
    explicit SimulatedDevice(QString program = QStringLiteral(DEVICE_SIMULATOR_BIN));
    ~SimulatedDevice();

    // Starts it with `options` besides --address; true once it listens.
    bool Start(const QString &address, const QStringList &options, int timeoutMs = 10000);
    // Waits for it to end (it does once its peer has gone), kills it after `timeoutMs`.
    DeviceRecord Finish(int timeoutMs = 20000);
    int ExitCode() const { return m_exitCode; }

private:
    QString m_program;
    QProcess *m_process = nullptr;
    QByteArray m_log;
    qint64 m_clockOffset = 0; // epoch ms of the simulator's 0
    int m_exitCode = -1;
};

// `bytes` with every line break (CR LF, lone CR, lone LF) made CR LF.
QByteArray UniformBreaks(const QByteArray &bytes);
