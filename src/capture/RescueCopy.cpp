#include "capture/RescueCopy.h"

#include "capture/CaptureText.h"
#include "capture/StagedNames.h"
#include "fs/FileNameLength.h"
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

QString WriteRescueCopy(const CaptureText &text, const QString &captureFileName)
{
    QString base = QFileInfo(captureFileName).fileName();
    if (base.isEmpty())
        base = QStringLiteral("capture");
    const QString suffix = u'.' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"))
                           + QStringLiteral(".unsaved");
    const QString path = QDir::temp().filePath(FittingName(base, suffix));

    // Written as a save is: complete under its name, or not there at all.
    StagedFile file(QDir::tempPath(), StagedPrefix(captureFileName));
    if (!file.Create(QFile::ReadOwner | QFile::WriteOwner) || !text.WriteTo(file.File()) || !file.Finish()
        || !file.MoveToNew(path))
        return QString();
    return path;
}
