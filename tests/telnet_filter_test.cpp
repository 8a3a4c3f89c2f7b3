// The telnet filter on its own: a stream taken whole and split at every
// point gives the same data and the same answers, the answers never grow
// into an exchange, and what is held back is never lost.

#include "link/TelnetFilter.h"

#include <QTest>

namespace {

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

struct Outcome {
    QByteArray data;
    QByteArray answer;
};

Outcome TakeInPieces(const QList<QByteArray> &pieces, bool recognise = true)
{
    TelnetFilter filter(recognise);
    Outcome outcome;
    for (const QByteArray &piece : pieces) {
        const TelnetFilter::Taken taken = filter.Take(piece);
        outcome.data += taken.data;
        outcome.answer += taken.answer;
    }
    outcome.data += filter.Release();
    return outcome;
}

} // namespace

class TelnetFilterTest : public QObject {
    Q_OBJECT

private slots:
    void streams_data();
    void streams();
    void serverThatKeepsAskingGetsOneAnswer();
    void heldBytesAreData();
    void encodeDoublesFFOnlyForTelnet();
};

void TelnetFilterTest::streams_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("answer");

    // WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY.
    const QByteArray negotiation = Hex("fffb03fffd03fffb01fffe01fffd00fffb00");
    const QByteArray answer = Hex("fffd03fffb03fffe01fffb00fffd00");
    QTest::newRow("negotiation, data with FF") << negotiation + Hex("41ffff42") << Hex("41ff42") << answer;
    // NOP, go ahead, are you there: nothing for the capture, no answer.
    QTest::newRow("commands") << negotiation + Hex("61fff162fff963fff664") << QByteArray("abcd") << answer;
    // COM-PORT-OPTION asked for: refused; its notifications dropped, FF in
    // them doubled.
    QTest::newRow("rfc 2217") << Hex("fffd2c") + "x" + Hex("fffa2c6bffff00fff0") + "y" << QByteArray("xy")
                              << Hex("fffc2c");
    QTest::newRow("subnegotiation first") << Hex("fffa2c0701fff0") + "z" << QByteArray("z") << QByteArray();
    // A subnegotiation that never ends properly ends at the next command.
    QTest::newRow("subnegotiation cut short") << Hex("fffd00fffa2c01fffb03") + "q" << QByteArray("q")
                                              << Hex("fffb00fffd03");
    // Raw: the first bytes are no negotiation, so nothing ever is.
    QTest::newRow("raw, FF first") << Hex("ff41") + negotiation << Hex("ff41") + negotiation << QByteArray();
    QTest::newRow("raw, IAC IAC first") << Hex("ffff") + negotiation << Hex("ffff") + negotiation << QByteArray();
    QTest::newRow("raw, data first") << "a" + negotiation << "a" + negotiation << QByteArray();
    QTest::newRow("raw, unended subnegotiation") << Hex("fffa2c01ff41") << Hex("fffa2c01ff41") << QByteArray();
}

// Whole, and in two pieces at every split point, and byte by byte.
void TelnetFilterTest::streams()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, answer);

    const Outcome whole = TakeInPieces({stream});
    QCOMPARE(whole.data.toHex(), data.toHex());
    QCOMPARE(whole.answer.toHex(), answer.toHex());
    for (qsizetype split = 1; split < stream.size(); ++split) {
        const Outcome two = TakeInPieces({stream.left(split), stream.mid(split)});
        QVERIFY2(two.data == data && two.answer == answer, qPrintable(QStringLiteral("split at %1").arg(split)));
    }
    QList<QByteArray> bytes;
    for (const char byte : stream)
        bytes << QByteArray(1, byte);
    const Outcome single = TakeInPieces(bytes);
    QCOMPARE(single.data.toHex(), data.toHex());
    QCOMPARE(single.answer.toHex(), answer.toHex());

    const Outcome off = TakeInPieces({stream}, false);
    QCOMPARE(off.data, stream);
    QVERIFY(off.answer.isEmpty());
}

// A server that answers every answer with a new request (or repeats its
// own) gets each refusal once, and no answer to a state already in force.
void TelnetFilterTest::serverThatKeepsAskingGetsOneAnswer()
{
    TelnetFilter filter;
    QCOMPARE(filter.Take(Hex("fffb01")).answer, Hex("fffe01")); // WILL ECHO: DONT
    QVERIFY(filter.SpeaksTelnet());
    QByteArray later;
    for (int i = 0; i < 100; ++i)
        later += filter.Take(Hex("fffb01fffd01fffd00fffb03")).answer;
    // DO ECHO refused once; DO BINARY and WILL SGA accepted once.
    QCOMPARE(later.toHex(), Hex("fffc01fffb00fffd03").toHex());
    // Taking an option back is agreed to, once.
    QCOMPARE(filter.Take(Hex("fffe00fffe00")).answer, Hex("fffc00"));
    QCOMPARE(filter.Take(Hex("fffc03fffc03")).answer, Hex("fffe03"));
}

// Bytes held back while they may start a negotiation are data once the
// connection ends, and so is an unended subnegotiation past its limit.
void TelnetFilterTest::heldBytesAreData()
{
    for (const QByteArray &start : {Hex("ff"), Hex("fffb"), Hex("fffa"), Hex("fffa2c01ff")}) {
        TelnetFilter filter;
        QVERIFY(filter.Take(start).data.isEmpty());
        QCOMPARE(filter.Release(), start);
        QVERIFY(filter.Raw());
        QCOMPARE(filter.Take(Hex("fffb01")).data, Hex("fffb01"));
    }
    TelnetFilter filter;
    const QByteArray longStart = Hex("fffa2c") + QByteArray(TelnetFilter::MostHeld, 'x');
    QCOMPARE(filter.Take(longStart).data, longStart);
    QVERIFY(filter.Raw());
}

void TelnetFilterTest::encodeDoublesFFOnlyForTelnet()
{
    const QByteArray bytes = Hex("1bff02ff");
    TelnetFilter raw;
    raw.Take("a");
    QCOMPARE(raw.Encode(bytes), bytes);
    TelnetFilter undecided;
    QCOMPARE(undecided.Encode(bytes), bytes);
    TelnetFilter telnet;
    telnet.Take(Hex("fffb03"));
    QCOMPARE(telnet.Encode(bytes), Hex("1bffff02ffff"));
    QCOMPARE(telnet.Encode(Hex("1b020d00")), Hex("1b020d00"));
}

QTEST_GUILESS_MAIN(TelnetFilterTest)
#include "telnet_filter_test.moc"
