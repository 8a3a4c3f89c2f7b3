#include "ui/DeviceFileName.h"

#include "fs/DeviceName.h"

QString DeviceFileName(const QString &fileName)
{
    if (fileName.isEmpty())
        return QString();
    const QString kind = DeviceAtPath(fileName);
    if (kind.isEmpty())
        return QString();
    return QStringLiteral("cannot use the file name \"%1\": it is %2, not a file").arg(fileName, kind);
}
