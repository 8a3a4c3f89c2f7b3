#pragma once

#include <QString>

// The folder of this user's own where a run keeps what it could not keep
// beside the capture file, for a later run to read back: one that only
// this user may write, so that nobody else can put a file there. The first
// of $XDG_STATE_HOME/dralmo, ~/.local/state/dralmo (both kept across
// reboots; made with mode 0700) and $XDG_RUNTIME_DIR that is a folder, not
// a link, owned by this user and writable by nobody else, checked each
// time; on Windows %LOCALAPPDATA%\dralmo. Empty where none is. `make`:
// folders that are not there yet are made.
QString PrivateFolder(bool make = true);
