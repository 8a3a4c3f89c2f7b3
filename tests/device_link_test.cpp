/*
 * Drives a DeviceLink over loopback sockets and checks the order of its events, its state and the
 * bytes on the wire. EventLog hooks the link's callbacks and writes them into one list, which the
 * tests compare whole, so an extra or misplaced event fails as surely as a lacking one. Connecting
 * and receiving need a running event loop: the QTRY_ macros and qWait turn it, while
 * QThread::msleep holds it back where the link must not yet have noticed something. The tests
 * listen on or connect to separate numbered addresses, so one test's peer is not reached by
 * another.
 */
#include "link/DeviceLink.h"

#include "LoopbackPeers.h"
#include "TestAddress.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <stdexcept>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Records the link's events in order, with the state seen inside each.
struct EventLog {
    QStringList events;
    QList<LinkState> statesInConnected;
    QList<quint16> connectedErrors;
    std::function<void(DeviceLink *)> onConnected; // runs inside the connected event

    // The callbacks keep a pointer to this log. Where a test declares the log after the link, the
    // log is destroyed first; that relies on a link raising nothing while it is destroyed, which
    // destroyingOpenLinkRaisesNothing checks.
    void Attach(DeviceLink &link)
    {
        link.OnSessionConnected = [this](DeviceLink *sender, quint16 error) {
            events << QStringLiteral("connected %1").arg(error == 0 ? "ok" : "failed");
            statesInConnected << sender->State();
            connectedErrors << error;
            // Runs after the event is logged, so a handler that causes further events sees them
            // listed behind "connected".
            if (onConnected)
                onConnected(sender);
        };
        link.OnDataAvailable = [this](DeviceLink *sender, quint16) {
            // Takes the waiting bytes at once; left unread, they would make the link raise the
            // event again.
            received += sender->ReadAvailable();
            // Data events in a row become one entry, because TCP may deliver the same bytes in any
            // number of pieces. Three data events followed by a close are logged as "data",
            // "closed".
            if (events.isEmpty() || events.last() != u"data")
                events << QStringLiteral("data");
        };
        link.OnSessionClosed = [this](DeviceLink *, quint16) { events << QStringLiteral("closed"); };
        link.OnError = [this](DeviceLink *) { events << QStringLiteral("error"); };
    }

    QByteArray received;
};

// The number the system gives a refused connection.
constexpr quint16 ConnectionRefused =
#ifdef Q_OS_WIN
    WSAECONNREFUSED;
#else
    ECONNREFUSED;
#endif

void Configure(DeviceLink &link, const QString &address)
{
    link.Port = DevicePort;
    link.Addr = address;
}

} // namespace

// Qt Test runs the slots in order; one whose name ends in _data supplies the rows for the test of
// the same name, which then runs once per row.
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
    void failureReasons();
    void socketThatCannotBeMadeFailsOpen();
    void handlerErrorLeavesLinkConsistent_data();
    void handlerErrorLeavesLinkConsistent();
    void bytesWaitingInTheSystemAreRead();
};

