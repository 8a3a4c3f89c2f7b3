// Built into dralmo-with-seams: the program as the tests run it where they
// need a smaller window or sync delay than the program's own, taken from
// DRALMO_TEST_WINDOW_BYTES and DRALMO_TEST_SYNC_DELAY_MS before main runs.

#include "Seams.h"

#include <QtGlobal>

namespace {

const bool taken = [] {
    bool given = false;
    const qint64 windowBytes = qEnvironmentVariable("DRALMO_TEST_WINDOW_BYTES").toLongLong(&given);
    if (given && windowBytes > 0)
        SetWindowBytes(windowBytes);
    const int syncDelayMs = qEnvironmentVariableIntValue("DRALMO_TEST_SYNC_DELAY_MS", &given);
    if (given && syncDelayMs >= 0)
        SetSyncDelayMs(syncDelayMs);
    return true;
}();

} // namespace
