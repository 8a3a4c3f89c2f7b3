#include "store/CaptureFileName.h"
#include "ui/EndProgram.h"
#include "ui/Unit1.h"

#include "LoopbackPeers.h"
#include "TestAddress.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

// The idle period runs from the window's creation; the connected event
// enables the running timer without restarting it, so the time taken to
// connect counts.
class IdleTimerTest : public QObject {
    Q_OBJECT

private slots:
    void connectingCountsAgainstIdlePeriod();
};

void IdleTimerTest::connectingCountsAgainstIdlePeriod()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(directory.path());

    // The first connection attempt is dropped; the system retries it about
    // a second later, when the listener answers.
    NeverAnsweringListener listener;
    QVERIFY(listener.Listen(TestHostAddress(TestBlock::IdleTimer, 41)));
    QElapsedTimer clock;
    clock.start();
    TForm1 form({TestAddress(TestBlock::IdleTimer, 41), "calls.txt"});
    QTest::qWait(300);
    QTcpServer &server = listener.Release();

    // The listener's own fillers never send; the program's connection is
    // the one the start code arrives on.
    QTcpSocket *device = nullptr;
    qint64 connectedAt = -1;
    qint64 stopCodeAt = -1;
    QByteArray received;
    auto read = [&](QTcpSocket *socket) {
        if (socket->bytesAvailable() == 0)
            return;
        if (!device)
            device = socket;
        if (socket != device)
            return;
        received += socket->readAll();
        if (received.size() >= 7 && stopCodeAt < 0)
            stopCodeAt = clock.elapsed();
    };
    auto take = [&] {
        while (server.hasPendingConnections()) {
            QTcpSocket *socket = server.nextPendingConnection();
            if (connectedAt < 0 && clock.elapsed() > 500) // the fillers come at once
                connectedAt = clock.elapsed();
            connect(socket, &QTcpSocket::readyRead, this, [&, socket] { read(socket); });
            read(socket);
        }
    };
    connect(&server, &QTcpServer::newConnection, this, take);
    take();
    while (clock.elapsed() < 8000 && stopCodeAt < 0)
        QTest::qWait(5);
    QDir::setCurrent(previous);

    QCOMPARE(received, QByteArray::fromHex("1b020d00" "1b030d"));
    if (connectedAt < 800)
        QSKIP("the connection was not delayed; the system did not drop the first attempt");
    // A fault would end the capture 3000 ms after connecting, not after the start.
    QVERIFY2(stopCodeAt >= 2900 && stopCodeAt < connectedAt + 2800,
             qPrintable(QStringLiteral("connected after %1 ms, stop code after %2 ms")
                            .arg(connectedAt).arg(stopCodeAt)));
    QVERIFY(EndRequested());
    CaptureFileName.clear();
}

QTEST_MAIN(IdleTimerTest)
#include "idle_timer_test.moc"
