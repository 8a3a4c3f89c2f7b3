#pragma once

#include <QString>

// What stands at `path` when it is neither a regular file (a symbolic link
// followed) nor missing: "a directory", "a FIFO", "a character device", ...
// Empty for a regular file or nothing.
QString NotRegularFile(const QString &path);
