/*
 * Saves a file by staging the new content beside it and moving that over the old one, so a failure
 * before the move leaves the old content whole. ReplaceContent resolves links first, then checks
 * the target, stages, writes, finishes and moves, in that order; each failure leaves through
 * FailCaptureFile. WriteInPlace is the fallback for an existing file in a folder that takes no new
 * files. ReplaceFileContent is the same save for bytes already in memory.
 */
#include "store/ReplaceFile.h"

#include "fs/DiskSync.h"
#include "store/FileError.h"
#include "fs/FileKind.h"
#include "fs/FileOwner.h"
#include "fs/HeldOpen.h"
#include "store/CountingWriter.h"
#include "store/StagedNames.h"
#include "fs/StagedFile.h"
#include "log/StderrLog.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The system's reason why the existing file cannot be written (Qt only says
// it is not writable).
QString WhyNotWritable(const QString &target)
{
    // Append keeps this trial open from emptying the file. Should it succeed after all, the
    // general reason below is given, since the caller has already found the file not writable.
    QFile existing(target);
    if (!existing.open(QIODevice::WriteOnly | QIODevice::Append))
        return existing.errorString();
    return QStringLiteral("permission denied");
}

// No file can be created beside the target: write over it in place.
qint64 WriteInPlace(const QString &fileName, const QString &target, const QString &whyNotBeside,
                    const ContentWriter &write)
{
    // WriteOnly comes second because it empties the file on opening; it serves a file that may be
    // written but not read.
    QFile file(target);
    // Read-write does not empty the file before the new content is there.
    if (!file.open(QIODevice::ReadWrite) && !file.open(QIODevice::WriteOnly))
        FailCaptureFile("write", fileName, file.errorString());
    LogLine(QStringLiteral("cannot create a file beside capture file \"%1\" (%2): writing it in place, "
                           "this save is not crash-safe")
                .arg(fileName, Reason(whyNotBeside)), LogLevel::Warning);
    CountingWriter out(&file);
    if (!write(out) || !file.flush())
        FailCaptureFile("write", fileName, file.errorString());
    // Cuts off what is left of longer old content: 800 new bytes over 1000 old ones would
    // otherwise keep the last 200. The flush comes first, so that buffered bytes are in the file
    // by then.
    if (!file.resize(out.Count()))
        FailCaptureFile("write", fileName, file.errorString());
    if (!SyncToDisk(file))
        FailCaptureFile("write", fileName, qt_error_string());
    return out.Count();
}

} // namespace

QString SaveTarget(const QString &fileName)
{
    QFileInfo info(fileName);
    if (!info.isSymLink())
        return fileName;
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // The canonical path is empty where the last target is missing, so the links are followed one
    // by one; the limit of 40 ends a loop of links.
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

void RequireRegularFile(const QString &fileName, const QString &target)
{
    const QString kind = NotRegularFile(target);
    if (!kind.isEmpty())
        FailCaptureFile("write", fileName, QStringLiteral("it is %1, not a regular file").arg(kind));
}

qint64 ReplaceContent(const QString &fileName, const ContentWriter &write,
                      const std::optional<FileOwnership> &newFileOwnership, const RefusedName &keepRefused)
{
    const QString target = SaveTarget(fileName);
    RequireRegularFile(fileName, target);
    const QFileInfo old(target);
    const bool exists = old.exists();
    // Moving a file over another needs rights on the folder, not on the file, so without this
    // check a read-only file would be replaced.
    if (exists && !old.isWritable())
        FailCaptureFile("write", fileName, WhyNotWritable(target));

    std::optional<FileOwnership> ownership = exists ? std::optional(OwnershipOf(old)) : newFileOwnership;
    StagedFile staged(old.absolutePath(), StagedPrefix(fileName));
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const auto everyone = ownerOnly | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // Where an ownership is to be given, the file starts out owner-only, so that nobody else can
    // open it before GiveOwnership has run.
    if (!staged.Create(ownership ? ownerOnly : everyone)) {
        // Only an unwritable folder leads to writing in place; after another failure, such as a
        // full disk, the old file stays untouched.
        if (exists && !QFileInfo(old.absolutePath()).isWritable())
            return WriteInPlace(fileName, target, staged.ErrorString(), write);
        FailCaptureFile("write", fileName, staged.ErrorString());
    }
    if (ownership && !GiveOwnership(staged.File(), *ownership))
        FailCaptureFile("write", fileName, staged.File().errorString());

    CountingWriter out(&staged.File());
    if (!write(out))
        FailCaptureFile("write", fileName, staged.File().errorString());
    if (!staged.Finish())
        FailCaptureFile("write", fileName, staged.ErrorString());
    if (!(exists ? staged.Replace(target) : staged.MoveToNew(target))) {
        QString reason = Reason(staged.TargetHeldOpen() ? HeldOpenReason(staged.ErrorString()) : staged.ErrorString());
        // The reason is taken before this, as the second Replace may set another error. Even when
        // the content is kept, the save still throws, because the capture file itself has not
        // changed.
        const QString keptAs = exists && keepRefused ? keepRefused() : QString();
        if (!keptAs.isEmpty() && staged.Replace(keptAs))
            reason += QStringLiteral("; its new content is kept in \"%1\", and the next run puts it in place").arg(keptAs);
        FailCaptureFile("write", fileName, reason);
    }
    return out.Count();
}

void ReplaceFileContent(const QString &fileName, const QByteArray &bytes,
                        const std::optional<FileOwnership> &newFileOwnership)
{
    ReplaceContent(
        fileName,
        [&](QIODevice &out) {
            // A device may take fewer bytes than offered, so the rest is offered again; zero
            // counts as failure, or the loop might not end.
            for (qsizetype done = 0; done < bytes.size();) {
                const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
                if (n <= 0)
                    return false;
                done += n;
            }
            return true;
        },
        newFileOwnership);
}
