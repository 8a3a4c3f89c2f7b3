#include "store/UniformPass.h"

#include "store/ContentDigest.h"
#include "store/FileError.h"
#include "store/LineBreaks.h"
#include "store/MoveAside.h"
#include "store/ReplaceFile.h"
#include "store/StagedNames.h"
#include "fs/DiskSync.h"
#include "fs/FileIdentity.h"
#include "fs/FileOwner.h"
#include "fs/HeldOpen.h"
#include "fs/SideFileOpen.h"
#include "log/StderrLog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 Chunk = 1024 * 1024;

// The record: a head line of fixed length, the part as it was (to put back
// when putting the new one in fails, and to recognise the file by), then
// the converted part. The head names the capture file and carries the
// digest of both parts.
struct RecordHead {
    qint64 from = -1;     // where the part starts in the capture file
    qint64 oldSize = -1;  // the capture file's size before
    qint64 length = -1;   // the converted part's length
    FileIdentity file;
    QByteArray digest;    // of the old and the converted part
    bool restoring = false; // putting it in failed, and so did putting the old part back
};

constexpr int HeadLength = 256;

QByteArray HeadLine(const RecordHead &head)
{
    QByteArray line = QByteArrayLiteral("dralmo breaks ") + QByteArray::number(head.from) + ' '
                      + QByteArray::number(head.oldSize) + ' ' + QByteArray::number(head.length) + ' '
                      + head.file.Text() + ' ' + (head.digest.isEmpty() ? QByteArray("-") : head.digest.toHex())
                      + (head.restoring ? QByteArray(" restoring") : QByteArray());
    return line.leftJustified(HeadLength - 1, ' ') + '\n';
}

bool ReadHead(QFile &record, RecordHead &head)
{
    const QByteArray line = record.read(HeadLength);
    const QList<QByteArray> words = line.simplified().split(' ');
    if (line.size() != HeadLength || !line.endsWith('\n') || words.size() < 7 || words.size() > 8
        || words[0] != "dralmo" || words[1] != "breaks")
        return false;
    head.restoring = words.size() == 8 && words[7] == "restoring";
    bool a = false, b = false, c = false;
    head.from = words[2].toLongLong(&a);
    head.oldSize = words[3].toLongLong(&b);
    head.length = words[4].toLongLong(&c);
    const std::optional<FileIdentity> file = FileIdentity::FromText(words[5]);
    head.digest = QByteArray::fromHex(words[6]);
    if (!file)
        return false;
    head.file = *file;
    return a && b && c && head.from >= 0 && head.oldSize >= head.from && head.length >= 0 && !head.digest.isEmpty();
}

qint64 OldPart(const RecordHead &head)
{
    return head.oldSize - head.from;
}

qint64 RecordSize(const RecordHead &head)
{
    return HeadLength + OldPart(head) + head.length;
}

// The digest of `count` bytes of `in` from `at`; empty when they cannot be read.
QByteArray DigestOf(QFile &in, qint64 at, qint64 count)
{
    if (!in.seek(at))
        return {};
    QCryptographicHash hash(ContentDigest);
    QByteArray buffer(Chunk, Qt::Uninitialized);
    while (count > 0) {
        const qint64 n = in.read(buffer.data(), qMin(count, Chunk));
        if (n <= 0)
            return {};
        hash.addData(QByteArrayView(buffer.constData(), n));
        count -= n;
    }
    return hash.result();
}

// How many of `count` bytes from `aAt` in `a` and `bAt` in `b` are the same
// from the start.
qint64 CommonPrefix(QFile &a, qint64 aAt, QFile &b, qint64 bAt, qint64 count)
{
    if (!a.seek(aAt) || !b.seek(bAt))
        return 0;
    QByteArray x(Chunk, Qt::Uninitialized), y(Chunk, Qt::Uninitialized);
    qint64 same = 0;
    while (same < count) {
        const qint64 n = a.read(x.data(), qMin(count - same, Chunk));
        if (n <= 0 || b.read(y.data(), n) != n)
            return same;
        for (qint64 i = 0; i < n; ++i) {
            if (x.at(i) != y.at(i))
                return same + i;
        }
        same += n;
    }
    return same;
}

bool SameBytes(QFile &a, qint64 aAt, QFile &b, qint64 bAt, qint64 count)
{
    return CommonPrefix(a, aAt, b, bAt, count) == count;
}

