// Whole runs against serial-port servers as sites set them up: servers in
// telnet or RFC 2217 mode (scripted, and Debian's ser2net where installed),
// addresses typed the way people type them, and the log's reason for every
// way a connection fails or ends.

#include "DeviceTexts.h"
#include "DralmoRun.h"
#include "LoopbackPeers.h"
#include "TestAddress.h"
#include "TestDevices.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <map>
#include <memory>
#include <utility>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

const QString Usage = QStringLiteral("please start like this: dralmo.exe <ip address> <file name>");

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// What ser2net sends first in telnet mode (WILL SGA, DO SGA, WILL ECHO,
// DONT ECHO, DO BINARY, WILL BINARY), and what dralmo answers to it: SGA
// and BINARY accepted both ways, ECHO refused.
const QByteArray Negotiation = Hex("fffb03fffd03fffb01fffe01fffd00fffb00");
const QByteArray NegotiationAnswer = Hex("fffd03fffb03fffe01fffb00fffd00");

QString TelnetNotice(const QString &address)
{
    return QStringLiteral("the server at %1 speaks telnet: its negotiation is answered and kept out of the capture")
        .arg(address);
}

// Runs whose scripted server speaks telnet, or raw with bytes that look
// like it: what the capture file holds, what dralmo answered (between its
// start and stop codes), and whether it took the server for telnet.
struct TelnetCase {
    DeviceScript script;
    QByteArray capture;
    QByteArray answers;
    bool telnet = true;
    bool recognitionOff = false;
    bool serverCloses = false; // then the stop code finds no connection: status 1
};

std::map<QString, TelnetCase> TelnetCases()
{
    using S = DeviceStep;
    std::map<QString, TelnetCase> cases;
    cases["negotiation first"] = {{{50, S::Send, Negotiation}, {100, S::Send, "call 1\r\n"}}, "call 1\r\n",
                                  NegotiationAnswer};
    // Held back while it may be a negotiation, then taken whole.
    cases["negotiation split over sends"] = {
        {{50, S::Send, Hex("ff")}, {100, S::Send, Hex("fb")}, {100, S::Send, Hex("03ff")},
         {100, S::Send, Hex("fd03") + "call 1"}},
        "call 1", Hex("fffd03fffb03")};
    // Terminal type (24) is refused; SGA is in force already: no answer.
    cases["negotiation in the middle"] = {
        {{50, S::Send, Negotiation + "first "}, {100, S::Send, "half" + Hex("fffd18fffb03") + "second"}},
        "first halfsecond", NegotiationAnswer + Hex("fffc18")};
    cases["IAC IAC is one FF"] = {{{50, S::Send, Negotiation + Hex("41ffff42ffffff")}, {100, S::Send, Hex("ff43")}},
                                  Hex("41ff42ffff43"), NegotiationAnswer};
    // RFC 2217: the server asks for COM-PORT-OPTION (refused) and notifies
    // a line state anyway; a subnegotiation may also come first.
    cases["subnegotiation"] = {
        {{50, S::Send, Negotiation + Hex("fffd2c") + "a" + Hex("fffa2c6b31fff0") + "b"},
         {100, S::Send, Hex("fffa2c07ffff01fff0") + "c"}},
        "abc", NegotiationAnswer + Hex("fffc2c")};
    cases["subnegotiation first"] = {{{50, S::Send, Hex("fffa2c6b31fff0") + "data"}}, "data", QByteArray()};
    cases["server repeats its negotiation"] = {
        {{50, S::Send, Negotiation + "one "}, {100, S::Send, Negotiation + Hex("fffd2c") + "two "},
         {100, S::Send, Negotiation + Hex("fffd2c") + "three"}},
        "one two three", NegotiationAnswer + Hex("fffc2c")};
    // A raw device whose data starts with FF: every byte is data, also a
    // negotiation's bytes later on and an FF alone at the very end.
    cases["raw data starting with FF"] = {
        {{50, S::Send, Hex("ff01") + "x" + Negotiation}, {100, S::Send, Hex("ffff")}},
        Hex("ff01") + "x" + Negotiation + Hex("ffff"), QByteArray(), false};
    cases["raw data that is one FF"] = {{{50, S::Send, Hex("ff")}}, Hex("ff"), QByteArray(), false};
    cases["one FF, then the server closes"] = {{{50, S::Send, Hex("ff")}, {100, S::Close, {}}}, Hex("ff"),
                                               QByteArray(), false, false, true};
    cases["recognition turned off"] = {{{50, S::Send, Negotiation + "call 1"}}, Negotiation + "call 1",
                                       QByteArray(), false, true};
    return cases;
}

