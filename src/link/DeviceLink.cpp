#include "link/DeviceLink.h"

#include "link/DeviceAddress.h"
#include "link/SystemErrorNumber.h"
#include "link/SystemSockets.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QScopedValueRollback>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {

quint16 ErrorNumber(QAbstractSocket::SocketError error)
{
    std::errc code;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: code = std::errc::connection_refused; break;
    case QAbstractSocket::RemoteHostClosedError: code = std::errc::connection_reset; break;
    case QAbstractSocket::HostNotFoundError: code = std::errc::host_unreachable; break;
    case QAbstractSocket::SocketTimeoutError: code = std::errc::timed_out; break;
    case QAbstractSocket::NetworkError: code = std::errc::network_unreachable; break;
    case QAbstractSocket::SocketAccessError: code = std::errc::permission_denied; break;
    case QAbstractSocket::SocketResourceError: code = std::errc::no_buffer_space; break;
    default: code = std::errc::io_error; break;
    }
    return SystemErrorNumber(code);
}

bool ConnectionGone(QAbstractSocket::SocketError error)
{
    return error == QAbstractSocket::RemoteHostClosedError
        || error == QAbstractSocket::NetworkError
        || error == QAbstractSocket::SocketTimeoutError;
}

// A numeric address as it is, a host name resolved now; IPv4 preferred.
// A name that cannot be resolved gives a null address and the reason.
QHostAddress Resolve(const DeviceAddress &address, QString *reason)
{
    if (!address.IsName())
        return address.Numeric();
    const QHostInfo info = QHostInfo::fromName(address.Host());
    const QList<QHostAddress> found = info.addresses();
    for (const QHostAddress &candidate : found)
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
            return candidate;
    if (found.isEmpty())
        *reason = info.errorString();
    return found.isEmpty() ? QHostAddress() : found.first();
}

// The system's reason as the log has it: lower case, like the program's own texts.
QString LowerFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

} // namespace

DeviceLink::DeviceLink(QObject *parent) : QObject(parent) {}

DeviceLink::~DeviceLink()
{
    DropSocket(true);
}

LinkState DeviceLink::State() const
{
    return m_state;
}

void DeviceLink::OpenLink()
{
    if (m_state != wsClosed) {
        RaiseError();
        return;
    }
    bool portValid = false;
    const uint port = Port.trimmed().toUInt(&portValid);
    const QString addr = Addr.trimmed();
    if (!portValid || port == 0 || port > 65535 || addr.isEmpty()) {
        RaiseError();
        return;
    }
    // Read strictly: the system's own parsing takes 010 for 8 and 127.1 for
    // 127.0.0.1.
    const DeviceAddress address = DeviceAddress::Read(addr);
    if (!address.Valid()) {
        Tell(OnFailureReason, address.Refusal());
        RaiseError();
        return;
    }
    QString reason;
    const QHostAddress host = Resolve(address, &reason);
    if (host.isNull()) {
        ReportFailure(reason);
        RaiseError();
        return;
    }
    if (!MakeSocket(host)) {
        RaiseError();
        return;
    }
    if (address.IsName())
        Tell(OnNotice, QStringLiteral("connecting to %1 at %2").arg(addr, host.toString()));
    RelaySocketEvents();
    m_state = wsConnecting;
    m_attemptFailed = false;
    m_closedRaised = false;
    m_telnet = TelnetFilter(RecogniseTelnet);
    m_decoded.clear();
    m_attemptClock.start();
    m_socket->connectToHost(host, quint16(port));
}

bool DeviceLink::MakeSocket(const QHostAddress &host)
{
    m_socket = new QTcpSocket(this);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    // What the event loop takes at once: the rest waits in the system's
    // buffer, so that a device at full speed does not make multi-MB reads
    // (and their copies on the way to the file and the text area).
    m_socket->setReadBufferSize(ReadMostBytes);
    // The socket is made now, from any local address and port, so that a
    // socket that cannot be made is reported before the call returns.
    const QHostAddress anyLocal(host.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6
                                                                                  : QHostAddress::AnyIPv4);
    if (m_socket->bind(anyLocal, 0, QAbstractSocket::DontShareAddress))
        return true;
    ReportFailure(m_socket->errorString());
    DropSocket(false);
    return false;
}

