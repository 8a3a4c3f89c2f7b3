#pragma once

#include <QString>

// Under Wine, with scripts/wine-run's volumes (the test's CTest entry sets
// DRALMO_WINE_VOLUMES): a small file system of its own behind a drive
// letter, made and changed on the Linux side at the test's request, so that
// the Windows paths of a full disk and a read-only volume run as they would
// on Windows. Each call waits for its answer.
namespace WineVolume {

// The volumes can be had here; otherwise `reason` says why not.
bool Available(QString *reason = nullptr);

// An empty tmpfs of `kib` KiB at `letter`: ("R:/", or empty with the
// reason).
QString Mount(char letter, int kib, QString *reason = nullptr);
bool SetReadOnly(char letter, bool readOnly, QString *reason = nullptr);
bool Unmount(char letter, QString *reason = nullptr);

} // namespace WineVolume
