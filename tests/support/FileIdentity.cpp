#include "FileIdentity.h"

#include <QFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

// Qt does not tell a file's identity.
FileIdentity IdentityOf(const QString &path)
{
    FileIdentity identity;
#ifdef _WIN32
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) {
        identity = {true, info.dwVolumeSerialNumber,
                    (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    }
    CloseHandle(handle);
#else
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) == 0)
        identity = {true, quint64(status.st_dev), quint64(status.st_ino)};
#endif
    return identity;
}
