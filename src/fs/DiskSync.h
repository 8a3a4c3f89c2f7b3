#pragma once

class QFileDevice;
class QString;

// Waits until what has been written to the open file is on the disk itself,
// so that it survives a crash of the system too. False when the system
// reports an error.
bool SyncToDisk(QFileDevice &file);

// Waits until the names in `folder` (a file created, renamed or removed in
// it) are on the disk, so that a power loss cannot undo the step.
void SyncFolder(const QString &folder);