// The capture file's bytes from the record's offset to `size` are, each,
// the old part's or the converted part's at that place, or a zero where
// only the converted part reaches.
bool MixOfBoth(QFile &file, QFile &record, const RecordHead &head, qint64 size)
{
    const qint64 oldPart = OldPart(head);
    const qint64 newAt = HeadLength + oldPart;
    for (qint64 at = 0; at < size - head.from; at += Chunk) {
        const qint64 n = qMin(Chunk, size - head.from - at);
        if (!file.seek(head.from + at))
            return false;
        const QByteArray found = file.read(n);
        QByteArray old, converted;
        if (at < oldPart && record.seek(HeadLength + at))
            old = record.read(qMin(n, oldPart - at));
        if (at < head.length && record.seek(newAt + at))
            converted = record.read(qMin(n, head.length - at));
        if (found.size() != n)
            return false;
        for (qint64 i = 0; i < n; ++i) {
            const char byte = found.at(i);
            const bool isOld = i < old.size() && old.at(i) == byte;
            const bool isNew = i < converted.size() && converted.at(i) == byte;
            if (!isOld && !isNew && !(byte == 0 && at + i >= oldPart))
                return false;
        }
    }
    return true;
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

// By its name: a QFile opened on a descriptor has none. One that cannot be
// removed (a folder made read-only since) is said, since it keeps
// dralmo-archive off the file.
void RemoveRecord(QFile &record, const QString &name)
{
    record.close();
    QFile file(name);
    if (file.remove())
        SyncFolder(QFileInfo(name).absolutePath());
    else if (AnythingAt(name))
        LogLine(QStringLiteral("the line-break record \"%1\" is done with but cannot be removed: %2; remove it by hand")
                    .arg(name, Reason(file.errorString())),
                LogLevel::Warning);
}

void LogNotUniform(const QString &fileName, const QString &reason)
{
    LogLine(QStringLiteral("cannot make the line breaks of capture file \"%1\" uniform: %2")
                .arg(fileName, Reason(reason)), LogLevel::Warning);
}

bool CutTo(QFile &file, qint64 size)
{
    return file.size() == size || file.resize(size);
}

// Puts the record's old part back and cuts the file to its old size.
bool Restore(QFile &file, QFile &record, const RecordHead &head)
{
    return file.seek(head.from) && record.seek(HeadLength) && CopyBytes(record, file, OldPart(head))
           && CutTo(file, head.oldSize) && SyncToDisk(file);
}

// Puts the record's part into the capture file (open for reading and
// writing) at its place; the record goes. Where that fails (a full disk),
// the old part is put back: false. Throws FileError when even that fails;
// the record stays for the next run, marked to put the old part back.
bool Apply(const QString &fileName, QFile &file, QFile &record, const QString &recordName, RecordHead head)
{
    const bool applied = file.seek(head.from) && record.seek(HeadLength + OldPart(head))
                         && CopyBytes(record, file, head.length) && CutTo(file, head.from + head.length)
                         && SyncToDisk(file);
    if (!applied) {
        const QString reason = LastSystemReason(file.errorString());
        if (!Restore(file, record, head)) {
            head.restoring = true;
            QFile marked(recordName);
            if (marked.open(QIODevice::ReadWrite) && marked.write(HeadLine(head)) == HeadLength)
                SyncToDisk(marked);
            FailCaptureFile("write", fileName, reason);
        }
        LogNotUniform(fileName, reason);
    }
    file.close();
    RemoveRecord(record, recordName);
    return applied;
}

// No file can be created beside the capture file: the part is converted in
// memory and written over the old one.
void RewriteInPlace(const QString &fileName, QFile &file, qint64 from, const QString &whyNotBeside)
{
    LogLine(QStringLiteral("cannot create a file beside capture file \"%1\" (%2): writing it in place, "
                           "this save is not crash-safe")
                .arg(fileName, Reason(whyNotBeside)), LogLevel::Warning);
    QByteArray part;
    bool afterCr = false;
    if (!file.seek(from))
        FailCaptureFile("read", fileName, file.errorString());
    AppendUniform(part, file.readAll(), afterCr);
    if (!file.seek(from) || file.write(part) != part.size() || !SyncToDisk(file))
        FailCaptureFile("write", fileName, LastSystemReason(file.errorString()));
}

QString KeepAside(QFile &record, const QString &recordName, const QString &fileName)
{
    record.close();
    return MoveAside(recordName, fileName, QStringLiteral("breaks.unmatched"));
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
    // Before anything is written: a file another program holds is left alone.
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite)) {
        LogNotUniform(fileName, file.errorString());
        return false;
    }
    const std::optional<FileIdentity> identity = IdentityOf(file);
    if (!identity) {
        LogNotUniform(fileName, qt_error_string());
        return false;
    }
    head.file = *identity;

    QFile record(BreaksRecordName(fileName, target));
    if (!record.open(QIODevice::ReadWrite | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        if (!QFileInfo(QFileInfo(target).absolutePath()).isWritable()) {
            RewriteInPlace(fileName, file, head.from, record.errorString());
            return true;
        }
        LogNotUniform(fileName, record.errorString());
        return false;
    }
    if (const std::optional<FileOwnership> ownership = OwnershipOfFile(target))
        SetOwner(record, ownership->ownerId, ownership->groupId);
    record.write(HeadLine(head));
    const bool oldPartKept = in.seek(head.from) && CopyBytes(in, record, OldPart(head));
    head.length = oldPartKept ? Convert(in, head.from, record) : -1;
    if (head.length >= 0)
        head.digest = DigestOf(record, HeadLength, OldPart(head) + head.length);
    if (head.length < 0 || head.digest.isEmpty() || !record.seek(0) || record.write(HeadLine(head)) != HeadLength
        || !SyncToDisk(record)) {
        LogNotUniform(fileName, LastSystemReason(record.errorString().isEmpty() ? in.errorString()
                                                                                : record.errorString()));
        RemoveRecord(record, record.fileName());
        return false;
    }
    in.close();
    SyncFolder(QFileInfo(record.fileName()).absolutePath());
    return Apply(fileName, file, record, record.fileName(), head);
}