struct TelnetRun {
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<ScriptedDevice> device;
    QProcess *process = nullptr;
    QString address;
};

// Servers that fail or end the connection, and the log's lines for it (%1:
// the address), before the status lines.
struct FailureCase {
    enum Server { Closes, Resets, Refusing, NeverAnswering } server;
    QStringList log;
};

std::map<QString, FailureCase> FailureCases()
{
    std::map<QString, FailureCase> cases;
    cases["server closes"] = {FailureCase::Closes,
                              {"connected to %1", PeerEndedLine("%1", false), NoConnetion, ConnectionError}};
    cases["server resets"] = {FailureCase::Resets,
                              {"connected to %1", PeerEndedLine("%1", true), NoConnetion, ConnectionError}};
    // No "connected to" line after a failed attempt.
    cases["refused"] = {FailureCase::Refusing,
                        {"connection to %1 failed: connection refused", NoConnetion, ConnectionError}};
    cases["no answer"] = {FailureCase::NeverAnswering, {"no answer from %1 in 3.0 s", NoConnetion, ConnectionError}};
    return cases;
}

struct FailureRun {
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<ScriptedDevice> device;
    std::unique_ptr<NeverAnsweringListener> silent;
    QProcess *process = nullptr;
    QString address;
};

// A refused address: the line that says why.
QString Refusal(const QString &text, const QString &why)
{
    return QStringLiteral("cannot use the address \"%1\": %2").arg(text, why);
}

const QString NotIPv4 = QStringLiteral("an IPv4 address is four decimal numbers from 0 to 255, as in 192.0.2.10");

// A private network namespace with only loopback, where nothing else of
// the suite listens; empty where it cannot be made.
QStringList PrivateNetwork()
{
    const QStringList wrapper{"unshare", "--net", "sh", "-c", "ip link set lo up 2>/dev/null; exec \"$0\" \"$@\""};
    QProcess probe;
    probe.start(wrapper.first(), wrapper.mid(1) + QStringList{"true"});
    if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {};
    return wrapper;
}

} // namespace

class ServerLinkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void telnetServers_data();
    void telnetServers();
    void refusedAddresses_data();
    void refusedAddresses();
    void leadingZerosAreDecimal();
    void hostWithPort8000();
    void namesAndIPv6InAPrivateNetwork();
    void failureReasons_data();
    void failureReasons();
    void versionAlone();
    void throughSer2net_data();
    void throughSer2net();

private:
    std::map<QString, TelnetRun> m_telnetRuns;
    std::map<QString, FailureRun> m_failureRuns;
};

