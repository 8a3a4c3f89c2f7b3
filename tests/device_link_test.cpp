#include "link/DeviceLink.h"

#include "LoopbackPeers.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Records the link's events in order, with the state seen inside each.
struct EventLog {
    QStringList events;
    QList<LinkState> statesInConnected;
    std::function<void(DeviceLink *)> onConnected; // runs inside the connected event

    void Attach(DeviceLink &link)
    {
        link.OnSessionConnected = [this](DeviceLink *sender, quint16 error) {
            events << QStringLiteral("connected %1").arg(error == 0 ? "ok" : "failed");
            statesInConnected << sender->State();
            if (onConnected)
                onConnected(sender);
        };
        link.OnDataAvailable = [this](DeviceLink *sender, quint16) {
            received += sender->ReadAvailable();
            if (events.isEmpty() || events.last() != u"data")
                events << QStringLiteral("data");
        };
        link.OnSessionClosed = [this](DeviceLink *, quint16) { events << QStringLiteral("closed"); };
        link.OnError = [this](DeviceLink *) { events << QStringLiteral("error"); };
    }

    QByteArray received;
};

void Configure(DeviceLink &link, const char *address)
{
    link.Port = DevicePort;
    link.Addr = QString::fromLatin1(address);
}

} // namespace

class DeviceLinkTest : public QObject {
    Q_OBJECT

private slots:
    void controlStringsOnTheWireAndAbortiveClose();
    void operationsOnClosedLink();
    void sendWhileAttemptPending();
    void refusedAttempt_data();
    void refusedAttempt();
    void openFailures_data();
    void openFailures();
    void peerEndsAfterData_data();
    void peerEndsAfterData();
    void dataEventRepeatsWhileDataWaits();
    void destroyingOpenLinkRaisesNothing();
};

void DeviceLinkTest::controlStringsOnTheWireAndAbortiveClose()
{
    RawPeer peer;
    QVERIFY(peer.Listen(QHostAddress("127.0.0.2")));
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    Configure(link, " 127.0.0.2 ");

    link.OpenLink();
    QCOMPARE(link.State(), wsConnecting);
    QVERIFY(peer.WaitForConnection(3000));
    QTRY_COMPARE(log.events, QStringList{"connected ok"});
    QCOMPARE(link.State(), wsConnected);

    link.SendControl(StartCommand);
    QCOMPARE(peer.Receive(4, 2000), QByteArray::fromHex("1b020d00"));
    link.SendControl(StopCommand);
    link.SendControl(QByteArray()); // sends nothing
    QCOMPARE(peer.Receive(100, 300), QByteArray::fromHex("1b030d"));

    link.CloseLink();
    QCOMPARE(link.State(), wsClosed);
    QCOMPARE(log.events, (QStringList{"connected ok", "closed"}));
    // The sending direction ends in order, then the connection is reset.
    QCOMPARE(peer.Receive(1, 2000), QByteArray());
    QVERIFY(peer.EndOfStream());
    QTRY_VERIFY(peer.WasReset());

    link.CloseLink();
    QTest::qWait(50);
    QCOMPARE(log.events, (QStringList{"connected ok", "closed"}));
}

void DeviceLinkTest::operationsOnClosedLink()
{
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    Configure(link, "127.0.0.3");

    link.CloseLink();
    QCOMPARE(log.events, QStringList());
    link.SendControl(StopCommand);
    QCOMPARE(log.events, QStringList{"error"}); // raised before the call returns
    QTest::qWait(50);
    QCOMPARE(log.events, QStringList{"error"});
}

void DeviceLinkTest::sendWhileAttemptPending()
{
    NeverAnsweringListener listener;
    QVERIFY(listener.Listen(QHostAddress("127.0.0.4")));
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    Configure(link, "127.0.0.4");

    link.OpenLink();
    QTest::qWait(500);
    QCOMPARE(link.State(), wsConnecting);
    QCOMPARE(log.events, QStringList());

    link.SendControl(StopCommand);
    QCOMPARE(log.events, (QStringList{"closed", "error"}));
    QCOMPARE(link.State(), wsClosed);
    QTest::qWait(100);
    QCOMPARE(log.events, (QStringList{"closed", "error"}));
}

void DeviceLinkTest::refusedAttempt_data()
{
    QTest::addColumn<bool>("sendFromHandler");
    QTest::newRow("handler sends nothing") << false;
    QTest::newRow("handler sends the start code") << true;
}

