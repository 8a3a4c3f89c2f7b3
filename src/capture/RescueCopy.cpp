#include "capture/RescueCopy.h"

#include "capture/CaptureText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

QString WriteRescueCopy(const CaptureText &text, const QString &captureFileName)
{
    QString base = QFileInfo(captureFileName).fileName();
    if (base.isEmpty())
        base = QStringLiteral("capture");
    const QString path = QDir::temp().filePath(
        base + u'.' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"))
        + QStringLiteral(".unsaved"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !text.WriteTo(file) || !file.commit())
        return QString();
    return path;
}
