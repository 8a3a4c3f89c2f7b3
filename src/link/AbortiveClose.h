#pragma once

#include <QtGlobal>

// Ends the sending direction of a connected socket and makes its coming
// close abortive (linger on, timeout 0): data not yet transmitted is
// discarded and the peer's connection is reset.
void PrepareAbortiveClose(qintptr descriptor, bool endSending);
