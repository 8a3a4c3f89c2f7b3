#pragma once

#include <QString>

// Copies the file `source` (a capture file, or the file its link leads to)
// to `backup`, with its owner (where the system allows), group and mode,
// never replacing an existing entry of that name. Whole or absent: the copy
// is staged beside `backup` and reaches the disk before it takes the name,
// also where the backup's folder is on another file system than the source.
// False when it was not made; `error` then holds the system's reason, or
// stays empty where an entry of that name exists.
bool CopyToBackup(const QString &source, const QString &backup, const QString &stagedPrefix, QString &error);