void DeviceLinkTest::controlStringsOnTheWireAndAbortiveClose()
{
    RawPeer peer;
    QVERIFY(peer.Listen(TestHostAddress(TestBlock::DeviceLink, 2)));
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    // The blanks around the address must be dropped by the link, or the peer is never reached.
    Configure(link, u' ' + TestAddress(TestBlock::DeviceLink, 2) + u' ');

    link.OpenLink();
    QCOMPARE(link.State(), wsConnecting);
    QVERIFY(peer.WaitForConnection(3000));
    QTRY_COMPARE(log.events, QStringList{"connected ok"});
    QCOMPARE(link.State(), wsConnected);

    link.SendControl(StartCommand);
    // The zero at the end belongs to the start code: four bytes go out, where treating the code as
    // a C string would send three.
    QCOMPARE(peer.Receive(4, 2000), QByteArray::fromHex("1b020d00"));
    link.SendControl(StopCommand);
    link.SendControl(QByteArray()); // sends nothing
    // Asks for far more than the three bytes of the stop code and waits 300 ms, so anything sent
    // for the empty array would show up here.
    QCOMPARE(peer.Receive(100, 300), QByteArray::fromHex("1b030d"));

    link.CloseLink();
    // Neither check waits: the state and the closed event must be in place when CloseLink returns.
    QCOMPARE(link.State(), wsClosed);
    QCOMPARE(log.events, (QStringList{"connected ok", "closed"}));
    // The sending direction ends in order, then the connection is reset.
    QCOMPARE(peer.Receive(1, 2000), QByteArray());
    QVERIFY(peer.EndOfStream());
    QTRY_VERIFY(peer.WasReset());

    // Closing again must not raise a second closed event; the wait gives a queued one time to
    // appear.
    link.CloseLink();
    QTest::qWait(50);
    QCOMPARE(log.events, (QStringList{"connected ok", "closed"}));
}

void DeviceLinkTest::operationsOnClosedLink()
{
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    Configure(link, TestAddress(TestBlock::DeviceLink, 3));

    link.CloseLink();
    QCOMPARE(log.events, QStringList());
    // Sending on a closed link is an error, while closing it, just above, is silent.
    link.SendControl(StopCommand);
    QCOMPARE(log.events, QStringList{"error"}); // raised before the call returns
    QTest::qWait(50);
    QCOMPARE(log.events, QStringList{"error"});
}

void DeviceLinkTest::sendWhileAttemptPending()
{
    NeverAnsweringListener listener;
    QVERIFY(listener.Listen(TestHostAddress(TestBlock::DeviceLink, 4)));
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    Configure(link, TestAddress(TestBlock::DeviceLink, 4));

    link.OpenLink();
    // Half a second of event loop shows that the attempt stays open without any event as long as
    // nobody answers.
    QTest::qWait(500);
    QCOMPARE(link.State(), wsConnecting);
    QCOMPARE(log.events, QStringList());

    link.SendControl(StopCommand);
    // The send gives up the attempt: first closed, then error, both before SendControl returns.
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
    Configure(link, sendFromHandler ? TestAddress(TestBlock::DeviceLink, 5) : TestAddress(TestBlock::DeviceLink, 6));
    QStringList insideHandler;
    // The link counts as connected inside this event even when the attempt failed, so a handler
    // may try to send. That send must finish the close itself, which is why the copy taken right
    // after it already ends in "closed", with no "error".
    if (sendFromHandler)
        log.onConnected = [&](DeviceLink *sender) {
            sender->SendControl(StartCommand);
            insideHandler = log.events;
        };

    link.OpenLink();
    QTRY_COMPARE(link.State(), wsClosed);
    QCOMPARE(log.statesInConnected, QList<LinkState>{wsConnected});
    QCOMPARE(log.connectedErrors, QList<quint16>{ConnectionRefused});
    QCOMPARE(log.events, (QStringList{"connected failed", "closed"}));
    if (sendFromHandler)
        QCOMPARE(insideHandler, (QStringList{"connected failed", "closed"}));
    // The closed event raised inside the handler must not come a second time once the handler has
    // returned.
    QTest::qWait(100);
    QCOMPARE(log.events, (QStringList{"connected failed", "closed"}));
}

void DeviceLinkTest::openFailures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::newRow("no address") << QString() << DevicePort;
    // Becomes empty once the blanks are dropped, so it must fail like the row before.
    QTest::newRow("blank address") << QStringLiteral("   ") << DevicePort;
    QTest::newRow("no port") << TestAddress(TestBlock::DeviceLink, 7) << QString();
    // Starts with digits, so a parser that stops at the first other character would take it as
    // port 80.
    QTest::newRow("port not a number") << TestAddress(TestBlock::DeviceLink, 7) << QStringLiteral("80x");
    // One more than 65535, the highest port; cut to 16 bits it would become 0.
    QTest::newRow("port out of range") << TestAddress(TestBlock::DeviceLink, 7) << QStringLiteral("65536");
}

