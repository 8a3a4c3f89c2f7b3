#include "DralmoRun.h"
#include "LoopbackPeers.h"
#include "TestAddress.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString Usage = QStringLiteral("please start like this: dralmo.exe <ip address> <file name>");
}

class UsageTest : public QObject {
    Q_OBJECT

private slots:
    void arguments_data();
    void arguments();
};

void UsageTest::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("usageLines");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QStringList>("filesAfter"); // in the working directory, sorted

    QTest::newRow("no argument") << QStringList{} << 1 << 2 << false << QStringList{"calls.txt"};
    QTest::newRow("only the address") << QStringList{TestAddress(TestBlock::Usage, 30)} << 1 << 2 << false
                                      << QStringList{"calls.txt"};
    // The file is still prepared and the link opened; the link reports the
    // missing address and its error handler saves.
    QTest::newRow("empty address, file name") << QStringList{"", "calls.txt"} << 1 << 2 << false
                                              << QStringList{"calls.BAK", "calls.txt"};
    QTest::newRow("three arguments") << QStringList{TestAddress(TestBlock::Usage, 31), "calls.txt", "extra"} << 0 << 0
                                     << true << QStringList{"calls.BAK", "calls.txt"};
}

void UsageTest::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, usageLines);
    QFETCH(int, exitCode);
    QFETCH(bool, connects);
    QFETCH(QStringList, filesAfter);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QByteArray earlier("first\nsecond\r");
    QVERIFY(WriteFileBytes(directory.filePath("calls.txt"), earlier));
    RawPeer peer;
    const QString address = arguments.value(0).isEmpty() ? TestAddress(TestBlock::Usage, 30) : arguments.value(0);
    QVERIFY(peer.Listen(QHostAddress(address)));

    const DralmoRun run = RunDralmo(arguments, directory.path());

    QVERIFY2(run.finished, run.rawStderr.constData());
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.Count(Usage), usageLines);
    QCOMPARE(peer.WaitForConnection(0), connects);
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files, QDir::Name), filesAfter);
    if (filesAfter.contains("calls.BAK")) {
        QCOMPARE(ReadFileBytes(directory.filePath("calls.BAK")), earlier);
        QCOMPARE(ReadFileBytes(directory.filePath("calls.txt")), QByteArray("first\r\nsecond\r\n"));
    } else {
        QCOMPARE(ReadFileBytes(directory.filePath("calls.txt")), earlier);
    }
    if (connects)
        QCOMPARE(peer.Receive(4, 1000), QByteArray::fromHex("1b020d00"));
}

QTEST_GUILESS_MAIN(UsageTest)
#include "usage_test.moc"
