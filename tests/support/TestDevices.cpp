#include "TestDevices.h"

#include "LoopbackPeers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace {

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

ScriptedDevice::ScriptedDevice(const QHostAddress &address, DeviceScript script, int limitMs)
    : m_address(address), m_script(std::move(script)), m_limitMs(limitMs)
{
}

ScriptedDevice::~ScriptedDevice()
{
    Finish();
}

bool ScriptedDevice::Start()
{
    m_thread = QThread::create([this] { Run(); });
    m_thread->start();
    m_listening.acquire();
    return m_record.listening;
}

bool ScriptedDevice::WaitForFirstBytes(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!m_firstBytes.tryAcquire(1, 5)) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

DeviceRecord ScriptedDevice::Finish()
{
    if (m_thread) {
        // The event loop goes on meanwhile: other runs' processes are
        // noticed when they end, a window in this process keeps working.
        while (!m_thread->wait(QDeadlineTimer(5)))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        delete m_thread;
        m_thread = nullptr;
    }
    return m_record;
}

DeviceRecord ScriptedDevice::FinishAfterTheRun()
{
    m_runEnded = true;
    return Finish();
}

void ScriptedDevice::Run()
{
    RawPeer peer;
    m_record.listening = peer.Listen(m_address);
    m_listening.release();
    if (!m_record.listening)
        return;
    QElapsedTimer clock;
    clock.start();
    // In short slices, so that the end of the run is noticed; after it, the
    // slice takes what the system has accepted already.
    bool connected = false;
    while (!connected && clock.elapsed() < m_limitMs) {
        const bool runEnded = m_runEnded;
        connected = peer.WaitForConnection(int(qMin<qint64>(20, m_limitMs - clock.elapsed())));
        if (runEnded)
            break;
    }
    if (!connected)
        return;
    m_record.accepted = true;
    m_record.acceptedAt = Now();
    const qint64 acceptedMs = clock.elapsed();

    // Records what arrives until `untilMs` (on `clock`) or the end of stream.
    auto receiveUntil = [&](qint64 untilMs) {
        while (clock.elapsed() < untilMs && !peer.EndOfStream()) {
            const QByteArray bytes = peer.Receive(65536, int(qBound(qint64(1), untilMs - clock.elapsed(), qint64(5))));
            const qint64 at = Now();
            if (m_record.received.isEmpty() && !bytes.isEmpty())
                m_firstBytes.release();
            m_record.received += bytes;
            for (qsizetype i = 0; i < bytes.size(); ++i)
                m_record.receivedAt.append(at);
            if (peer.EndOfStream() && m_record.endOfStreamAt < 0)
                m_record.endOfStreamAt = at;
            if (bytes.isEmpty())
                QThread::msleep(1); // also after an error that ends Receive at once
        }
    };

    qint64 due = acceptedMs;
    for (const DeviceStep &step : std::as_const(m_script)) {
        due += step.afterMs;
        receiveUntil(due);
        if (clock.elapsed() >= m_limitMs)
            return;
        if (peer.EndOfStream())
            break; // dralmo has ended the connection: the rest of the script is moot
        switch (step.action) {
        case DeviceStep::Send:
            peer.Send(step.bytes);
            m_record.sentAt.append(Now());
            m_record.sent += step.bytes;
            m_record.sentTotal += step.bytes.size();
            break;
        case DeviceStep::Close:
            peer.Close();
            m_record.endedAt = Now();
            return;
        case DeviceStep::Reset:
            peer.Reset();
            m_record.endedAt = Now();
            return;
        }
    }
    receiveUntil(m_limitMs);
    if (!peer.EndOfStream())
        return;
    // dralmo's close is abortive: the reset follows the end of the stream.
    const qint64 resetDeadline = clock.elapsed() + 2000;
    while (clock.elapsed() < resetDeadline) {
        if (peer.WasReset()) {
            m_record.resetAt = Now();
            break;
        }
        QThread::msleep(1);
    }
}

SimulatedDevice::SimulatedDevice(QString program) : m_program(std::move(program)) {}

SimulatedDevice::~SimulatedDevice()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(3000);
        delete m_process;
    }
}

bool SimulatedDevice::Start(const QString &address, const QStringList &options, int timeoutMs)
{
    m_process = new QProcess;
    m_process->setReadChannel(QProcess::StandardError);
    m_process->setStandardInputFile(QProcess::nullDevice());
    StartProcess(*m_process, m_program, QStringList{QStringLiteral("--address"), address} + options);
    if (!m_process->waitForStarted(5000))
        return false;
    static const QRegularExpression listening(QStringLiteral("^(\\d+) listening "));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        m_process->waitForReadyRead(10);
        while (m_process->canReadLine()) {
            const QByteArray line = m_process->readLine();
            m_log += line;
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(line));
            if (match.hasMatch()) {
                // Read a moment after it was written: the mapped times come
                // out a little late, never early.
                m_clockOffset = Now() - match.captured(1).toLongLong();
                return true;
            }
        }
        if (m_process->state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

DeviceRecord SimulatedDevice::Finish(int timeoutMs)
{
    DeviceRecord record;
    if (!m_process)
        return record;
    QElapsedTimer clock;
    clock.start();
    while (m_process->state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_process->waitForFinished(5);
    }
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(3000);
    } else if (m_process->exitStatus() == QProcess::NormalExit) {
        m_exitCode = m_process->exitCode();
    }
    m_log += m_process->readAllStandardError();
    delete m_process;
    m_process = nullptr;

    record.listening = true;
#ifdef _WIN32
    record.resetKnown = false; // Winsock does not show the simulator how its peer ended
#endif
    static const QRegularExpression event(QStringLiteral("^(\\d+) (\\S+)(?: (.*))?$"));
    static const QRegularExpression sent(QStringLiteral("^(\\d+) total (\\d+)$"));
    for (const QByteArray &line : m_log.split('\n')) {
        const QRegularExpressionMatch match = event.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        record.log << match.captured(0);
        const qint64 at = m_clockOffset + match.captured(1).toLongLong();
        const QString name = match.captured(2);
        const QString rest = match.captured(3);
        if (name == u"accepted") {
            record.accepted = true;
            record.acceptedAt = at;
        } else if (name == u"received") {
            const QByteArray bytes = QByteArray::fromHex(rest.toLatin1());
            record.received += bytes;
            for (qsizetype i = 0; i < bytes.size(); ++i)
                record.receivedAt.append(at);
        } else if (name == u"sent") {
            const QRegularExpressionMatch counts = sent.match(rest);
            if (counts.hasMatch()) {
                record.sentAt.append(at);
                record.sentTotal = counts.captured(2).toLongLong();
            }
        } else if (name == u"closing" || name == u"resetting") {
            record.endedAt = at;
        } else if (name == u"peer-closed") {
            record.endOfStreamAt = at;
        } else if (name == u"peer-reset") {
            // Logged at the moment the end was noticed: the end of stream,
            // with the reset seen right after it.
            record.endOfStreamAt = at;
            record.resetAt = at;
        }
    }
    return record;
}

QByteArray UniformBreaks(const QByteArray &bytes)
{
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}
