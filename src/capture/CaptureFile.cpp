#include "capture/CaptureFile.h"

#include "capture/CaptureText.h"
#include "capture/ContentDigest.h"
#include "capture/DiskSync.h"
#include "capture/FileError.h"
#include "capture/FileOwner.h"
#include "capture/HashingWriter.h"
#include "capture/NoReplaceMove.h"
#include "capture/StagedFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <memory>

QString CaptureFileName;

namespace {

constexpr qint64 ReadChunk = 1024 * 1024;

bool Exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A copy of a symbolic link's target under the backup name, written while
// the target is read. Dropped silently on any failure, as a failed move is.
class BackupCopy {
public:
    BackupCopy(const QFileInfo &source, const QString &backup) : m_backup(backup)
    {
        m_staged = std::make_unique<StagedFile>(QFileInfo(backup).absolutePath());
        if (!m_staged->Create(QFile::ReadOwner | QFile::WriteOwner)) {
            m_staged.reset();
            return;
        }
        const FileOwnership ownership = OwnershipOf(source);
        SetOwner(m_staged->File(), ownership.ownerId, ownership.groupId);
        m_staged->File().setPermissions(ownership.permissions);
    }
    void Add(const char *data, qint64 size)
    {
        if (m_staged && m_staged->File().write(data, size) != size)
            m_staged.reset();
    }
    bool Finish() { return m_staged && m_staged->Finish() && m_staged->MoveToNew(m_backup); }

private:
    QString m_backup;
    std::unique_ptr<StagedFile> m_staged;
};

} // namespace

QString BackupName(const QString &captureFileName)
{
    qsizetype start = captureFileName.lastIndexOf(QLatin1Char('/')) + 1;
#ifdef _WIN32
    start = qMax(start, captureFileName.lastIndexOf(QLatin1Char('\\')) + 1);
    if (start == 0 && captureFileName.size() >= 2 && captureFileName.at(1) == QLatin1Char(':'))
        start = 2;
#endif
    QString name = captureFileName.mid(start);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name + QStringLiteral(".BAK");
}

EarlierCapture CaptureFile::Prepare(CaptureText &text, const QString &fileName)
{
    EarlierCapture earlier;
    // Nothing there, a directory, a device, a FIFO...: nothing to load, and
    // nothing is opened (a FIFO would block).
    const QFileInfo info(fileName);
    if (!info.isFile())
        return earlier;

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_appendOnSave = true;
        FailCaptureFile("read", fileName, file.errorString());
    }
    const QString backup = BackupName(fileName);
    std::optional<BackupCopy> copy;
    if (info.isSymLink() && !Exists(backup))
        copy.emplace(info, backup);

    QCryptographicHash hash(ContentDigest);
    const int mark = text.EndMark();
    QByteArray buffer(ReadChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), ReadChunk);
        if (n < 0) {
            // Drop the part that was read: saving appends to the file.
            text.RemoveFrom(mark);
            m_appendOnSave = true;
            FailCaptureFile("read", fileName, file.errorString());
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        earlier.size += n;
        if (copy)
            copy->Add(buffer.constData(), n);
        text.AppendUniform(QByteArray::fromRawData(buffer.constData(), n));
    }
    file.close();
    text.MoveCaretToEnd();
    earlier.loaded = true;
    earlier.digest = hash.result();

    // Kept in place when a backup of that name exists or the move fails.
    if (info.isSymLink()) {
        earlier.movedToBackup = copy && copy->Finish();
    } else {
        const FileOwnership ownership = OwnershipOf(info);
        earlier.movedToBackup = MoveWithoutReplacing(fileName, backup);
        if (earlier.movedToBackup)
            m_earlierOwnership = ownership;
    }
    earlier.livesAt = earlier.movedToBackup ? backup : fileName;
    return earlier;
}

std::optional<FileOwnership> CaptureFile::Ownership(const QString &fileName) const
{
    const QFileInfo target(SaveTarget(fileName));
    if (target.isFile())
        return OwnershipOf(target);
    return m_earlierOwnership;
}

qint64 CaptureFile::Save(const CaptureText &text, const QString &fileName)
{
    if (fileName.isEmpty())
        return 0;
    if (m_appendOnSave)
        return Append(text, fileName);
    return ReplaceContent(
        fileName, [&](QIODevice &out) { return text.WriteTo(out); }, m_earlierOwnership);
}

qint64 CaptureFile::Append(const CaptureText &text, const QString &fileName)
{
    const QString target = SaveTarget(fileName);
    RequireRegularFile(fileName, target);
    if (m_appendedCount >= 0) {
        // Saved before in this run: the same text is not appended again.
        HashingWriter probe(nullptr, true);
        text.WriteTo(probe);
        if (probe.Count() == m_appendedCount && probe.Digest() == m_appendedDigest)
            return probe.Count();
    }

    // The file's own content never made it into the text: add to it rather
    // than replace it.
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        FailCaptureFile("write", fileName, file.errorString());
    if (m_appendBase < 0)
        m_appendBase = file.size();
    else if (file.size() != m_appendBase && !file.resize(m_appendBase))
        FailCaptureFile("write", fileName, file.errorString());
    m_appendedCount = -1;

    // A failed append is taken back: the file holds its old content again.
    auto fail = [&](const QString &reason) {
        file.resize(m_appendBase);
        FailCaptureFile("write", fileName, reason);
    };
    HashingWriter out(&file, true);
    if (!text.WriteTo(out) || !file.flush())
        fail(file.errorString());
    if (!SyncToDisk(file))
        fail(qt_error_string());
    m_appendedCount = out.Count();
    m_appendedDigest = out.Digest();
    return out.Count();
}