// The telnet and failure runs each wait for the idle period: they run side
// by side.
void ServerLinkTest::initTestCase()
{
    int index = 1;
    for (auto &[name, c] : TelnetCases()) {
        TelnetRun run;
        run.address = TestAddress(TestBlock::ServerLink, 100 + index++);
        run.directory = std::make_unique<QTemporaryDir>();
        QVERIFY(run.directory->isValid());
        run.device = std::make_unique<ScriptedDevice>(QHostAddress(run.address), c.script);
        QVERIFY(run.device->Start());
        const QByteArray given = qgetenv("DRALMO_TELNET");
        qputenv("DRALMO_TELNET", c.recognitionOff ? "off" : "");
        run.process = StartDralmo({run.address, "calls.txt"}, run.directory->path());
        qputenv("DRALMO_TELNET", given);
        m_telnetRuns.emplace(name, std::move(run));
    }
    index = 1;
    for (const auto &[name, c] : FailureCases()) {
        FailureRun run;
        run.address = TestAddress(TestBlock::ServerLink, 200 + index++);
        run.directory = std::make_unique<QTemporaryDir>();
        QVERIFY(run.directory->isValid());
        if (c.server == FailureCase::Closes || c.server == FailureCase::Resets) {
            const DeviceStep::Action end = c.server == FailureCase::Closes ? DeviceStep::Close : DeviceStep::Reset;
            run.device = std::make_unique<ScriptedDevice>(
                QHostAddress(run.address), DeviceScript{{50, DeviceStep::Send, "call"}, {50, end, {}}});
            QVERIFY(run.device->Start());
        } else if (c.server == FailureCase::NeverAnswering) {
            run.silent = std::make_unique<NeverAnsweringListener>();
            QVERIFY(run.silent->Listen(QHostAddress(run.address)));
        }
        run.process = StartDralmo({run.address, "calls.txt"}, run.directory->path());
        m_failureRuns.emplace(name, std::move(run));
    }
}

void ServerLinkTest::telnetServers_data()
{
    QTest::addColumn<QString>("name");
    for (const auto &entry : TelnetCases())
        QTest::newRow(qPrintable(entry.first)) << entry.first;
}

void ServerLinkTest::telnetServers()
{
    QFETCH(QString, name);
    const TelnetCase c = TelnetCases().at(name);
    TelnetRun &run = m_telnetRuns.at(name);
    const DralmoRun result = FinishDralmo(std::exchange(run.process, nullptr));
    const DeviceRecord device = run.device->Finish();

    QVERIFY2(result.finished, result.rawStderr.constData());
    QCOMPARE(result.exitCode, c.serverCloses ? 1 : 0);
    QCOMPARE(ReadFileBytes(run.directory->filePath("calls.txt")).toHex(), c.capture.toHex());
    QCOMPARE(device.received.toHex(), (StartCode + c.answers + (c.serverCloses ? QByteArray() : StopCode)).toHex());
    QCOMPARE(result.Count(TelnetNotice(run.address)), c.telnet ? 1 : 0);
}

void ServerLinkTest::refusedAddresses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal");

    const auto row = [](const char *name, const QString &text, const QString &why) {
        QTest::newRow(name) << QStringList{text, "calls.txt"} << Refusal(text.trimmed(), why);
    };
    // The system would take these for 127.0.0.1 or 127.0.0.8: never.
    row("blanks only", "   ", "it is empty");
    row("short form", "127.1", NotIPv4);
    row("three numbers", "192.0.2", NotIPv4);
    row("five numbers", "192.0.2.10.1", NotIPv4);
    row("number above 255", "192.0.2.256", NotIPv4);
    row("hexadecimal", "0x7f.0.0.1", NotIPv4);
    row("one number", "2130706433", NotIPv4);
    row("four digits", "127.0.0.0010", NotIPv4);
    row("name ending in a number", "server.7", NotIPv4);
    row("another port", "192.0.2.10:23", "dralmo always connects to port 8000; give the server's address alone");
    row("no host before the port", ":8000", "no host before the port");
    row("brackets", "[::1]", "give an IPv6 address without brackets");
    row("brackets and port", "[::1]:8000", "give an IPv6 address without brackets");
    row("scheme", "tcp://192.0.2.10", "give the server's address alone, without a scheme");
    row("blank inside", " 192.0.2.10 8000 ", "it has a blank inside");
    row("option", "--help", "it is an option; dralmo takes the server's address and the file's name");
    row("version with a file", "--version", "it is an option; dralmo takes the server's address and the file's name");
    row("not a name", "serial#2", "neither an IPv4 address, an IPv6 address nor a host name");
    row("label ending in a hyphen", "serial-.site", "neither an IPv4 address, an IPv6 address nor a host name");
    row("two double colons", "fe80::1::2", "not a valid IPv6 address");
    QTest::newRow("only the address, refused") << QStringList{"127.1"} << Refusal("127.1", NotIPv4);
}

