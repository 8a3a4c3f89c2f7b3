#include "store/UniformPass.h"

#include "store/FileError.h"
#include "store/LineBreaks.h"
#include "store/ReplaceFile.h"
#include "store/StagedNames.h"
#include "fs/DiskSync.h"
#include "log/StderrLog.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 Chunk = 1024 * 1024;

// The record: a head line of fixed length, the part as it was (to put back
// when putting the new one in fails), then the converted part.
struct RecordHead {
    qint64 from = -1;     // where the part starts in the capture file
    qint64 oldSize = -1;  // the capture file's size before
    qint64 length = -1;   // the converted part's length
};

constexpr int HeadLength = 80;

QByteArray HeadLine(const RecordHead &head)
{
    QByteArray line = QByteArrayLiteral("dralmo breaks ") + QByteArray::number(head.from) + ' '
                      + QByteArray::number(head.oldSize) + ' ' + QByteArray::number(head.length);
    return line.leftJustified(HeadLength - 1, ' ') + '\n';
}

bool ReadHead(QFile &record, RecordHead &head)
{
    const QByteArray line = record.read(HeadLength);
    const QList<QByteArray> words = line.simplified().split(' ');
    if (line.size() != HeadLength || !line.endsWith('\n') || words.size() != 5 || words[0] != "dralmo"
        || words[1] != "breaks")
        return false;
    bool a = false, b = false, c = false;
    head = {words[2].toLongLong(&a), words[3].toLongLong(&b), words[4].toLongLong(&c)};
    return a && b && c && head.from >= 0 && head.oldSize >= head.from && head.length >= 0;
}

qint64 RecordSize(const RecordHead &head)
{
    return HeadLength + (head.oldSize - head.from) + head.length;
}

// Copies `count` bytes from `in` (at its position) to `out` (at its
// position); false when either fails.
bool CopyBytes(QFile &in, QFile &out, qint64 count)
{
    QByteArray buffer(Chunk, Qt::Uninitialized);
    while (count > 0) {
        const qint64 n = in.read(buffer.data(), qMin(count, Chunk));
        if (n <= 0 || out.write(buffer.constData(), n) != n)
            return false;
        count -= n;
    }
    return true;
}

// Converts [from, end) of `in` into `out`; the converted length, -1 on failure.
qint64 Convert(QFile &in, qint64 from, QIODevice &out)
{
    if (!in.seek(from))
        return -1;
    QByteArray buffer(Chunk, Qt::Uninitialized);
    QByteArray converted;
    bool afterCr = false;
    qint64 length = 0;
    for (;;) {
        const qint64 n = in.read(buffer.data(), Chunk);
        if (n < 0)
            return -1;
        if (n == 0)
            return length;
        converted.clear();
        AppendUniform(converted, QByteArrayView(buffer.constData(), n), afterCr);
        if (out.write(converted) != converted.size())
            return -1;
        length += converted.size();
    }
}

// The first lone break at or after `from` (or the CR just before it), -1 if none.
qint64 FirstLoneBreak(QFile &in, qint64 from)
{
    const qint64 start = qMax<qint64>(0, from - 1);
    if (!in.seek(start))
        return -1;
    char before = 0;
    if (start < from && !in.getChar(&before))
        return -1;
    LoneBreakFinder finder(from, before);
    QByteArray buffer(Chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), Chunk);
        if (n <= 0)
            break;
        if (finder.Feed(QByteArrayView(buffer.constData(), n)))
            return finder.Found();
    }
    finder.End();
    return finder.Found();
}

// Puts the record's part into the capture file at its place; the record
// goes. Where that fails (a full disk), the old part is put back: false.
// Throws FileError when even that fails; the record stays for the next run.
bool Apply(const QString &fileName, const QString &target, QFile &record, const RecordHead &head)
{
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite)) {
        LogLine(QStringLiteral("cannot make the line breaks of capture file \"%1\" uniform: %2")
                    .arg(fileName, Reason(file.errorString())), LogLevel::Warning);
        return false;
    }
    const qint64 oldPart = head.oldSize - head.from;
    const bool applied = file.seek(head.from) && record.seek(HeadLength + oldPart)
                         && CopyBytes(record, file, head.length) && file.resize(head.from + head.length)
                         && SyncToDisk(file);
    if (!applied) {
        const QString reason = file.errorString();
        if (!file.seek(head.from) || !record.seek(HeadLength) || !CopyBytes(record, file, oldPart)
            || !file.resize(head.oldSize) || !SyncToDisk(file))
            FailCaptureFile("write", fileName, reason);
        LogLine(QStringLiteral("cannot make the line breaks of capture file \"%1\" uniform: %2")
                    .arg(fileName, Reason(reason)), LogLevel::Warning);
    }
    file.close();
    record.close();
    record.remove();
    SyncFolder(QFileInfo(record.fileName()).absolutePath());
    return applied;
}

