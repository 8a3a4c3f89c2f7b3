#include "fs/DeviceName.h"

#include <algorithm>

#ifdef _WIN32
#include "fs/LongPath.h"
#else
#include <QFile>
#include <sys/stat.h>
#endif

bool IsReservedDeviceName(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    QString name = path.mid(slash + 1);
    if (slash < 0 && name.size() >= 2 && name.at(1) == u':')
        name = name.mid(2); // "C:NUL"
    // The part before the first dot (or a stream's colon), spaces at its end
    // dropped: "con .txt" and "NUL. " are CON and NUL.
    qsizetype end = name.size();
    for (const char16_t stop : {u'.', u':'})
        if (const qsizetype at = name.indexOf(QChar(stop)); at >= 0)
            end = std::min(end, at);
    QString base = name.left(end);
    while (base.endsWith(u' '))
        base.chop(1);
    base = base.toUpper();
    for (const char *device : {"CON", "PRN", "AUX", "NUL"})
        if (base == QLatin1String(device))
            return true;
    if (base.size() != 4 || !(base.startsWith(u"COM") || base.startsWith(u"LPT")))
        return false;
    const QChar digit = base.at(3);
    return (digit >= u'1' && digit <= u'9') || digit == QChar(0xB9) || digit == QChar(0xB2) || digit == QChar(0xB3);
}

QString DeviceAtPath(const QString &path)
{
#ifdef _WIN32
    // The name rule holds on every Windows; the system's own answer covers
    // the rest (CONIN$, "\\.\COM10", ...).
    if (IsReservedDeviceName(path) || NamesDevice(path))
        return QStringLiteral("a device");
    return QString();
#else
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    switch (status.st_mode & S_IFMT) {
    case S_IFCHR: return QStringLiteral("a character device");
    case S_IFBLK: return QStringLiteral("a block device");
    default: return QString();
    }
#endif
}
