#pragma once

#include <QFileDevice>
#include <QString>

#include <optional>

class QFileInfo;

// Whose a file is and who may do what with it.
struct FileOwnership {
    unsigned ownerId = 0;
    unsigned groupId = 0;
    QFileDevice::Permissions permissions;
};
FileOwnership OwnershipOf(const QFileInfo &info);
// The ownership of the regular file `path` leads to; none where there is none.
std::optional<FileOwnership> OwnershipOfFile(const QString &path);

// Gives the open file this owner and group, or at least the group where the
// system refuses the owner (only root may give a file away). Windows files
// take their owner from the folder: nothing to do there.
bool SetOwner(QFileDevice &file, unsigned ownerId, unsigned groupId);

// Gives the open file `ownership`'s owner and group where the system allows
// it, and its mode; false when the mode cannot be set.
bool GiveOwnership(QFileDevice &file, const FileOwnership &ownership);
