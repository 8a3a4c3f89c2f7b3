#pragma once

// The session with the one peer the simulator serves: it watches the
// received stream for the start and stop codes, sends the data (paced
// bursts or an unthrottled blast), and ends the connection as the options
// ask: orderly, by a reset, or when the peer has gone.

#include "DeviceData.h"
#include "Options.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class QTcpSocket;

// Finds a code anywhere in a stream that comes in pieces.
class CodeMatcher
{
public:
    explicit CodeMatcher(QByteArray code) : code(std::move(code)) {}

    bool feed(char byte)
    {
        window += byte;
        if (window.size() > code.size())
            window.remove(0, 1);
        return window == code;
    }

private:
    QByteArray code;
    QByteArray window;
};

class PeerSession
{
public:
    // `ended` is called once, with the simulator's exit code, when the
    // session is over.
    PeerSession(const Options &options, const QList<QByteArray> &bursts, BlastGenerator &generator,
                QTcpSocket *peer, std::function<void(int)> ended);
    ~PeerSession();

    void start();
    void finish(int code);

private:
    void onReadyRead();
    void onDisconnected();
    void onBytesWritten();

    // Sending
    bool sendingGoesOn() const;
    void beginSending();
    void nextBurst();
    void paceTick();
    void write(qint64 n);
    void blastPump();
    void logSent();
    void dataDone();
    void stopSending();
    void hesitate();
    void beginBlast();

    // Ending
    void limitReached();
    void closeOrderly();
    void closed();
    void resetSoon();
    void awaitAcknowledged(qint64 deadline);
    void reset();
    void peerGone();
    void judgePeerEnd(qint64 at, qint64 deadline);

    const Options &o;
    const QList<QByteArray> &bursts;
    BlastGenerator &generator;
    QTcpSocket *const peer;
    const std::function<void(int)> ended;
    QObject context; // owns connections and helpers
    qintptr held = -1;
    CodeMatcher startCode{QByteArray("\x1b\x02\x0d\x00", 4)};
    CodeMatcher stopCode{QByteArray("\x1b\x03\x0d", 3)};
    QTimer paceTimer;
    QTimer pauseTimer;
    QByteArray burst;
    qint64 burstAt = 0;
    qint64 burstStart = 0;
    qsizetype nextBurstIndex = 0;
    qint64 blastLeft = 0;
    qint64 total = 0;
    qint64 unlogged = 0;
    bool started = false;
    bool stopped = false;
    bool hesitated = false;
    bool blasting = false;
    bool peerLeft = false;
    bool closingByUs = false;
    bool resetPending = false;
    bool resetScheduled = false;
    bool finished = false;
};
