#include "fs/DiskSync.h"

#include <QFile>
#include <QFileDevice>
#include <QString>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

// Qt flushes its own buffer only; the system's cache needs its own call.
bool SyncToDisk(QFileDevice &file)
{
    if (!file.flush())
        return false;
    const int descriptor = file.handle();
    if (descriptor < 0)
        return false;
#ifdef _WIN32
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
#elif defined(__linux__)
    // The data and the length; other metadata may follow later.
    return ::fdatasync(descriptor) == 0;
#else
    return ::fsync(descriptor) == 0;
#endif
}

// Qt cannot open a folder as a file. On Windows the file system keeps its
// names itself (the moves ask for write-through): nothing to do there.
void SyncFolder(const QString &folder)
{
#ifdef _WIN32
    Q_UNUSED(folder);
#else
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
#endif
}