// Refused at start-up with status 2, the reason and the usage line, before
// anything is done to the folder: no backup, no line-break pass, no lock.
void ServerLinkTest::refusedAddresses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QByteArray earlier("earlier\nlone breaks\r");
    QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), earlier));

    const DralmoRun run = RunDralmo(arguments, directory.path());

    QVERIFY2(run.finished, run.rawStderr.constData());
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.log, (QStringList{refusal, Usage}));
    QCOMPARE(run.report, QStringList{"exit status 2"});
    QCOMPARE(QDir(directory.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"calls.txt"});
    QCOMPARE(ReadFileBytes(directory.filePath("calls.txt")), earlier);
}

// 127.B.0.010 is 127.B.0.10, which the status names; the system's own
// reading (octal) would reach 127.B.0.8.
void ServerLinkTest::leadingZerosAreDecimal()
{
    const QString decimal = TestAddress(TestBlock::ServerLink, 10);
    const QString octal = TestAddress(TestBlock::ServerLink, 8);
    const QString typed = decimal.left(decimal.lastIndexOf(u'.')) + QStringLiteral(".010");
    RawPeer wrong;
    QVERIFY(wrong.Listen(QHostAddress(octal)));
    ScriptedDevice device(QHostAddress(decimal), {{50, DeviceStep::Send, "call"}});
    QVERIFY(device.Start());
    QTemporaryDir directory;
    QVERIFY(directory.isValid());

    const DralmoRun run = RunDralmo({typed, "calls.txt"}, directory.path());
    const DeviceRecord record = device.Finish();

    QVERIFY2(run.finished, run.rawStderr.constData());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(record.accepted);
    QCOMPARE(record.received, StartCode + StopCode);
    QVERIFY(!wrong.WaitForConnection(0));
    QCOMPARE(run.log.value(0), "connected to " + decimal);
    QCOMPARE(ReadFileBytes(directory.filePath("calls.txt")), QByteArray("call"));
}

void ServerLinkTest::hostWithPort8000()
{
    const QString address = TestAddress(TestBlock::ServerLink, 11);
    ScriptedDevice device(QHostAddress(address), {{50, DeviceStep::Send, "call"}});
    QVERIFY(device.Start());
    QTemporaryDir directory;
    QVERIFY(directory.isValid());

    const DralmoRun run = RunDralmo({address + ":8000", "calls.txt"}, directory.path());
    const DeviceRecord record = device.Finish();

    QVERIFY2(run.finished, run.rawStderr.constData());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(record.received, StartCode + StopCode);
    QCOMPARE(run.log.value(0), "connected to " + address);
}

// A name and an IPv6 address are addresses (not status 2): in a network of
// their own nothing listens, so each attempt is refused, after the log has
// named the numeric address a name stands for. Only `localhost` is looked up.
void ServerLinkTest::namesAndIPv6InAPrivateNetwork()
{
    const QStringList wrapper = PrivateNetwork();
    if (wrapper.isEmpty())
        QSKIP("needs a private network namespace with only loopback (unshare --net: Linux, as root)");
    const struct {
        QString argument;
        QStringList log;
    } cases[] = {
        {"localhost", {"connecting to localhost at 127.0.0.1", "connection to localhost failed: connection refused",
                       NoConnetion, ConnectionError}},
        {"::1", {"connection to ::1 failed: connection refused", NoConnetion, ConnectionError}},
        {"localhost:8000", {"connecting to localhost at 127.0.0.1",
                            "connection to localhost failed: connection refused", NoConnetion, ConnectionError}},
    };
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QList<QProcess *> processes;
    for (const auto &c : cases) {
        const QString folder = directory.filePath(QString::number(processes.size()));
        QVERIFY(QDir().mkdir(folder));
        processes << StartDralmo({c.argument, "calls.txt"}, folder, wrapper);
    }
    for (const auto &c : cases) {
        const DralmoRun run = FinishDralmo(processes.takeFirst());
        QVERIFY2(run.finished, run.rawStderr.constData());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.log, c.log);
    }
}

