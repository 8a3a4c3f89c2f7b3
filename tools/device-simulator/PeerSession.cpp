#include "PeerSession.h"

#include "Log.h"
#include "NativeSocket.h"

#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cmath>

PeerSession::PeerSession(const Options &options, const QList<QByteArray> &bursts,
                         BlastGenerator &generator, QTcpSocket *peer, std::function<void(int)> ended)
    : o(options), bursts(bursts), generator(generator), peer(peer), ended(std::move(ended))
{
    paceTimer.setTimerType(Qt::PreciseTimer);
    paceTimer.setInterval(5);
    QObject::connect(&paceTimer, &QTimer::timeout, &context, [this] { paceTick(); });
    pauseTimer.setTimerType(Qt::PreciseTimer);
    pauseTimer.setSingleShot(true);
    QObject::connect(&pauseTimer, &QTimer::timeout, &context, [this] { nextBurst(); });
}

PeerSession::~PeerSession()
{
    releaseSocket(held);
}

void PeerSession::start()
{
    held = holdSocket(peer->socketDescriptor());
    logEvent("accepted");
    QObject::connect(peer, &QTcpSocket::readyRead, &context, [this] { onReadyRead(); });
    QObject::connect(peer, &QTcpSocket::disconnected, &context, [this] { onDisconnected(); });
    QObject::connect(peer, &QAbstractSocket::errorOccurred, &context,
                     [this](QAbstractSocket::SocketError) { onDisconnected(); });
    QObject::connect(peer, &QTcpSocket::bytesWritten, &context, [this] { onBytesWritten(); });
    if (o.ignoreStart)
        beginSending();
    onReadyRead();
}

void PeerSession::onReadyRead()
{
    if (finished || !peer->isReadable())
        return;
    const QByteArray data = peer->readAll();
    if (data.isEmpty())
        return;
    logEvent("received " + data.toHex(' '));
    for (const char byte : data) {
        if (finished)
            break;
        if (startCode.feed(byte)) {
            logEvent("start-code");
            if (!started && !stopped)
                beginSending();
        }
        if (stopCode.feed(byte)) {
            if (o.ignoreStop) {
                logEvent("stop-code ignored");
            } else {
                logEvent("stop-code");
                stopSending();
                hesitate();
            }
        }
    }
}

void PeerSession::onDisconnected()
{
    if (finished)
        return;
    if (closingByUs) {
        if (peer->state() == QAbstractSocket::UnconnectedState)
            closed();
        return;
    }
    peerGone();
}

void PeerSession::onBytesWritten()
{
    if (blasting)
        blastPump();
    if (resetPending && !resetScheduled && peer->bytesToWrite() == 0) {
        resetScheduled = true;
        awaitAcknowledged(msSinceStart() + 1000);
    }
}


bool PeerSession::sendingGoesOn() const
{
    return !stopped && !finished && !peerLeft && !closingByUs && !resetPending;
}

void PeerSession::beginSending()
{
    started = true;
    if (o.silent)
        return;
    if (o.limit() == 0) {
        limitReached();
    } else if (o.blast >= 0) {
        blastLeft = o.blast;
        if (o.blastDelayMs > 0)
            QTimer::singleShot(o.blastDelayMs, Qt::PreciseTimer, &context, [this] { beginBlast(); });
        else
            beginBlast();
    } else {
        nextBurst();
    }
}

void PeerSession::nextBurst()
{
    if (!sendingGoesOn())
        return;
    if (nextBurstIndex >= bursts.size()) {
        dataDone();
        return;
    }
    burst = bursts.at(nextBurstIndex++);
    burstAt = 0;
    burstStart = msSinceStart();
    if (o.baud == 0) {
        write(burst.size());
    } else {
        paceTimer.start();
        paceTick();
    }
}

// Sends what the baud rate allows since the burst began (the first byte
// at once).
void PeerSession::paceTick()
{
    if (!sendingGoesOn()) {
        paceTimer.stop();
        return;
    }
    const double elapsed = double(msSinceStart() - burstStart);
    const qint64 due = std::min<qint64>(burst.size(), qint64(std::floor(elapsed * double(o.baud) / 10000.0)) + 1);
    if (due > burstAt)
        write(due - burstAt);
}

void PeerSession::write(qint64 n)
{
    if (o.limit() >= 0)
        n = std::min(n, o.limit() - total);
    if (n > 0) {
        peer->write(burst.constData() + burstAt, n);
        burstAt += n;
        total += n;
        unlogged += n;
        peer->flush();
        if (!sendingGoesOn())
            return;
    }
    if (o.limit() >= 0 && total >= o.limit()) {
        paceTimer.stop();
        logSent();
        limitReached();
    } else if (burstAt >= burst.size()) {
        paceTimer.stop();
        logSent();
        if (nextBurstIndex < bursts.size())
            pauseTimer.start(o.burstPauseMs);
        else
            dataDone();
    }
}

