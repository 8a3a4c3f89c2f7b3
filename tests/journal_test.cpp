// The journal an earlier version kept beside the capture file, and its
// recovery on their own: the names beside the capture file, and the exact
// bytes a recovery writes from a journal as a dying run of that version
// left it.

#include "OldJournal.h"
#include "StderrCapture.h"

#include "capture/Recovery.h"
#include "capture/SideFileNames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Write(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}


} // namespace

class JournalTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void sideFileNames_data();
    void sideFileNames();
    void recoveryWritesBaseThenData_data();
    void recoveryWritesBaseThenData();
    void recoveryLeavesSavedFileAlone_data();
    void recoveryLeavesSavedFileAlone();

private:
    std::unique_ptr<QTemporaryDir> m_directory;
};

void JournalTest::init()
{
    m_directory = std::make_unique<QTemporaryDir>();
    QVERIFY(m_directory->isValid());
    QVERIFY(QDir::setCurrent(m_directory->path()));
}

void JournalTest::sideFileNames_data()
{
    QTest::addColumn<QString>("capture");
    QTest::addColumn<bool>("shortJournal");
    QTest::addColumn<bool>("shortLock");

    QTest::newRow("ordinary") << "log/calls.txt" << false << false;
    // 247 + ".journal" = 255; the lock needs room for ".lock.rmlock".
    QTest::newRow("journal just fits") << "log/" + QString(247, u'a') << false << true;
    QTest::newRow("one byte more") << "log/" + QString(248, u'a') << true << true;
    QTest::newRow("lock just fits") << QString(243, u'b') << false << false;
    // Multi-byte characters count as their bytes: 123 x 2 + 1 + 8 = 255; on
    // Windows names count UTF-16 units, and the lock fits as well.
#ifdef _WIN32
    constexpr bool shortTwoByteLock = false;
#else
    constexpr bool shortTwoByteLock = true;
#endif
    QTest::newRow("two-byte characters") << QString(123, QChar(0xe4)) + "x" << false << shortTwoByteLock;
    QTest::newRow("longest name the system takes") << QString(255, u'c') << true << true;
}

void JournalTest::sideFileNames()
{
    QFETCH(QString, capture);
    QFETCH(bool, shortJournal);
    QFETCH(bool, shortLock);

    const QFileInfo info(capture);
    const QString hashed = "dralmo-" + QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(info.fileName()), QCryptographicHash::Sha256).left(8).toHex());
    const QString folder = info.path() + u'/';
    QCOMPARE(JournalFileName(capture), folder + (shortJournal ? hashed : info.fileName()) + ".journal");
    QCOMPARE(LockFileName(capture), folder + (shortLock ? hashed : info.fileName()) + ".lock");
    QVERIFY(QFile::encodeName(QFileInfo(JournalFileName(capture)).fileName()).size() <= 255);
}

void JournalTest::recoveryWritesBaseThenData_data()
{
    QTest::addColumn<QByteArray>("tail"); // what the dying run's last write left

    QTest::newRow("whole records") << QByteArray();
    QTest::newRow("a record cut short") << QByteArray("data 100\nonly part of it");
    QTest::newRow("a header cut short") << QByteArray("dat");
}

// The base is made uniform as a load makes it; the received bytes stay as
// they came; what a dying write left half done is not taken.
void JournalTest::recoveryWritesBaseThenData()
{
    QFETCH(QByteArray, tail);

    const QByteArray base("one\ntwo\rthree\r\n");
    QVERIFY(Write("calls.txt", base));
    QVERIFY(WriteOldJournal(JournalFileName("calls.txt"), &base, "calls.txt",
                            {QByteArrayLiteral("lone\rCR \0 and"), "\nLF\xff"}));
    QVERIFY(Write(JournalFileName("calls.txt"), tail, QIODevice::Append));

    StderrCapture log;
    // The bytes after the base may hold lone breaks: the run goes on from there.
    QCOMPARE(RecoverInterruptedRun("calls.txt"), 17);
    QCOMPARE(Read("calls.txt"), QByteArrayLiteral("one\r\ntwo\r\nthree\r\nlone\rCR \0 and\nLF\xff"));
    QCOMPARE(log.Texts(),
             QStringList{"recovered 17 bytes from an interrupted run started 2026-12-21T06:00:00.000"});
    QCOMPARE(QDir().entryList(QDir::Files), QStringList{"calls.txt"});
}

void JournalTest::recoveryLeavesSavedFileAlone_data()
{
    QTest::addColumn<bool>("inBackup");
    QTest::addColumn<QByteArray>("capture"); // what the file holds now
    QTest::addColumn<bool>("kept");           // the journal is kept as unmatched

    const QByteArray saved("base\r\ndata\n");
    QTest::newRow("saved over its base") << false << saved << false;
    QTest::newRow("saved, base in the backup") << true << saved << false;
    QTest::newRow("its save held edits") << false << QByteArray("base\r\nedited") << true;
    QTest::newRow("base in the backup, file written by someone else") << true << QByteArray("other") << true;
}

// A run that died after its save (or a recovery that died after its write)
// left only its journal: the file is left as it is, never given the bytes
// twice; a file that fits neither way keeps the journal beside it.
void JournalTest::recoveryLeavesSavedFileAlone()
{
    QFETCH(bool, inBackup);
    QFETCH(QByteArray, capture);
    QFETCH(bool, kept);

    const QByteArray base("base\n");
    if (inBackup)
        QVERIFY(Write("calls.BAK", base));
    QVERIFY(WriteOldJournal(JournalFileName("calls.txt"), &base, inBackup ? "calls.BAK" : "calls.txt", {"data\n"}));
    QVERIFY(Write("calls.txt", capture));

    StderrCapture log;
    RecoverInterruptedRun("calls.txt");
    QCOMPARE(Read("calls.txt"), capture);
    QCOMPARE(log.Texts().size(), kept ? 1 : 0);
    QCOMPARE(QDir().entryList({"calls.txt.journal.unmatched-*"}).size(), kept ? 1 : 0);
    QVERIFY(!QFileInfo::exists("calls.txt.journal"));
}

QTEST_GUILESS_MAIN(JournalTest)
#include "journal_test.moc"
