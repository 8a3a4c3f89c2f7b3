#pragma once

#include <QString>

// The capture file's name from the command line; empty until start-up sets it.
extern QString CaptureFileName;

// The capture file's last path component with its extension replaced by
// ".BAK"; a name in the current working directory.
QString BackupName(const QString &captureFileName);
