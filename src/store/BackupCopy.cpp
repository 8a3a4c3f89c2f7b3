/*
 * Copies a file to a name not yet taken, by way of a staged file in the backup's folder. Owner and
 * mode are set before any content is written, and the backup's name comes last; the first step
 * that fails ends the copy with its reason in `error`.
 */
#include "store/BackupCopy.h"

#include "store/FileError.h"
#include "fs/FileOwner.h"
#include "fs/StagedFile.h"

#include <QFile>
#include <QFileInfo>

bool CopyToBackup(const QString &source, const QString &backup, const QString &stagedPrefix, QString &error)
{
    error.clear();
    const QFileInfo target(backup);
    // exists() follows links and is false for a dangling one, which still occupies the name.
    if (target.exists() || target.isSymLink())
        return false;
    const auto fail = [&error](const QString &reason) {
        error = LastSystemReason(reason);
        return false;
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    StagedFile staged(target.absolutePath(), stagedPrefix);
    if (!staged.Create(QFile::ReadOwner | QFile::WriteOwner))
        return fail(staged.ErrorString());
    if (!GiveOwnership(staged.File(), OwnershipOf(QFileInfo(source))))
        return fail(staged.File().errorString());
    constexpr qint64 Chunk = 1024 * 1024;
    QByteArray buffer(Chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), Chunk);
        if (n < 0)
            return fail(in.errorString());
        if (n == 0)
            break;
        // A short write counts as a failure too, so no truncated copy goes on to take the name.
        if (staged.File().write(buffer.constData(), n) != n)
            return fail(staged.File().errorString());
    }
    if (!staged.Finish() || !staged.MoveToNew(backup))
        return fail(staged.ErrorString());
    return true;
}