void DeviceLinkTest::openFailures()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    // Set directly, because Configure always fills in DevicePort.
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
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats: index 36
    // gives 252, index 37 gives 259, kept as 3. Lost or swapped pieces therefore show in the
    // comparison.
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7);
    QTest::newRow("orderly close") << false << large;
    // The length is given because the text holds a zero byte: 11 bytes in all, of which a C string
    // would keep the first 9.
    QTest::newRow("reset after a pause") << true << QByteArray("12 34\r\n56\x00\xff", 11);
}

void DeviceLinkTest::peerEndsAfterData()
{
    QFETCH(bool, reset);
    QFETCH(QByteArray, bytes);
    RawPeer peer;
    const QString address = reset ? TestAddress(TestBlock::DeviceLink, 8) : TestAddress(TestBlock::DeviceLink, 9);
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
        // Closes right behind the data, without waiting for it to be read: the link must hand over
        // all 300000 bytes before it raises closed.
        peer.Close();
    }
    QTRY_COMPARE(link.State(), wsClosed);
    QCOMPARE(log.events, (QStringList{"connected ok", "data", "closed"}));
    QCOMPARE(log.received, bytes);
}

void DeviceLinkTest::dataEventRepeatsWhileDataWaits()
{
    RawPeer peer;
    QVERIFY(peer.Listen(TestHostAddress(TestBlock::DeviceLink, 10)));
    DeviceLink link;
    Configure(link, TestAddress(TestBlock::DeviceLink, 10));
    int events = 0;
    QByteArray received;
    // The first call raises the count to 1 and leaves "abc" unread. The peer sends nothing more,
    // so only a repeated event can bring the count to 2 and fetch the bytes.
    link.OnDataAvailable = [&](DeviceLink *sender, quint16) {
        if (++events > 1) // the first event reads nothing
            received += sender->ReadAvailable();
    };
    link.OpenLink();
    QVERIFY(peer.WaitForConnection(3000));
    QTRY_COMPARE(link.State(), wsConnected);
    peer.Send("abc");
    QTRY_COMPARE(received, QByteArray("abc"));
    // Exactly two: once the data has been read, the event stops repeating.
    QCOMPARE(events, 2);
}

void DeviceLinkTest::destroyingOpenLinkRaisesNothing()
{
    RawPeer peer;
    QVERIFY(peer.Listen(TestHostAddress(TestBlock::DeviceLink, 11)));
    EventLog log;
    {
        // The inner block ends the link's life while the log lives on, so an event raised by the
        // destructor would be recorded.
        DeviceLink link;
        log.Attach(link);
        Configure(link, TestAddress(TestBlock::DeviceLink, 11));
        link.OpenLink();
        QVERIFY(peer.WaitForConnection(3000));
        QTRY_COMPARE(log.events, QStringList{"connected ok"});
    }
    QCOMPARE(log.events, QStringList{"connected ok"});
    peer.Receive(1, 2000);
    QTRY_VERIFY(peer.WasReset());
}

