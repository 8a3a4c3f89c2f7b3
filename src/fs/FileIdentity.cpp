/*
 * Reads from the system the pair of numbers that tells one file from another, and turns that pair
 * into text and back. Lookups by path and by open file fill the same two fields, so their results
 * can be compared with each other. A failed lookup or unreadable text gives an empty optional, not
 * an error.
 */
#include "fs/FileIdentity.h"

#include <QFile>
#include <QFileDevice>
#include <QList>

#ifdef _WIN32
#include "fs/LongPath.h"

#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

QByteArray FileIdentity::Text() const
{
    // Device 2049 and index 255 give "801:ff".
    return QByteArray::number(device, 16) + ':' + QByteArray::number(index, 16);
}

QByteArray IdentityText(const std::optional<FileIdentity> &identity)
{
    // The "-" has no colon, so FromText reads it back as none.
    return identity ? identity->Text() : QByteArray("-");
}

std::optional<FileIdentity> FileIdentity::FromText(const QByteArray &text)
{
    // Empty parts are kept: ":ff" splits in two and fails only at the number check below.
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 2)
        return std::nullopt;
    bool a = false, b = false;
    const FileIdentity identity{parts[0].toULongLong(&a, 16), parts[1].toULongLong(&b, 16)};
    if (!a || !b)
        return std::nullopt;
    return identity;
}

// Qt does not tell a file's identity: the system's calls, here only.
#ifdef _WIN32
namespace {

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    // Widened before the shift, which a 32-bit value could not take: high 1 and low 2 give
    // 0x100000002.
    return FileIdentity{info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

std::optional<FileIdentity> IdentityOf(const QString &path)
{
    // Access 0 asks for attributes only, not for the contents; without FILE_FLAG_BACKUP_SEMANTICS
    // a folder could not be opened.
    const HANDLE handle = ::CreateFileW(NativeFilePath(path).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileIdentity> identity = IdentityOfHandle(handle);
    ::CloseHandle(handle);
    return identity;
}

std::optional<FileIdentity> IdentityOf(QFileDevice &file)
{
    if (file.handle() < 0)
        return std::nullopt;
    // The handle still belongs to `file`, so it is not closed here.
    return IdentityOfHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle())));
}
#else
std::optional<FileIdentity> IdentityOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

std::optional<FileIdentity> IdentityOf(QFileDevice &file)
{
    struct stat status;
    // Asks the descriptor, so a rename since the open does not matter.
    if (file.handle() < 0 || ::fstat(file.handle(), &status) != 0)
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}
#endif
