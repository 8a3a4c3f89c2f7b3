#include "fs/FileKind.h"

#include <QFileInfo>

#ifdef _WIN32
#include "fs/LongPath.h"
#else
#include <QFile>
#include <sys/stat.h>
#endif

// Qt tells files from directories only; the kind of a special file takes
// the system's stat. Windows: a reserved name (NUL, COM1, ...) is a device
// in every folder; Qt would take it for a file that is not there.
QString NotRegularFile(const QString &path)
{
#ifdef _WIN32
    if (NamesDevice(path))
        return QStringLiteral("a device");
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return QString();
    return info.isDir() ? QStringLiteral("a directory") : QStringLiteral("not a file");
#else
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    switch (status.st_mode & S_IFMT) {
    case S_IFREG: return QString();
    case S_IFDIR: return QStringLiteral("a directory");
    case S_IFCHR: return QStringLiteral("a character device");
    case S_IFBLK: return QStringLiteral("a block device");
    case S_IFIFO: return QStringLiteral("a FIFO");
    case S_IFSOCK: return QStringLiteral("a socket");
    default: return QStringLiteral("not a regular file");
    }
#endif
}
