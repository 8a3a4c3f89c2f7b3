#pragma once

#include "store/CaptureStore.h"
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

// Why a run ends without a save.
enum class UnsavedEnd {
    SaveFailed,     // the file may lack anything it was given; the text's edits count
    TextIncomplete, // the file holds what it took; the text lacks arrivals, its edits are dropped
};

// Whether the text goes to a rescue copy once the store is closed: where it
// holds what is to be kept and neither the capture file nor a side file
// (`kept`) holds. `edited`: the text holds edits; `heldUnwritten`: received
// bytes the file had not taken when the run ended.
bool NeedsRescueCopy(UnsavedEnd why, bool edited, bool heldUnwritten, const KeptUnwritten &kept);