std::optional<qint64> FinishUniformPass(const QString &fileName)
{
    const QString target = SaveTarget(fileName);
    const QString recordName = BreaksRecordName(fileName, target);
    QFile record(recordName);
    QString refusal;
    const SideFileOpen opened = OpenSideFile(record, OwnershipOfFile(target), refusal);
    if (opened == SideFileOpen::Missing)
        return std::nullopt;
    if (opened == SideFileOpen::Refused) {
        LogLine(QStringLiteral("the line-break record \"%1\" is not used: %2; kept as \"%3\"")
                    .arg(recordName, Reason(refusal), KeepAside(record, recordName, fileName)), LogLevel::Warning);
        return std::nullopt;
    }
    RecordHead head;
    if (!ReadHead(record, head) || record.size() != RecordSize(head)
        || DigestOf(record, HeadLength, OldPart(head) + head.length) != head.digest) {
        // Cut short: the run died writing it, before the file was touched.
        RemoveRecord(record, recordName);
        return std::nullopt;
    }

    const auto unmatched = [&](const QString &why) {
        LogLine(QStringLiteral("the line-break record \"%1\" is not used: capture file \"%2\" %3; kept as \"%4\"")
                    .arg(recordName, fileName, why, KeepAside(record, recordName, fileName)), LogLevel::Warning);
        return std::nullopt;
    };
    if (IdentityOf(target) != head.file)
        return unmatched(QStringLiteral("is another file than the one it was written for"));
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        return unmatched(QStringLiteral("cannot be read (%1)").arg(Reason(file.errorString())));
    const qint64 size = file.size();
    const qint64 newAt = HeadLength + OldPart(head);
    if (head.restoring) {
        // Its old part back, as far as it got, and nothing after it.
        file.close();
        if (!file.open(QIODevice::ReadWrite) || !Restore(file, record, head))
            FailCaptureFile("write", fileName,
                            QStringLiteral("%1; the record \"%2\" waits for a run that can put its old part back")
                                .arg(Reason(LastErrorReason(LastSystemReason(file.errorString()))), recordName));
        file.close();
        RemoveRecord(record, recordName);
        return head.from;
    }
    // Put in whole already.
    if (size >= head.from + head.length && SameBytes(file, head.from, record, newAt, head.length)) {
        RemoveRecord(record, recordName);
        return std::nullopt;
    }
    // Not touched yet; it may have grown since.
    if (size >= head.oldSize && SameBytes(file, head.from, record, HeadLength, OldPart(head))) {
        RemoveRecord(record, recordName);
        return head.from;
    }
    // Killed while the converted part went in (or the system went down):
    // each byte is the old part's or the converted part's at its place, or
    // a zero where the file grew and the system did not write it yet.
    if (size < head.oldSize || size > qMax(head.oldSize, head.from + head.length)
        || !MixOfBoth(file, record, head, size))
        return unmatched(QStringLiteral("no longer holds the bytes it expects"));
    file.close();
    // Half of it in: nothing may be added to the file before the rest.
    if (!file.open(QIODevice::ReadWrite))
        FailCaptureFile("write", fileName,
                        QStringLiteral("%1; a run was killed while making its line breaks uniform, and the record "
                                       "\"%2\" waits for a run that can write the file")
                            .arg(Reason(LastErrorReason(file.errorString())), recordName));
    Apply(fileName, file, record, recordName, head);
    return std::nullopt;
}