// A failed attempt and a name that cannot be resolved each give one line
// with the system's reason; a successful attempt none.
void DeviceLinkTest::failureReasons()
{
    // Shared by both links, so the count of 1 at the end means that the successful attempt added
    // no line.
    QStringList lines;
    DeviceLink refused; // nothing listens on this address
    EventLog log;
    log.Attach(refused);
    refused.OnFailureReason = [&](const QString &line) { lines << line; };
    Configure(refused, u' ' + TestAddress(TestBlock::DeviceLink, 31) + u' ');
    refused.OpenLink();
    QTRY_COMPARE(refused.State(), wsClosed);
    // The address appears without the blanks it was configured with.
    QCOMPARE(lines, QStringList{"connection to " + TestAddress(TestBlock::DeviceLink, 31) + " failed: connection refused"});
    QCOMPARE(log.events, (QStringList{"connected failed", "closed"}));

    RawPeer peer;
    QVERIFY(peer.Listen(TestHostAddress(TestBlock::DeviceLink, 32)));
    DeviceLink accepted;
    accepted.OnFailureReason = [&](const QString &line) { lines << line; };
    Configure(accepted, TestAddress(TestBlock::DeviceLink, 32));
    accepted.OpenLink();
    QVERIFY(peer.WaitForConnection(3000));
    QTRY_COMPARE(accepted.State(), wsConnected);
    QCOMPARE(lines.size(), 1);
    // The unresolvable name is a whole run's case (a network of its own).
}

// Without a free file descriptor no socket can be made: the error event
// comes before OpenLink returns, and the link can be opened later.
void DeviceLinkTest::socketThatCannotBeMadeFailsOpen()
{
#ifdef Q_OS_WIN
    QSKIP("uses a POSIX limit on open files to make socket creation fail");
#else
    RawPeer peer;
    QVERIFY(peer.Listen(TestHostAddress(TestBlock::DeviceLink, 30)));
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    QStringList lines;
    link.OnFailureReason = [&](const QString &line) { lines << line; };
    Configure(link, TestAddress(TestBlock::DeviceLink, 30));

    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    // Lowers only the soft limit, to 512 at most, so that few files fill it: 1024 becomes 512, 256
    // stays. The hard limit is untouched, which lets an ordinary user restore the saved value.
    limit.rlim_cur = qMin<rlim_t>(limit.rlim_cur, 512);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    QList<int> held;
    // Opens files until the system refuses, which leaves no descriptor for a socket.
    for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        held << descriptor;
    link.OpenLink();
    // Results are copied here and compared only after the descriptors and the limit are restored.
    // A failing QCOMPARE leaves the function at once and would otherwise starve the tests that
    // follow.
    const QStringList events = log.events;
    const LinkState state = link.State();
    for (const int descriptor : std::as_const(held))
        ::close(descriptor);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    QCOMPARE(events, QStringList{"error"});
    QCOMPARE(state, wsClosed);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("connection to " + TestAddress(TestBlock::DeviceLink, 30) + " failed: "), qPrintable(lines.first()));
    QTest::qWait(100);
    QCOMPARE(log.events, QStringList{"error"});

    // The same link, not a new one: the failed open must leave nothing behind that blocks a later
    // one.
    link.OpenLink();
    QVERIFY(peer.WaitForConnection(3000));
    QTRY_COMPARE(log.events, (QStringList{"error", "connected ok"}));
#endif
}

void DeviceLinkTest::handlerErrorLeavesLinkConsistent_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("pending"); // an attempt nobody answers, else a connected link
    QTest::addColumn<QString>("operation");
    QTest::newRow("closed event inside CloseLink") << TestAddress(TestBlock::DeviceLink, 33) << false << "close";
    QTest::newRow("closed event inside a send that finds the peer gone") << TestAddress(TestBlock::DeviceLink, 34) << false << "send";
    QTest::newRow("closed event inside a send that abandons the attempt") << TestAddress(TestBlock::DeviceLink, 35) << true << "send";
}

