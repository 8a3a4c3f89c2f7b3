#pragma once

#include <QString>

// Renames `from` to `to` only if nothing named `to` exists, atomically; never
// replaces or truncates an existing entry. True when the file was moved.
bool MoveWithoutReplacing(const QString &from, const QString &to);