// No file can be created beside the capture file: the part is converted in
// memory and written over the old one.
void RewriteInPlace(const QString &fileName, const QString &target, qint64 from, const QString &whyNotBeside)
{
    LogLine(QStringLiteral("cannot create a file beside capture file \"%1\" (%2): writing it in place, "
                           "this save is not crash-safe")
                .arg(fileName, Reason(whyNotBeside)), LogLevel::Warning);
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite))
        FailCaptureFile("write", fileName, file.errorString());
    QByteArray part;
    bool afterCr = false;
    if (!file.seek(from))
        FailCaptureFile("read", fileName, file.errorString());
    AppendUniform(part, file.readAll(), afterCr);
    if (!file.seek(from) || file.write(part) != part.size() || !SyncToDisk(file))
        FailCaptureFile("write", fileName, file.errorString());
}

} // namespace

bool MakeBreaksUniformFrom(const QString &fileName, qint64 from)
{
    const QString target = SaveTarget(fileName);
    QFile in(target);
    if (!in.open(QIODevice::ReadOnly)) {
        LogLine(QStringLiteral("cannot read capture file \"%1\": %2").arg(fileName, Reason(in.errorString())),
                LogLevel::Error);
        return false;
    }
    RecordHead head;
    head.oldSize = in.size();
    head.from = FirstLoneBreak(in, from);
    if (head.from < 0)
        return true;
    // A file that may not be written is reported by the run's save.
    if (!QFileInfo(target).isWritable())
        return false;

    QFile record(BreaksRecordName(fileName, target));
    if (!record.open(QIODevice::ReadWrite | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        if (!QFileInfo(QFileInfo(target).absolutePath()).isWritable()) {
            RewriteInPlace(fileName, target, head.from, record.errorString());
            return true;
        }
        LogLine(QStringLiteral("cannot make the line breaks of capture file \"%1\" uniform: %2")
                    .arg(fileName, Reason(record.errorString())),
                LogLevel::Warning);
        return false;
    }
    record.write(HeadLine(head));
    const bool oldPartKept = in.seek(head.from) && CopyBytes(in, record, head.oldSize - head.from);
    head.length = oldPartKept ? Convert(in, head.from, record) : -1;
    if (head.length < 0 || !record.seek(0) || record.write(HeadLine(head)) != HeadLength || !SyncToDisk(record)) {
        LogLine(QStringLiteral("cannot make the line breaks of capture file \"%1\" uniform: %2")
                    .arg(fileName, Reason(record.errorString().isEmpty() ? in.errorString() : record.errorString())), LogLevel::Warning);
        record.close();
        record.remove();
        return false;
    }
    in.close();
    SyncFolder(QFileInfo(record.fileName()).absolutePath());
    return Apply(fileName, target, record, head);
}

void FinishUniformPass(const QString &fileName)
{
    const QString target = SaveTarget(fileName);
    QFile record(BreaksRecordName(fileName, target));
    if (!record.exists() || !record.open(QIODevice::ReadOnly))
        return;
    RecordHead head;
    if (!ReadHead(record, head) || record.size() != RecordSize(head)) {
        // Cut short: the run died writing it, before the file was touched.
        record.close();
        record.remove();
        return;
    }
    const qint64 size = QFileInfo(target).size();
    if (size != head.oldSize && (size < head.from || size > head.from + head.length)) {
        LogLine(QStringLiteral("capture file \"%1\" changed since its line breaks were being made uniform; "
                               "the converted part is kept in \"%2\"")
                    .arg(fileName, record.fileName()), LogLevel::Warning);
        return;
    }
    Apply(fileName, target, record, head);
}
