/*
 * Ties temporary files to their capture file through a shared name prefix, by which a later run
 * finds and deletes those left behind.
 */
#include "store/StagedNames.h"

#include "store/ContentDigest.h"
#include "fs/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

QString StagedPrefix(const QString &captureFileName)
{
    // Made absolute, so the prefix does not depend on the working directory; links are not
    // resolved, so a link and its target have different prefixes.
    const QByteArray name = QFile::encodeName(QFileInfo(captureFileName).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(name, ContentDigest);
    return QStringLiteral(".dralmo-") + QString::fromLatin1(digest.left(4).toHex()) + u'-';
}

QString BreaksRecordName(const QString &captureFileName, const QString &target)
{
    return QFileInfo(target).dir().filePath(StagedPrefix(captureFileName) + QStringLiteral("breaks"));
}

void RemoveLeftOverStagedFiles(const QString &captureFileName, const QString &target)
{
    const QString prefix = StagedPrefix(captureFileName);
    // Exactly eight hex digits must follow the prefix, so the "breaks" record and the "replaces-"
    // files, which share it, stay for the passes that finish them.
    const QRegularExpression staged(QStringLiteral("^") + QRegularExpression::escape(prefix)
                                    + QStringLiteral("[0-9a-f]{8}$"));
    // Cleaned paths in a set: folders that coincide are searched once.
    QSet<QString> folders;
    for (const QString &folder : {QFileInfo(captureFileName).absolutePath(), QFileInfo(target).absolutePath(),
                                  QDir::currentPath(), QDir::tempPath(), PrivateFolder(false)})
        folders.insert(QDir::cleanPath(folder));
    folders.remove(QString());
    for (const QString &folder : folders) {
        QDir dir(folder);
        const QStringList names =
            dir.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            if (staged.match(name).hasMatch())
                dir.remove(name);
        }
    }
}
