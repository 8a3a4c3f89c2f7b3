#include "link/AbortiveClose.h"

// Qt offers neither a half close nor linger settings, so this is the one
// place that talks to the system's sockets directly.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

void PrepareAbortiveClose(qintptr descriptor, bool endSending)
{
    if (descriptor < 0)
        return;
#ifdef _WIN32
    const SOCKET s = SOCKET(descriptor);
    if (endSending)
        ::shutdown(s, SD_SEND);
    LINGER linger{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&linger), sizeof linger);
#else
    const int s = int(descriptor);
    if (endSending)
        ::shutdown(s, SHUT_WR);
    linger value{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, &value, sizeof value);
#endif
}
