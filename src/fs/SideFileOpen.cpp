/*
 * Opens a file for reading if what stands under its name passes the checks, and otherwise says
 * whether it is missing or why it is refused. On POSIX the open comes first and the checks run on
 * the descriptor, so the file judged is the file read even if the name changes meanwhile. On
 * Windows the checks go by name, before the open.
 */
#include "fs/SideFileOpen.h"

#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool AnythingAt(const QString &path)
{
    // exists() follows links and is false for a dangling one, hence the second test.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

#ifdef _WIN32
SideFileOpen OpenSideFile(QFile &file, const std::optional<FileOwnership> &capture, QString &refusal)
{
    Q_UNUSED(capture);
    const QFileInfo info(file.fileName());
    if (!AnythingAt(file.fileName()))
        return SideFileOpen::Missing;
    if (info.isSymLink() || info.isJunction()) {
        refusal = QStringLiteral("it is a symbolic link");
        return SideFileOpen::Refused;
    }
    if (!info.isFile()) {
        refusal = QStringLiteral("it is not a regular file");
        return SideFileOpen::Refused;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        refusal = file.errorString();
        return SideFileOpen::Refused;
    }
    return SideFileOpen::Opened;
}
#else
SideFileOpen OpenSideFile(QFile &file, const std::optional<FileOwnership> &capture, QString &refusal)
{
    const QByteArray name = QFile::encodeName(file.fileName());
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        // Kept at once, since later calls may change errno.
        const int error = errno;
        if (error == ENOENT)
            return SideFileOpen::Missing;
        refusal = error == ELOOP ? QStringLiteral("it is a symbolic link") : qt_error_string(error);
        return SideFileOpen::Refused;
    }
    struct stat status = {};
    // Until `file` takes the descriptor over, each refusal has to close it here. The reason is
    // built before the call, so close() cannot alter the errno it reports.
    const auto refuse = [&](const QString &reason) {
        ::close(descriptor);
        refusal = reason;
        return SideFileOpen::Refused;
    };
    if (::fstat(descriptor, &status) != 0)
        return refuse(qt_error_string(errno));
    if (S_ISFIFO(status.st_mode))
        return refuse(QStringLiteral("it is a FIFO, not a regular file"));
    if (!S_ISREG(status.st_mode))
        return refuse(QStringLiteral("it is not a regular file"));
    // Without a capture file, only this user's own file passes.
    if (status.st_uid != ::geteuid() && (!capture || status.st_uid != capture->ownerId))
        return refuse(QStringLiteral("it belongs to another user (%1)").arg(status.st_uid));
    // The group's write bit is excused only for the capture's own group: mode 0664 passes beside a
    // 0664 capture of the same group, but not beside a 0644 one.
    const bool groupMay = capture && status.st_gid == capture->groupId
                          && capture->permissions.testFlag(QFileDevice::WriteGroup);
    const bool othersMay = capture && capture->permissions.testFlag(QFileDevice::WriteOther);
    if (((status.st_mode & S_IWGRP) && !groupMay) || ((status.st_mode & S_IWOTH) && !othersMay))
        return refuse(QStringLiteral("others may write it"));
    // Reads of a regular file never wait; the flag goes all the same.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // AutoCloseHandle makes `file` close the descriptor from here on; if the open fails, it is
    // closed by hand.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        refusal = file.errorString();
        return SideFileOpen::Refused;
    }
    return SideFileOpen::Opened;
}
#endif
