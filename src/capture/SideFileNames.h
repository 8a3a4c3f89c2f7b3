#pragma once

#include <QString>

// Files kept beside the capture file, in its folder: the capture file's last
// path component followed by `suffix`, or, where that and `reserve` more
// characters would be longer than a file name may be (255), "dralmo-" and 16
// hex digits of the SHA-256 of that component followed by `suffix`.
QString SideFileName(const QString &captureFileName, const QString &suffix, qsizetype reserve = 0);

// The run's lock and journal. The lock's name keeps 7 characters spare, as
// it always has, so that it names the same file as in earlier versions.
QString LockFileName(const QString &captureFileName);
QString JournalFileName(const QString &captureFileName);
