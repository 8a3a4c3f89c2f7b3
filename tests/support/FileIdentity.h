#pragma once

#include <QString>

// Which file a name stands for: its device and inode (volume and file
// index on Windows). Invalid for a name without a file.
struct FileIdentity {
    bool valid = false;
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity &other) const = default;
};

FileIdentity IdentityOf(const QString &path);
