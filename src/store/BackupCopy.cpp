#include "store/BackupCopy.h"

#include "fs/FileOwner.h"
#include "fs/StagedFile.h"

#include <QFile>
#include <QFileInfo>

bool CopyToBackup(const QString &source, const QString &backup, const QString &stagedPrefix)
{
    const QFileInfo target(backup);
    if (target.exists() || target.isSymLink())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    StagedFile staged(target.absolutePath(), stagedPrefix);
    if (!staged.Create(QFile::ReadOwner | QFile::WriteOwner)
        || !GiveOwnership(staged.File(), OwnershipOf(QFileInfo(source))))
        return false;
    constexpr qint64 Chunk = 1024 * 1024;
    QByteArray buffer(Chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), Chunk);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (staged.File().write(buffer.constData(), n) != n)
            return false;
    }
    return staged.Finish() && staged.MoveToNew(backup);
}