// A handler that ends with an error (an exception) inside an operation: the
// error reaches the caller of the operation, and the link is closed, raises
// nothing more and can be used as a closed link.
void DeviceLinkTest::handlerErrorLeavesLinkConsistent()
{
    QFETCH(QString, address);
    QFETCH(bool, pending);
    QFETCH(QString, operation);
    RawPeer peer;
    NeverAnsweringListener listener;
    if (pending)
        QVERIFY(listener.Listen(QHostAddress(address)));
    else
        QVERIFY(peer.Listen(QHostAddress(address)));
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    // Replaces the handler set by Attach; the other callbacks still log. The event is noted before
    // the throw, so the log proves that the handler ran.
    link.OnSessionClosed = [&](DeviceLink *, quint16) {
        log.events << QStringLiteral("closed");
        throw std::runtime_error("closed handler failed");
    };
    Configure(link, qPrintable(address));
    link.OpenLink();
    if (pending) {
        QTest::qWait(300);
        QCOMPARE(link.State(), wsConnecting);
    } else {
        QVERIFY(peer.WaitForConnection(3000));
        QTRY_COMPARE(link.State(), wsConnected);
        if (operation == u"send") {
            // The loop must not turn between the reset and the send. Otherwise the link would
            // learn of the reset by itself and raise closed outside the try block.
            peer.Reset();
            QThread::msleep(50); // seen by the system, not yet by the link's events
        }
    }

    bool thrown = false;
    try {
        if (operation == u"close")
            link.CloseLink();
        else
            link.SendControl(StopCommand);
    } catch (const std::runtime_error &) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(link.State(), wsClosed);
    const QStringList events = log.events;
    // Only "closed" is counted, because the events before it differ: a pending attempt has no
    // "connected ok".
    QCOMPARE(events.count("closed"), 1);
    link.CloseLink();
    QTest::qWait(100);
    QCOMPARE(log.events, events);
    // Needs no try block: a send on a closed link raises error alone, so the throwing handler is
    // not called.
    link.SendControl(StopCommand);
    QCOMPARE(log.events, events + QStringList{"error"});
    // Only in this row does the link itself end a live connection; in the others the peer has
    // already reset it or none was made. The exception must not keep the peer from seeing the
    // usual end of stream and reset.
    if (!pending && operation == u"close") {
        peer.Receive(1, 2000);
        QVERIFY(peer.EndOfStream());
        QTRY_VERIFY(peer.WasReset());
    }
}

// While the event loop is blocked, arrived data stays with the system;
// ReadAllArrived takes it, ReadAvailable only what the event loop has read.
void DeviceLinkTest::bytesWaitingInTheSystemAreRead()
{
    RawPeer peer;
    QVERIFY(peer.Listen(TestHostAddress(TestBlock::DeviceLink, 36)));
    DeviceLink link;
    EventLog log;
    log.Attach(link);
    Configure(link, TestAddress(TestBlock::DeviceLink, 36));
    link.OpenLink();
    QVERIFY(peer.WaitForConnection(3000));
    QTRY_COMPARE(link.State(), wsConnected);
    peer.Send("read by the event loop ");
    QTRY_COMPARE(log.received, QByteArray("read by the event loop "));

    QByteArray large(60000, 'x'); // within what the system buffers
    // Repeats only after 256 bytes, as 13 is odd: index 19 gives 247, index 20 gives 260, kept as
    // 4.
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 13);
    peer.Send(large);
    QThread::msleep(200); // no event is handled meanwhile: what arrives stays with the system
    // Empty although bytes have arrived: the event loop has not run, so the link has read nothing
    // from the system yet.
    QCOMPARE(link.ReadAvailable(), QByteArray());
    QByteArray taken = link.ReadAllArrived();
    QDeadlineTimer deadline(5000);
    // One call takes only what has arrived so far, so the pieces are joined until all 60000 bytes
    // are there or five seconds have passed. Sleeping with msleep keeps the event loop from
    // reading them first.
    while (taken.size() < large.size() && !deadline.hasExpired()) { // the sender may still be at it
        QThread::msleep(1);
        taken += link.ReadAllArrived();
    }
    QCOMPARE(taken.size(), large.size());
    QVERIFY(taken == large);
    // Draining the socket by hand has raised neither closed nor error.
    QCOMPARE(log.events, (QStringList{"connected ok", "data"}));
}

// Needs no display, but still creates the application object whose event loop the sockets and
// QTRY_ macros depend on.
QTEST_GUILESS_MAIN(DeviceLinkTest)
#include "device_link_test.moc"
