#pragma once

#include "link/TelnetFilter.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QHostAddress;
class QTcpSocket;

// The device's control strings and port.
inline const QByteArray StartCommand = QByteArrayLiteral("\x1b\x02\x0d\x00");
inline const QByteArray StopCommand = QByteArrayLiteral("\x1b\x03\x0d");
inline const QString DevicePort = QStringLiteral("8000");

enum LinkState { wsClosed, wsConnecting, wsConnected };

// The TCP connection to the serial-port server. Operations return at once;
// outcomes arrive as events on the event-loop thread. OpenLink, SendControl
// and CloseLink may raise events before they return, so handlers can run
// inside other handlers; a handler that ends with an error (an exception)
// leaves the link in a consistent state, and whatever the link had still to
// do after it follows from the event loop. Received data is handed over raw,
// as it arrives; from a server that speaks telnet (TelnetFilter), without
// the protocol's bytes.
// Closing is abortive: untransmitted data is dropped and the peer is reset.
class DeviceLink : public QObject {
public:
    explicit DeviceLink(QObject *parent = nullptr);
    ~DeviceLink() override; // closes an open connection without raising events

    // A TCP connection from any local address and port, never through a proxy.
    QString Port;
    // A dotted IPv4 address, an IPv6 address or a host name (DeviceAddress);
    // blanks around it are ignored.
    QString Addr;
    // Whether a server whose first bytes are a telnet negotiation is spoken
    // to in telnet; the environment's choice unless set.
    bool RecogniseTelnet = TelnetRecognitionWanted();

    // Result codes are 0 for success, otherwise the system's error number.
    std::function<void(DeviceLink *sender, quint16 error)> OnSessionConnected;
    std::function<void(DeviceLink *sender, quint16 error)> OnDataAvailable;
    std::function<void(DeviceLink *sender, quint16 error)> OnSessionClosed;
    std::function<void(DeviceLink *sender)> OnError;
    // Why an attempt failed or the name could not be resolved, as one line
    // for the log: "connection to <Addr> failed: <the system's reason>";
    // also why a connection ended: "no answer from <Addr> in <T> s",
    // "<Addr> reset the connection", "<Addr> closed the connection" (where
    // the system cannot tell the two apart, "closed or reset"); and why
    // Addr is no address (DeviceAddress::Refusal).
    std::function<void(const QString &line)> OnFailureReason;
    // Lines for the log on how the link goes about it: the address a name
    // stands for, a server that speaks telnet.
    std::function<void(const QString &line)> OnNotice;

    LinkState State() const;

    void OpenLink();
    void SendControl(const QByteArray &bytes);
    QByteArray ReadAvailable();
    // Everything that has arrived, also what the system holds that has not
    // been read from the event loop yet (as while the event loop is blocked),
    // and what keeps coming right after it: read until the system holds
    // nothing and nothing more has come for DrainQuietMs, or for
    // DrainBehindQuietMs once DrainBehindBytes or more came at once (this
    // side had fallen behind the device); for at most DrainLimitMs and
    // DrainMostBytes.
    QByteArray ReadAllArrived();
    static constexpr int DrainQuietMs = 20;
    static constexpr qint64 DrainBehindBytes = 256 * 1024;
    static constexpr int DrainBehindQuietMs = 250;
    static constexpr int DrainLimitMs = 1000;
    static constexpr qint64 DrainMostBytes = 64 * 1024 * 1024;
    // What has arrived by now, also what the system holds that the event
    // loop has not read yet, without waiting for more; no event is raised
    // meanwhile. For an end that cannot wait (the window closed by hand).
    QByteArray ReadArrivedNow();
    // The most one read from the event loop takes from the system.
    static constexpr qint64 ReadMostBytes = 256 * 1024;
    void CloseLink();

private:
    // OpenLink's steps: the socket, and its events relayed to the steps below.
    bool MakeSocket(const QHostAddress &host); // false: reported, nothing left open
    void RelaySocketEvents();
    void AttemptSucceeded();
    void PeerClosed();
    void SocketFailed(QAbstractSocket::SocketError error);

    bool Connected() const; // the socket is there and connected
    // Data waiting to be read: decoded already, or still in the socket.
    bool DataWaiting() const;
    // Takes what the socket holds through the telnet filter; what it says
    // to answer is sent at once.
    void Decode(const QByteArray &raw);
    QByteArray TakeDecoded();
    void AttemptEnded(quint16 error);
    void DataArrived();
    void PeerGone(quint16 error);
    void DropSocket(bool abortive);
    void EnterClosed(quint16 error);
    void RaiseError();
    void ReportFailure(const QString &reason);
    void ReportPeerEnd();
    void Tell(std::function<void(const QString &)> &to, const QString &line);
    // Runs `step` from the event loop, unless this connection has ended by then.
    void Later(std::function<void()> step);

    QTcpSocket *m_socket = nullptr;
    qintptr m_watch = -1;         // a second handle on the connection (SystemSockets)
    TelnetFilter m_telnet;
    QByteArray m_decoded;         // received and decoded, not read yet
    QElapsedTimer m_attemptClock; // since the attempt started
    LinkState m_state = wsClosed;
    bool m_attemptFailed = false;   // the connected event reports a failed attempt
    bool m_closedRaised = false;    // OnSessionClosed raised for this connection
    bool m_dataCheckQueued = false; // a re-check for waiting data is queued
    bool m_waitingForData = false;  // inside ReadAllArrived's wait on the socket
    bool m_delivering = false;      // DataArrived runs from the socket's notification
    quint64 m_connection = 0;       // tells this connection's queued events from older ones
};
