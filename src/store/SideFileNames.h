#pragma once

#include <QString>

// Files kept beside the capture file, in its folder: the capture file's last
// path component followed by `suffix`, or, where that and `reserve` more
// characters would be longer than a file name may be (255), "dralmo-" and 16
// hex digits of the SHA-256 of that component followed by `suffix`.
QString SideFileName(const QString &captureFileName, const QString &suffix, qsizetype reserve = 0);

// The run's lock. Its name keeps 7 characters spare, so that the lock of a
// capture file whose name is near the limit is still named after it.
QString LockFileName(const QString &captureFileName);
