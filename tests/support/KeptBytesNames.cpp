#include "KeptBytesNames.h"

#include "fs/PrivateFolder.h"
#include "store/SideFileNames.h"
#include "store/StagedNames.h"

#include <QDir>

QString UnwrittenBesideName(const QString &captureFileName)
{
    return QDir::cleanPath(SideFileName(captureFileName, QStringLiteral(".unwritten")));
}

QString UnwrittenPrivateName(const QString &captureFileName)
{
    return QDir(PrivateFolder()).filePath(StagedPrefix(captureFileName) + QStringLiteral("unwritten"));
}

void UsePrivateFolderUnder(const QString &root)
{
    qputenv("XDG_STATE_HOME", QFile::encodeName(QDir(root).filePath(QStringLiteral("state"))));
#ifdef _WIN32
    qputenv("LOCALAPPDATA", QFile::encodeName(QDir(root).filePath(QStringLiteral("state"))));
#endif
}
