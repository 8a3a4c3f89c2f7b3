#pragma once

#include <QtGlobal>

#include <system_error>

// The number the system gives a socket error: errno's value, and on Windows
// the socket error number (WSAECONNREFUSED for connection_refused, say).
// An error without a socket number of its own keeps errno's value.
quint16 SystemErrorNumber(std::errc code);
