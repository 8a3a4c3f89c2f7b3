// Making line breaks uniform and finding lone ones, on bytes that come in
// pieces cut anywhere.

#include "store/LineBreaks.h"

#include <QTest>

class LineBreaksTest : public QObject {
    Q_OBJECT

private slots:
    void inPieces_data();
    void inPieces();
};

void LineBreaksTest::inPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("uniform");
    QTest::addColumn<int>("firstLone"); // -1: none

    QTest::newRow("CR LF only") << QByteArray("ab\r\ncd\r\n") << QByteArray("ab\r\ncd\r\n") << -1;
    QTest::newRow("no break") << QByteArray("abcdef") << QByteArray("abcdef") << -1;
    QTest::newRow("lone LF") << QByteArray("ab\r\ncd\nef") << QByteArray("ab\r\ncd\r\nef") << 6;
    QTest::newRow("lone LF first") << QByteArray("\nab") << QByteArray("\r\nab") << 0;
    QTest::newRow("lone CR") << QByteArray("ab\rcd\r\n") << QByteArray("ab\r\ncd\r\n") << 2;
    QTest::newRow("CR CR LF") << QByteArray("ab\r\r\n") << QByteArray("ab\r\n\r\n") << 2;
    QTest::newRow("LF CR") << QByteArray("a\r\n\n\rb") << QByteArray("a\r\n\r\n\r\nb") << 3;
    QTest::newRow("lone CR, then lone LF") << QByteArray("a\r\nCR\r and LF\n") << QByteArray("a\r\nCR\r\n and LF\r\n")
                                           << 5;
    QTest::newRow("CR at the end") << QByteArray("ab\r\ncd\r") << QByteArray("ab\r\ncd\r\n") << 6;
    QTest::newRow("only a CR") << QByteArray("\r") << QByteArray("\r\n") << 0;
    QTest::newRow("zero bytes and high bytes") << QByteArray("\0\xff\r\n\x80", 5) << QByteArray("\0\xff\r\n\x80", 5)
                                               << -1;
}

// Whole, cut in two at every place, and byte by byte: the same result.
void LineBreaksTest::inPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, uniform);
    QFETCH(int, firstLone);

    QList<QList<QByteArray>> cuts{{bytes}};
    for (qsizetype at = 1; at < bytes.size(); ++at)
        cuts.append({bytes.left(at), bytes.mid(at)});
    QList<QByteArray> single;
    for (const char c : bytes)
        single.append(QByteArray(1, c));
    cuts.append(single);

    for (const QList<QByteArray> &pieces : cuts) {
        QByteArray out;
        bool afterCr = false;
        LoneBreakFinder finder(100);
        for (const QByteArray &piece : pieces) {
            AppendUniform(out, piece, afterCr);
            finder.Feed(piece);
        }
        finder.End();
        QCOMPARE(out, uniform);
        QCOMPARE(finder.Found(), firstLone < 0 ? -1 : 100 + firstLone);
    }
}

QTEST_APPLESS_MAIN(LineBreaksTest)
#include "line_breaks_test.moc"
