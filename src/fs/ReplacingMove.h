#pragma once

#include <QString>

// Renames `from` to `to` in one step, replacing the file `to`, and makes the
// rename itself durable. Both must be in the same folder. Readers see the
// old file or the new one, never neither.
bool MoveReplacing(const QString &from, const QString &to);
