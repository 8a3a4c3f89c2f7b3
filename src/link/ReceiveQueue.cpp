#include "link/ReceiveQueue.h"

// Qt tells what its own buffer holds, and what the system holds only by a
// notification, which can come late; the system is asked directly here.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/ioctl.h>
#endif

qint64 BytesWaitingInSystem(qintptr descriptor)
{
    if (descriptor < 0)
        return -1;
#ifdef _WIN32
    u_long count = 0;
    if (::ioctlsocket(SOCKET(descriptor), FIONREAD, &count) != 0)
        return -1;
#else
    int count = 0;
    if (::ioctl(int(descriptor), FIONREAD, &count) != 0)
        return -1;
#endif
    return qint64(count);
}
