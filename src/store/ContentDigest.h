#pragma once

#include <QCryptographicHash>

// Tells whether a file still holds the content it held: 32 bytes, and fast
// enough to run over a whole history while it is loaded.
inline constexpr QCryptographicHash::Algorithm ContentDigest = QCryptographicHash::Blake2b_256;
