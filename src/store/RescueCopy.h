#pragma once

#include "store/ReplaceFile.h"

#include <QString>

#include <optional>

class ShownTail;

// Writes the capture to a new file in the temporary folder, named after the
// capture file and the time (shortened to fit the system's name limit; a
// number added where that name is taken), readable by its owner only: the
// capture file's owner where given and the system allows. Complete or not
// there at all: returns its path, or an empty string on failure.
QString WriteRescueCopy(const ShownTail &text, const QString &captureFileName,
                        const std::optional<FileOwnership> &ownership = std::nullopt);
