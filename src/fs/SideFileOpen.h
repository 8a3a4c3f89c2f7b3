#pragma once

#include "fs/FileOwner.h"

#include <QString>

#include <optional>

class QFile;

// Opens a file that a run left for a later one (its name set on `file`),
// to read it: without following a symbolic link and without waiting (a
// FIFO opens at once, to be refused), then checked on the open file: a
// regular file, owned by this run's user or by the capture file's owner,
// that neither its group nor others may write, unless they may write the
// capture file too (`capture`: the capture file's, where it exists).
// Anything else is refused, with the
// reason in `refusal`; the file is not opened then. On Windows, where a
// folder's permissions decide who may put a file in it, a regular file
// that is not a link serves. Opened on the checked descriptor, `file` has
// no name any more: callers keep it.
enum class SideFileOpen { Opened, Missing, Refused };
SideFileOpen OpenSideFile(QFile &file, const std::optional<FileOwnership> &capture, QString &refusal);

// Something stands at `path`, a dangling link or a FIFO included.
bool AnythingAt(const QString &path);