void DeviceLink::RelaySocketEvents()
{
    const quint64 connection = ++m_connection;
    // Queued, so that every outcome reaches the handlers from the event loop
    // and never from inside a call into the socket; dropped once this
    // connection has ended.
    const auto relay = [this, connection](auto signal, auto step) {
        connect(m_socket, signal, this, [this, connection, step](auto... arguments) {
            if (connection == m_connection)
                (this->*step)(arguments...);
        }, Qt::QueuedConnection);
    };
    relay(&QTcpSocket::connected, &DeviceLink::AttemptSucceeded);
    // Data is taken straight from the socket's notification, which the event
    // loop runs: a posted event per arrival would cost a wake-up of its own.
    // A notification inside this link's own wait for data, or inside a nested
    // event loop of a handler it runs, is relayed through the event loop.
    // channelReadyRead, unlike readyRead, is raised inside those too.
    connect(m_socket, &QIODevice::channelReadyRead, this, [this, connection](int) {
        if (connection != m_connection)
            return;
        if (m_waitingForData || m_delivering) {
            if (!m_dataCheckQueued) {
                m_dataCheckQueued = true;
                Later([this] { DataArrived(); });
            }
            return;
        }
        const QScopedValueRollback delivering(m_delivering, true);
        DataArrived();
    });
    relay(&QTcpSocket::disconnected, &DeviceLink::PeerClosed);
    relay(&QTcpSocket::errorOccurred, &DeviceLink::SocketFailed);
}

void DeviceLink::AttemptSucceeded()
{
    if (m_state == wsConnecting)
        m_watch = WatchSocket(m_socket->socketDescriptor());
    AttemptEnded(0);
}

void DeviceLink::PeerClosed()
{
    PeerGone(0);
}

void DeviceLink::SocketFailed(QAbstractSocket::SocketError error)
{
    if (m_state == wsConnecting) {
        ReportFailure(m_socket->errorString());
        AttemptEnded(ErrorNumber(error));
    } else if (ConnectionGone(error)) {
        PeerGone(ErrorNumber(error));
    } else if (m_state == wsConnected) {
        ReportFailure(m_socket->errorString());
        RaiseError();
    }
}

void DeviceLink::SendControl(const QByteArray &bytes)
{
    if (m_state == wsConnecting) {
        Tell(OnFailureReason, QStringLiteral("no answer from %1 in %2 s")
                                  .arg(Addr.trimmed())
                                  .arg(double(m_attemptClock.elapsed()) / 1000.0, 0, 'f', 1));
        DropSocket(true);
        EnterClosed(SystemErrorNumber(std::errc::connection_aborted));
        RaiseError();
        return;
    }
    if (m_state != wsConnected) {
        RaiseError();
        return;
    }
    if (bytes.isEmpty())
        return;
    if (m_attemptFailed || m_socket->state() != QAbstractSocket::ConnectedState) {
        DropSocket(true);
        EnterClosed(SystemErrorNumber(std::errc::not_connected));
        return;
    }
    const QByteArray encoded = m_telnet.Encode(bytes);
    const qint64 written = m_socket->write(encoded);
    m_socket->flush(); // on the wire now, before anything that blocks
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        ReportPeerEnd();
        DropSocket(true);
        EnterClosed(SystemErrorNumber(std::errc::connection_reset));
    } else if (written != encoded.size()) {
        RaiseError();
    }
}

QByteArray DeviceLink::ReadAvailable()
{
    if (m_socket)
        Decode(m_socket->readAll());
    return TakeDecoded();
}

bool DeviceLink::DataWaiting() const
{
    return !m_decoded.isEmpty() || (m_socket && m_socket->bytesAvailable() > 0);
}

