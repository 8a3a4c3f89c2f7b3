/*
 * Builds the names of files kept beside the capture file, with a digest standing in for a name too
 * long to extend.
 */
#include "store/SideFileNames.h"

#include "store/ContentDigest.h"
#include "fs/FileNameLength.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString SideFileName(const QString &captureFileName, const QString &suffix, qsizetype reserve)
{
    const QFileInfo info(captureFileName);
    const QString component = info.fileName();
    QString name = component + suffix;
    if (NameLength(name) + reserve > MaxNameLength) {
        const QByteArray digest =
            QCryptographicHash::hash(QFile::encodeName(component), ContentDigest);
        name = QStringLiteral("dralmo-") + QString::fromLatin1(digest.left(8).toHex()) + suffix;
    }
    return info.dir().filePath(name);
}

QString LockFileName(const QString &captureFileName)
{
    // The reserve is 7: a plain 243-character name plus 5 for ".lock" makes 255 and stays, one of
    // 244 gets the digest.
    return SideFileName(captureFileName, QStringLiteral(".lock"), qsizetype(sizeof(".rmlock") - 1));
}
