#pragma once

#include <QCryptographicHash>

// The one digest of the side files, for their names and their content:
// tells whether a file still holds what it held.
inline constexpr QCryptographicHash::Algorithm ContentDigest = QCryptographicHash::Sha256;