void ServerLinkTest::failureReasons_data()
{
    QTest::addColumn<QString>("name");
    for (const auto &entry : FailureCases())
        QTest::newRow(qPrintable(entry.first)) << entry.first;
}

void ServerLinkTest::failureReasons()
{
    QFETCH(QString, name);
    const FailureCase c = FailureCases().at(name);
    FailureRun &launched = m_failureRuns.at(name);
    const DralmoRun run = FinishDralmo(std::exchange(launched.process, nullptr));

    QVERIFY2(run.finished, run.rawStderr.constData());
    QCOMPARE(run.exitCode, 1);
    QStringList expected;
    for (const QString &line : c.log)
        expected << line.arg(launched.address);
    QStringList actual = run.log;
    // The time without an answer is the idle period, give or take the
    // machine's load.
    static const QRegularExpression noAnswer(QStringLiteral("^(no answer from \\S+ in )(\\d+\\.\\d) s$"));
    for (QString &line : actual) {
        const QRegularExpressionMatch match = noAnswer.match(line);
        if (match.hasMatch()) {
            const double seconds = match.captured(2).toDouble();
            QVERIFY2(seconds >= 2.9 && seconds <= 4.5, qPrintable(line));
            line = match.captured(1) + QStringLiteral("3.0 s");
        }
    }
    QCOMPARE(actual, expected);
}

