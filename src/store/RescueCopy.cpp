#include "store/RescueCopy.h"

#include "store/ShownTail.h"
#include "store/StagedNames.h"
#include "fs/FileNameLength.h"
#include "fs/FileOwner.h"
#include "fs/StagedFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

// `base` shortened at a character boundary so that base + suffix fits.
QString FittingName(QString base, const QString &suffix)
{
    while (!base.isEmpty() && NameLength(base + suffix) > MaxNameLength)
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    return base + suffix;
}

} // namespace

QString WriteRescueCopy(const ShownTail &text, const QString &captureFileName,
                        const std::optional<FileOwnership> &ownership)
{
    QString base = QFileInfo(captureFileName).fileName();
    if (base.isEmpty())
        base = QStringLiteral("capture");
    const QString stamp = u'.' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));

    // Written as a save is: complete under its name, or not there at all.
    StagedFile file(QDir::tempPath(), StagedPrefix(captureFileName));
    if (!file.Create(QFile::ReadOwner | QFile::WriteOwner))
        return QString();
    if (ownership)
        SetOwner(file.File(), ownership->ownerId, ownership->groupId);
    if (!text.WriteTo(file.File()) || !file.Finish())
        return QString();
    for (int n = 1; n <= 100; ++n) {
        const QString number = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
        const QString path = QDir::temp().filePath(FittingName(base, stamp + number + QStringLiteral(".unsaved")));
        if (file.MoveToNew(path))
            return path;
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            break; // not taken: the move itself is not possible
    }
    return QString();
}

bool NeedsRescueCopy(UnsavedEnd why, bool edited, bool heldUnwritten, const KeptUnwritten &kept)
{
    if (!kept.keptIn.isEmpty())
        return why == UnsavedEnd::SaveFailed && edited;
    // After a failed save, even without edits or unwritten bytes: a sync may
    // have failed.
    return why == UnsavedEnd::SaveFailed || heldUnwritten;
}