void PeerSession::beginBlast()
{
    if (!sendingGoesOn())
        return;
    blasting = true;
    blastPump();
}

void PeerSession::blastPump()
{
    constexpr qint64 chunkSize = 256 * 1024;
    constexpr qint64 buffered = 1024 * 1024;
    if (!blasting || !sendingGoesOn())
        return;
    while (blastLeft > 0 && peer->bytesToWrite() < buffered) {
        qint64 n = std::min(chunkSize, blastLeft);
        if (o.limit() >= 0)
            n = std::min(n, o.limit() - total);
        if (n <= 0) {
            blastLeft = 0;
            break;
        }
        peer->write(generator.next(n));
        blastLeft -= n;
        total += n;
        unlogged += n;
        if (unlogged >= buffered && blastLeft > 0)
            logSent();
    }
    if (blastLeft == 0 && peer->bytesToWrite() == 0) {
        blasting = false;
        logSent();
        dataDone();
    }
}

void PeerSession::logSent()
{
    if (unlogged == 0)
        return;
    logEvent("sent " + QByteArray::number(unlogged) + " total " + QByteArray::number(total));
    unlogged = 0;
}

// All data is out: close or reset now if asked to, else stay silent.
void PeerSession::dataDone()
{
    if (o.limit() >= 0)
        limitReached();
}

void PeerSession::stopSending()
{
    if (stopped)
        return;
    stopped = true;
    paceTimer.stop();
    pauseTimer.stop();
    blasting = false;
    logSent();
}

// A busy serial-port server: after the stop code nothing goes out from here
// for a while (the kernel still sends what it holds), then what Qt's buffer
// holds follows from the event loop.
void PeerSession::hesitate()
{
    if (o.stopPauseMs <= 0 || hesitated)
        return;
    hesitated = true;
    QThread::msleep(o.stopPauseMs);
    logEvent("stop-pause-over holding " + QByteArray::number(peer->bytesToWrite()));
}

void PeerSession::limitReached()
{
    if (o.closeAfter >= 0)
        closeOrderly();
    else
        resetSoon();
}

void PeerSession::closeOrderly()
{
    onReadyRead(); // unread data would turn the close into a reset
    closingByUs = true;
    logEvent("closing");
    peer->disconnectFromHost(); // after Qt's buffer is written
    if (peer->state() == QAbstractSocket::UnconnectedState)
        closed();
}

void PeerSession::closed()
{
    if (finished)
        return;
    releaseSocket(held); // the last descriptor: FIN now
    finish(0);
}

// A reset discards what the kernel has not yet delivered, so it waits
// until the peer's kernel has acknowledged every byte sent (at most a
// second, if the peer does not read); where that cannot be told, 50 ms.
void PeerSession::resetSoon()
{
    resetPending = true;
    onBytesWritten(); // goes on in awaitAcknowledged once Qt's buffer is out
}

void PeerSession::awaitAcknowledged(qint64 deadline)
{
    if (finished || peerLeft)
        return;
    const qint64 left = unacknowledgedBytes(peer->socketDescriptor());
    if (left < 0)
        QTimer::singleShot(50, &context, [this] { reset(); });
    else if (left == 0 || msSinceStart() >= deadline)
        reset();
    else
        QTimer::singleShot(5, Qt::PreciseTimer, &context, [this, deadline] { awaitAcknowledged(deadline); });
}

void PeerSession::reset()
{
    if (finished || peerLeft)
        return;
    closingByUs = true;
    logEvent("resetting");
    setResetOnClose(peer->socketDescriptor());
    peer->abort();
    releaseSocket(held);
    finish(0);
}

// The peer closed or reset the connection. Which of the two is told by
// the socket's state shortly after (a reset may follow a FIN); the event
// is logged with the time the end was noticed.
void PeerSession::peerGone()
{
    peerLeft = true;
    onReadyRead();
    stopSending();
    const qint64 at = msSinceStart();
    judgePeerEnd(at, at + 300);
}

void PeerSession::judgePeerEnd(qint64 at, qint64 deadline)
{
    if (finished)
        return;
    const PeerEnd end = peerEnd(held);
    if (end == PeerEnd::Reset) {
        logAt(at, "peer-reset");
        finish(0);
    } else if (held < 0 || msSinceStart() >= deadline) {
        logAt(at, "peer-closed");
        finish(0);
    } else {
        QTimer::singleShot(5, Qt::PreciseTimer, &context, [this, at, deadline] { judgePeerEnd(at, deadline); });
    }
}

void PeerSession::finish(int code)
{
    if (finished)
        return;
    finished = true;
    paceTimer.stop();
    pauseTimer.stop();
    ended(code);
    releaseSocket(held);
}