void DeviceLink::Decode(const QByteArray &raw)
{
    if (raw.isEmpty())
        return;
    const bool spokeTelnet = m_telnet.SpeaksTelnet();
    const TelnetFilter::Taken taken = m_telnet.Take(raw);
    m_decoded += taken.data;
    if (!spokeTelnet && m_telnet.SpeaksTelnet())
        Tell(OnNotice, QStringLiteral("the server at %1 speaks telnet: its negotiation is answered and kept out "
                                      "of the capture")
                           .arg(Addr.trimmed()));
    if (!taken.answer.isEmpty() && Connected()) {
        m_socket->write(taken.answer);
        m_socket->flush();
    }
}

QByteArray DeviceLink::TakeDecoded()
{
    return std::exchange(m_decoded, QByteArray());
}

QByteArray DeviceLink::ReadAllArrived()
{
    if (!m_socket)
        return TakeDecoded() + m_telnet.Release();
    // The socket's buffer holds only what the event loop has read; the rest
    // is taken from the system now, until the system holds nothing (asked
    // directly: a notification can come late) and nothing more has come for
    // the quiet period. Where a take was large, this side had fallen behind:
    // the device may still hold a backlog it sends as this side takes data
    // in, with pauses of its own, so the quiet period is the longer one
    // from then on. The device has had its stop code and stops; one that
    // goes on cannot keep this from ending after DrainLimitMs or, at the
    // speed of a local link, from filling the memory: DrainMostBytes.
    // The wait below gathers everything in the socket's buffer.
    m_socket->setReadBufferSize(0);
    const QDeadlineTimer limit(DrainLimitMs);
    const qint64 most = m_socket->bytesAvailable() + DrainMostBytes;
    const qintptr descriptor = m_socket->socketDescriptor();
    qint64 taken = m_socket->bytesAvailable();
    bool behind = false;
    bool notified = true; // where the system cannot be asked, the last wait's outcome
    QDeadlineTimer quiet(0);
    while (Connected() && !limit.hasExpired() && taken < most) {
        const qint64 waiting = BytesWaitingInSystem(descriptor);
        if (quiet.hasExpired() && (waiting == 0 || (waiting < 0 && !notified)))
            break;
        // What the system holds is read at once; otherwise this waits for
        // more, to the end of the quiet period.
        const qint64 wait = waiting > 0 ? 0 : std::clamp<qint64>(std::min(quiet.remainingTime(), limit.remainingTime()), 1, DrainLimitMs);
        {
            const QScopedValueRollback waiting(m_waitingForData, true);
            notified = m_socket->waitForReadyRead(int(wait));
        }
        const qint64 now = m_socket->bytesAvailable();
        if (now > taken) {
            behind = behind || now - taken >= DrainBehindBytes;
            quiet.setRemainingTime(behind ? DrainBehindQuietMs : DrainQuietMs);
            taken = now;
        }
    }
    // The last read before the close: bytes held back as a possible start
    // of a negotiation are the device's.
    Decode(m_socket->readAll());
    m_decoded += m_telnet.Release();
    return TakeDecoded();
}

QByteArray DeviceLink::ReadArrivedNow()
{
    if (!m_socket)
        return QByteArray();
    // Only what the system holds at this moment: a device that goes on
    // sending cannot hold this up.
    const QSignalBlocker quiet(m_socket);
    m_socket->setReadBufferSize(0); // all of it, not one read's most
    const qint64 waiting = BytesWaitingInSystem(m_socket->socketDescriptor());
    const qint64 most = m_socket->bytesAvailable() + std::max<qint64>(waiting, 0);
    if (waiting != 0) {
        while (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->waitForReadyRead(0)
               && m_socket->bytesAvailable() < most) {
        }
    }
    return m_socket->readAll();
}

bool DeviceLink::Connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void DeviceLink::CloseLink()
{
    if (m_state == wsClosed)
        return;
    DropSocket(true);
    EnterClosed(0);
}

