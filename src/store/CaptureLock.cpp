#include "store/CaptureLock.h"

#include "store/ReplaceFile.h"
#include "store/SideFileNames.h"
#include "fs/FileOwner.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

struct Attempt {
    CaptureLock::Outcome outcome;
    qintptr handle = -1;
    QString error;
};

} // namespace

// Qt's QLockFile judges a left-over lock by its content (process id, host
// name), which a dead run's file can get wrong for ever; the system's own
// file locks go with the process. Everything that talks to the system is in
// the two blocks below.
#ifdef _WIN32

#include "fs/LongPath.h"

#include <windows.h>

namespace {

Attempt LockFile(const QString &path, const std::optional<FileOwnership> &capture)
{
    Q_UNUSED(capture); // a new file takes its folder's permissions
    const std::wstring native = NativeFilePath(path);
    const wchar_t *const name = native.c_str();
    // Not shared for deletion: while any run has it open, nobody removes it.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) // another user's file, or open for reading elsewhere
        file = ::CreateFileW(name, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {CaptureLock::NotPossible, -1, qt_error_string(int(::GetLastError()))};
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return {CaptureLock::NotPossible, -1, QStringLiteral("it is not a regular file")};
    }
    OVERLAPPED range = {};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION)
            return {CaptureLock::InUse, -1, QString()};
        return {CaptureLock::NotPossible, -1, qt_error_string(int(error))};
    }
    return {CaptureLock::Locked, qintptr(file), QString()};
}

void UnlockAndRemove(qintptr handle, const QString &path)
{
    ::CloseHandle(HANDLE(handle));
    // Fails while another run has it open, which then may hold it.
    ::DeleteFileW(NativeFilePath(path).c_str());
}

} // namespace

#else

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens without waiting (a FIFO opens at once, to be refused) and without
// following a symbolic link. A new lock file gets the capture file's owner,
// group and read and write permissions, so that whoever may use the capture
// file may lock it too (reading it serves), and nobody else: beside a new
// capture file it may be read by everyone.
int OpenLockFile(const QByteArray &name, const std::optional<FileOwnership> &capture)
{
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int descriptor = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | flags, 0600);
    if (descriptor >= 0) {
        mode_t mode = 0644;
        if (capture) {
            mode = S_IRUSR | S_IWUSR;
            const QFileDevice::Permissions p = capture->permissions;
            mode |= (p & QFileDevice::ReadGroup ? S_IRGRP : 0) | (p & QFileDevice::WriteGroup ? S_IWGRP : 0)
                    | (p & QFileDevice::ReadOther ? S_IROTH : 0) | (p & QFileDevice::WriteOther ? S_IWOTH : 0);
            if (::fchown(descriptor, uid_t(capture->ownerId), gid_t(capture->groupId)) != 0)
                (void)::fchown(descriptor, uid_t(-1), gid_t(capture->groupId));
        }
        ::fchmod(descriptor, mode); // whatever the umask
        return descriptor;
    }
    descriptor = ::open(name.constData(), O_RDWR | flags);
    if (descriptor < 0 && errno == EACCES) // another user's: reading it serves as well
        descriptor = ::open(name.constData(), O_RDONLY | flags);
    return descriptor;
}

Attempt LockFile(const QString &path, const std::optional<FileOwnership> &capture)
{
    const QByteArray name = QFile::encodeName(path);
    // A run that lets go removes the file while it holds it: one that had
    // opened it just before then locks a file without a name, and tries again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int descriptor = OpenLockFile(name, capture);
        if (descriptor < 0) {
            const int error = errno;
            return {CaptureLock::NotPossible, -1,
                    error == ELOOP ? QStringLiteral("it is a symbolic link") : qt_error_string(error)};
        }
        struct stat opened = {};
        if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(descriptor);
            return {CaptureLock::NotPossible, -1,
                    S_ISFIFO(opened.st_mode) ? QStringLiteral("it is a FIFO, not a regular file")
                                             : QStringLiteral("it is not a regular file")};
        }
        int locked;
        do
            locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            ::close(descriptor);
            if (error == EWOULDBLOCK)
                return {CaptureLock::InUse, -1, QString()};
            return {CaptureLock::NotPossible, -1, qt_error_string(error)};
        }
        struct stat named;
        if (::lstat(name.constData(), &named) == 0 && SameFile(named, opened))
            return {CaptureLock::Locked, descriptor, QString()};
        ::close(descriptor);
    }
    return {CaptureLock::NotPossible, -1, QStringLiteral("it keeps being replaced")};
}

void UnlockAndRemove(qintptr handle, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat opened, named;
    if (::fstat(int(handle), &opened) == 0 && ::lstat(name.constData(), &named) == 0 && SameFile(opened, named))
        ::unlink(name.constData()); // while still held
    ::close(int(handle));
}

} // namespace

#endif

CaptureLock::~CaptureLock()
{
    Release();
}

CaptureLock::Outcome CaptureLock::Take(const QString &captureFileName)
{
    Release();
    m_fileName = LockFileName(captureFileName);
    const QFileInfo capture(SaveTarget(captureFileName));
    const Attempt attempt =
        LockFile(m_fileName, capture.isFile() ? std::optional(OwnershipOf(capture)) : std::nullopt);
    m_handle = attempt.handle;
    m_error = attempt.error;
    return attempt.outcome;
}

void CaptureLock::Release()
{
    if (m_handle == -1)
        return;
    UnlockAndRemove(m_handle, m_fileName);
    m_handle = -1;
}
