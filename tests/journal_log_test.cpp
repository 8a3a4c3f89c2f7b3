// Where standard error is the systemd journal (JOURNAL_STREAM names its
// device and inode), each log line starts with its priority as "<N>", so
// that `journalctl -p warning` shows what went wrong and nothing routine;
// anywhere else the log has no such prefix, also where JOURNAL_STREAM is
// inherited but standard error went elsewhere.

#include "DralmoRun.h"
#include "TestAddress.h"
#include "TestDevices.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs dralmo with JOURNAL_STREAM naming its own standard error (a pipe of
// the test's, as the journal's stream is a socket of systemd's), or naming
// another file while standard error is that pipe.
QStringList JournalWrapper(bool namesStderr)
{
#ifdef _WIN32
    Q_UNUSED(namesStderr);
    return {};
#else
    const QString stream = namesStderr ? QStringLiteral("$(stat -L -c %d:%i /proc/self/fd/2)")
                                       : QStringLiteral("$(stat -L -c %d:%i /proc/self/fd/0)");
    return {QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("JOURNAL_STREAM=%1 exec \"$@\"").arg(stream), QStringLiteral("sh")};
#endif
}

// Each line's level ("" without a prefix) and its text after the time stamp.
struct LogEntry {
    QString level;
    QString text;
};

QList<LogEntry> Entries(const QByteArray &stderrBytes)
{
    static const QRegularExpression line(
        QStringLiteral("^(<\\d>)?\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
    QList<LogEntry> entries;
    for (const QString &text : QString::fromLocal8Bit(stderrBytes).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text);
        entries.append(match.hasMatch() ? LogEntry{match.captured(1), match.captured(2)}
                                        : LogEntry{QStringLiteral("?"), text});
    }
    return entries;
}

QString Described(const QList<LogEntry> &entries)
{
    QStringList lines;
    for (const LogEntry &entry : entries)
        lines << entry.level + u' ' + entry.text;
    return lines.join(u'\n');
}

} // namespace

class JournalLogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifdef _WIN32
        QSKIP("Windows has no systemd journal: the log has no priorities there");
#endif
    }

    // A refused connection under the journal: the failure and the status
    // that follows from it are errors, the exit status a warning, the rest
    // information. Without the journal the same lines come without prefix.
    void refusedConnection_data()
    {
        QTest::addColumn<bool>("journal");
        QTest::newRow("journal") << true;
        QTest::newRow("elsewhere") << false;
    }

    void refusedConnection()
    {
        QFETCH(bool, journal);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString address = TestAddress(TestBlock::JournalLog, journal ? 1 : 2);
        const DralmoRun run = RunDralmo({address, QStringLiteral("calls.txt")}, work.path(), 20000,
                                        JournalWrapper(journal));
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        const QList<LogEntry> entries = Entries(run.rawStderr);
        const auto levelOf = [&](const QString &text) {
            for (const LogEntry &entry : entries) {
                if (entry.text == text)
                    return entry.level;
            }
            return QStringLiteral("missing");
        };
        const auto level = [journal](const char *prefix) { return journal ? QString::fromLatin1(prefix) : QString(); };
        QVERIFY2(levelOf("connection to " + address + " failed: connection refused") == level("<3>"),
                 qPrintable(Described(entries)));
        QVERIFY2(levelOf(QStringLiteral("connection error")) == level("<3>"), qPrintable(Described(entries)));
        QVERIFY2(levelOf(QStringLiteral("exit status 1")) == level("<4>"), qPrintable(Described(entries)));
        QVERIFY2(levelOf(QStringLiteral("no earlier capture")) == level("<6>"), qPrintable(Described(entries)));
        for (const LogEntry &entry : entries)
            QVERIFY2(journal ? !entry.level.isEmpty() && entry.level != u'?' : entry.level.isEmpty(),
                     qPrintable(Described(entries)));
    }

    // A whole capture that goes as it should, continuing an earlier file:
    // nothing above information, so that a warning in the journal always
    // means something.
    void routineCaptureIsInformation()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QVERIFY(WriteFileBytes(work.filePath(QStringLiteral("calls.txt")), "earlier\r\n"));
        const QHostAddress address = TestHostAddress(TestBlock::JournalLog, 3);
        ScriptedDevice device(address, {{100, DeviceStep::Send, "line 1\r\n"}, {100, DeviceStep::Send, "line 2\r\n"}});
        QVERIFY(device.Start());
        const DralmoRun run = RunDralmo({address.toString(), QStringLiteral("calls.txt")}, work.path(), 20000,
                                        JournalWrapper(true));
        device.Finish();
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(ReadFileBytes(work.filePath(QStringLiteral("calls.txt"))), QByteArray("earlier\r\nline 1\r\nline 2\r\n"));
        const QList<LogEntry> entries = Entries(run.rawStderr);
        QVERIFY(entries.size() >= 4);
        for (const LogEntry &entry : entries)
            QVERIFY2(entry.level == u"<6>", qPrintable(Described(entries)));
    }
};

QTEST_GUILESS_MAIN(JournalLogTest)
#include "journal_log_test.moc"
