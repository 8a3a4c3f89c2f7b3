/*
 * Reads a file's owner, group and mode by name and applies them to another file through its open
 * descriptor.
 */
#include "fs/FileOwner.h"

#include <QFileDevice>
#include <QFileInfo>

#ifndef _WIN32
#include <unistd.h>
#endif

FileOwnership OwnershipOf(const QFileInfo &info)
{
    // The "user" permissions are the current user's, not bits of the file.
    return {info.ownerId(), info.groupId(),
            info.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)};
}

std::optional<FileOwnership> OwnershipOfFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return OwnershipOf(info);
}

bool GiveOwnership(QFileDevice &file, const FileOwnership &ownership)
{
    // The result is dropped on purpose of the contract: a refused owner still lets the mode be
    // set, and that alone decides the return value.
    SetOwner(file, ownership.ownerId, ownership.groupId);
    return file.setPermissions(ownership.permissions);
}

// Qt reads a file's owner but cannot set it.
bool SetOwner(QFileDevice &file, unsigned ownerId, unsigned groupId)
{
#ifdef _WIN32
    Q_UNUSED(file);
    Q_UNUSED(ownerId);
    Q_UNUSED(groupId);
    return true;
#else
    const int descriptor = file.handle();
    if (descriptor < 0)
        return false;
    // An id of -1 leaves the owner unchanged, so the second call, made only after the first fails,
    // sets just the group.
    return ::fchown(descriptor, uid_t(ownerId), gid_t(groupId)) == 0
        || ::fchown(descriptor, uid_t(-1), gid_t(groupId)) == 0;
#endif
}