void ServerLinkTest::versionAlone()
{
    QProcess process;
    process.start(QStringLiteral(DRALMO_BIN), {"--version"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
#ifdef Q_OS_WIN
    const QByteArray lineEnd("\r\n"); // standard output is a text stream there
#else
    const QByteArray lineEnd("\n");
#endif
    QCOMPARE(process.readAllStandardOutput(), QByteArray("dralmo " DRALMO_VERSION) + lineEnd);
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

void ServerLinkTest::throughSer2net_data()
{
    QTest::addColumn<QString>("accepter");
    QTest::addColumn<bool>("telnet");
    QTest::addColumn<int>("index");
    QTest::newRow("raw") << "tcp" << false << 30;
    QTest::newRow("telnet") << "telnet,tcp" << true << 31;
    QTest::newRow("rfc2217") << "telnet(rfc2217),tcp" << true << 32;
}

// A serial line through ser2net: socat makes a pty pair, ser2net exports
// one end, and a device on the other end waits for the start code, sends
// call records with every byte value in them, and records what it gets.
void ServerLinkTest::throughSer2net()
{
#ifdef Q_OS_WIN
    QSKIP("ser2net and pty pairs are Linux's");
#else
    QFETCH(QString, accepter);
    QFETCH(bool, telnet);
    QFETCH(int, index);
    const QString ser2net = QStandardPaths::findExecutable(QStringLiteral("ser2net"), {"/usr/sbin", "/usr/bin"});
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (ser2net.isEmpty() || socat.isEmpty())
        QSKIP("needs ser2net and socat (Debian packages ser2net, socat)");

    if (PrivateNetwork().isEmpty())
        QSKIP("needs a private network namespace (unshare --net: Linux, as root)");

    const QString address = TestAddress(TestBlock::ServerLink, index);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString server = directory.filePath("server-end");
    const QString deviceEnd = directory.filePath("device-end");

    QProcess pair;
    pair.start(socat, {"pty,raw,echo=0,link=" + server, "pty,raw,echo=0,link=" + deviceEnd});
    QVERIFY(pair.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(server) && QFileInfo::exists(deviceEnd), 5000);

    // ser2net 4's own configuration: no banner, one client.
    const QString config = directory.filePath("ser2net.yaml");
    QVERIFY(WriteFileBytes(config, QStringLiteral("connection: &line\n"
                                                  "  accepter: %1,%2,8000\n"
                                                  "  connector: serialdev,%3,115200n81,local\n"
                                                  "  options:\n"
                                                  "    kickolduser: false\n")
                                       .arg(accepter, address, server)
                                       .toUtf8()));
    // ser2net and dralmo in a network of their own: ser2net looks its
    // address up with AI_ADDRCONFIG, which finds nothing where loopback's
    // 127.0.0.1 is the only address, so the namespace gets the test address
    // as well. The run waits until ser2net listens and ends it afterwards.
    const QString script = QStringLiteral(
        "ip link set lo up && ip addr add %1/32 dev lo || exit 97\n"
        "%2 -n -u -c '%3' -P '%4' >'%5' 2>&1 & server=$!\n"
        "i=0\n"
        "until grep -q ':1F40 00000000:0000 0A' /proc/net/tcp; do\n"
        "  i=$((i + 1)); [ $i -gt 200 ] && { kill $server; exit 98; }; sleep 0.05\n"
        "done\n"
        "\"$0\" \"$@\"; status=$?\n"
        "kill $server; wait $server\n"
        "exit $status\n")
                               .arg(address, ser2net, config, directory.filePath("ser2net.pid"),
                                    directory.filePath("ser2net.log"));
    const QStringList wrapper{"unshare", "--net", "sh", "-c", script};

    QByteArray records;
    for (int i = 0; i < 20; ++i)
        records += QByteArray("call ") + QByteArray::number(i)
                   + QByteArrayLiteral(" \x1b\xff\xfb\x01\xff\xff\x00\r\n");
    for (int value = 0; value < 256; ++value)
        records += char(value);

    QByteArray received;
    bool sawStart = false;
    QThread *device = QThread::create([&] {
        const int fd = ::open(deviceEnd.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return;
        const auto readFor = [&](int ms) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < ms) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0) {
                    char buffer[4096];
                    const ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n > 0)
                        received.append(buffer, n);
                }
                if (received.contains(sawStart ? StopCode : StartCode))
                    return;
            }
        };
        readFor(10000);
        sawStart = received.contains(StartCode);
        if (sawStart) {
            for (qsizetype at = 0; at < records.size(); at += 100) {
                const QByteArray piece = records.mid(at, 100);
                if (::write(fd, piece.constData(), size_t(piece.size())) != piece.size())
                    break;
                QThread::msleep(20);
            }
        }
        readFor(6000);
        ::close(fd);
    });
    device->start();

    const DralmoRun run = RunDralmo({address, "calls.txt"}, directory.path(), 20000, wrapper);
    while (!device->wait(QDeadlineTimer(5)))
        QCoreApplication::processEvents();
    delete device;
    pair.terminate();
    pair.waitForFinished(3000);

    QVERIFY2(run.finished, run.rawStderr.constData());
    QVERIFY2(sawStart, (received.toHex() + "\n" + run.rawStderr + ReadFileBytes(directory.filePath("ser2net.log")))
                           .constData());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ReadFileBytes(directory.filePath("calls.txt")).toHex(), records.toHex());
    QCOMPARE(received.toHex(), (StartCode + StopCode).toHex());
    QCOMPARE(run.Count(TelnetNotice(address)), telnet ? 1 : 0);
#endif
}

QTEST_GUILESS_MAIN(ServerLinkTest)
#include "server_link_test.moc"