void DeviceLinkTest::refusedAttempt()
{
    QFETCH(bool, sendFromHandler);
    DeviceLink link; // nothing listens on this address
    EventLog log;
    log.Attach(link);
    Configure(link, sendFromHandler ? "127.0.0.5" : "127.0.0.6");
    QStringList insideHandler;
    if (sendFromHandler)
        log.onConnected = [&](DeviceLink *sender) {
            sender->SendControl(StartCommand);
            insideHandler = log.events;
        };

    link.OpenLink();
    QTRY_COMPARE(link.State(), wsClosed);
    QCOMPARE(log.statesInConnected, QList<LinkState>{wsConnected});
    QCOMPARE(log.events, (QStringList{"connected failed", "closed"}));
    if (sendFromHandler)
        QCOMPARE(insideHandler, (QStringList{"connected failed", "closed"}));
    QTest::qWait(100);
    QCOMPARE(log.events, (QStringList{"connected failed", "closed"}));
}

void DeviceLinkTest::openFailures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::newRow("no address") << QString() << DevicePort;
    QTest::newRow("blank address") << QStringLiteral("   ") << DevicePort;
    QTest::newRow("no port") << QStringLiteral("127.0.0.7") << QString();
    QTest::newRow("port not a number") << QStringLiteral("127.0.0.7") << QStringLiteral("80x");
    QTest::newRow("port out of range") << QStringLiteral("127.0.0.7") << QStringLiteral("65536");
}

void DeviceLinkTest::openFailures()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    link.Addr = address;
    link.Port = port;

    link.OpenLink();
    QCOMPARE(log.events, QStringList{"error"});
    QCOMPARE(link.State(), wsClosed);
    QTest::qWait(50);
    QCOMPARE(log.events, QStringList{"error"});
}

void DeviceLinkTest::peerEndsAfterData_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QByteArray>("bytes");
    QByteArray large(300000, 'x');
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7);
    QTest::newRow("orderly close") << false << large;
    QTest::newRow("reset after a pause") << true << QByteArray("12 34\r\n56\x00\xff", 11);
}

void DeviceLinkTest::peerEndsAfterData()
{
    QFETCH(bool, reset);
    QFETCH(QByteArray, bytes);
    RawPeer peer;
    const char *address = reset ? "127.0.0.8" : "127.0.0.9";
    QVERIFY(peer.Listen(QHostAddress(address)));
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    Configure(link, address);

    link.OpenLink();
    QVERIFY(peer.WaitForConnection(3000));
    QTRY_COMPARE(log.events, QStringList{"connected ok"});
    peer.Send(bytes);
    if (reset) {
        // A reset may make the system drop data it has not yet handed over;
        // wait until it has.
        QTRY_COMPARE(log.received.size(), bytes.size());
        peer.Reset();
    } else {
        peer.Close();
    }
    QTRY_COMPARE(link.State(), wsClosed);
    QCOMPARE(log.events, (QStringList{"connected ok", "data", "closed"}));
    QCOMPARE(log.received, bytes);
}

void DeviceLinkTest::dataEventRepeatsWhileDataWaits()
{
    RawPeer peer;
    QVERIFY(peer.Listen(QHostAddress("127.0.0.10")));
    DeviceLink link;
    Configure(link, "127.0.0.10");
    int events = 0;
    QByteArray received;
    link.OnDataAvailable = [&](DeviceLink *sender, quint16) {
        if (++events > 1) // the first event reads nothing
            received += sender->ReadAvailable();
    };
    link.OpenLink();
    QVERIFY(peer.WaitForConnection(3000));
    QTRY_COMPARE(link.State(), wsConnected);
    peer.Send("abc");
    QTRY_COMPARE(received, QByteArray("abc"));
    QCOMPARE(events, 2);
}

void DeviceLinkTest::destroyingOpenLinkRaisesNothing()
{
    RawPeer peer;
    QVERIFY(peer.Listen(QHostAddress("127.0.0.11")));
    EventLog log;
    {
        DeviceLink link;
        log.Attach(link);
        Configure(link, "127.0.0.11");
        link.OpenLink();
        QVERIFY(peer.WaitForConnection(3000));
        QTRY_COMPARE(log.events, QStringList{"connected ok"});
    }
    QCOMPARE(log.events, QStringList{"connected ok"});
    peer.Receive(1, 2000);
    QTRY_VERIFY(peer.WasReset());
}

QTEST_GUILESS_MAIN(DeviceLinkTest)
#include "device_link_test.moc"
