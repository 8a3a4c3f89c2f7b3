#pragma once

#include <QString>

// Moves `file` out of the way, into the folder of `nameOf`, as the side file
// of `nameOf` with `suffix` and the time added (".<suffix>-yyyyMMdd-hhmmss",
// then "-2", "-3", ... where that name is taken), never over another file,
// and syncs the folder. Returns the name it has now: `file` where it could
// not be moved.
QString MoveAside(const QString &file, const QString &nameOf, const QString &suffix);
