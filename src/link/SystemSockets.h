#pragma once

#include <QtGlobal>

// What Qt's sockets do not offer, asked of the system's sockets directly.
// The only file that makes socket calls of its own.

// Ends the sending direction of a connected socket and makes its coming
// close abortive (linger on, timeout 0): data not yet transmitted is
// discarded and the peer's connection is reset.
void PrepareAbortiveClose(qintptr descriptor, bool endSending);

// How many bytes the system has received on a connected socket that have not
// been read from it yet, asked without waiting; -1 if the system cannot tell.
qint64 BytesWaitingInSystem(qintptr descriptor);

// A second handle on a connected socket, so that how the peer ended the
// connection can still be asked once Qt has closed its own handle (Qt reads
// a reset as an orderly end). -1 where that is not possible. The socket
// stays open until both handles are closed: close it with CloseWatch first.
qintptr WatchSocket(qintptr descriptor);
void CloseWatch(qintptr watch);

enum class PeerEnd { Closed, Reset, Unknown };
// How the peer ended the connection that `watch` holds.
PeerEnd HowPeerEnded(qintptr watch);