void DeviceLink::AttemptEnded(quint16 error)
{
    if (m_state != wsConnecting)
        return;
    const quint64 connection = m_connection;
    m_state = wsConnected;
    m_attemptFailed = error != 0;
    // A failed attempt's link closes itself once the handler is done; if the
    // handler ends with an error, from the event loop afterwards.
    const auto closeFailed = [this, connection, error] {
        if (error != 0 && connection == m_connection && m_state != wsClosed) {
            DropSocket(false);
            EnterClosed(error);
        }
    };
    try {
        if (OnSessionConnected)
            OnSessionConnected(this, error);
    } catch (...) {
        Later(closeFailed);
        throw;
    }
    closeFailed();
}

void DeviceLink::DataArrived()
{
    m_dataCheckQueued = false;
    if (m_state != wsConnected || !m_socket)
        return;
    // Only the device's bytes raise the event: a negotiation alone is no data.
    Decode(m_socket->readAll());
    if (m_decoded.isEmpty())
        return;
    // Data still waiting after the handler (also one that ended with an
    // error): raise the event again, from the event loop, so that other
    // events are not held up.
    const auto checkAgain = qScopeGuard([this] {
        if (m_state == wsConnected && DataWaiting() && !m_dataCheckQueued) {
            m_dataCheckQueued = true;
            Later([this] { DataArrived(); });
        }
    });
    if (OnDataAvailable)
        OnDataAvailable(this, 0);
}

void DeviceLink::PeerGone(quint16 error)
{
    if (m_state != wsConnected)
        return;
    // Everything that arrived before the close is offered first, also
    // bytes held back as a possible start of a negotiation.
    const quint64 connection = m_connection;
    if (m_socket)
        Decode(m_socket->readAll());
    m_decoded += m_telnet.Release();
    while (connection == m_connection && !m_decoded.isEmpty()) {
        const qsizetype waiting = m_decoded.size();
        try {
            if (OnDataAvailable)
                OnDataAvailable(this, 0);
        } catch (...) {
            // The rest, and the close, from the event loop afterwards.
            Later([this, error] { PeerGone(error); });
            throw;
        }
        if (connection == m_connection && m_decoded.size() >= waiting)
            break; // the handler reads nothing
    }
    if (connection != m_connection || m_state != wsConnected)
        return;
    ReportPeerEnd();
    DropSocket(false);
    EnterClosed(error);
}

void DeviceLink::DropSocket(bool abortive)
{
    if (!m_socket)
        return;
    ++m_connection;
    QObject::disconnect(m_socket, nullptr, this, nullptr);
    if (abortive)
        PrepareAbortiveClose(m_socket->socketDescriptor(),
                             m_socket->state() == QAbstractSocket::ConnectedState);
    // First: the connection ends (abortively, where set) with its last handle.
    CloseWatch(std::exchange(m_watch, -1));
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void DeviceLink::EnterClosed(quint16 error)
{
    m_state = wsClosed;
    m_attemptFailed = false;
    if (m_closedRaised)
        return;
    m_closedRaised = true;
    if (OnSessionClosed)
        OnSessionClosed(this, error);
}

void DeviceLink::Later(std::function<void()> step)
{
    const quint64 connection = m_connection;
    QMetaObject::invokeMethod(this, [this, connection, step = std::move(step)] {
        if (connection == m_connection)
            step();
    }, Qt::QueuedConnection);
}

void DeviceLink::ReportFailure(const QString &reason)
{
    Tell(OnFailureReason, QStringLiteral("connection to ") + Addr.trimmed() + QStringLiteral(" failed: ")
                              + LowerFirst(reason));
}

void DeviceLink::ReportPeerEnd()
{
    const QString addr = Addr.trimmed();
    switch (HowPeerEnded(m_watch)) {
    case PeerEnd::Reset: Tell(OnFailureReason, addr + QStringLiteral(" reset the connection")); break;
    case PeerEnd::Closed: Tell(OnFailureReason, addr + QStringLiteral(" closed the connection")); break;
    case PeerEnd::Unknown: Tell(OnFailureReason, addr + QStringLiteral(" closed or reset the connection")); break;
    }
}

void DeviceLink::Tell(std::function<void(const QString &)> &to, const QString &line)
{
    if (to)
        to(line);
}

void DeviceLink::RaiseError()
{
    if (OnError)
        OnError(this);
}
