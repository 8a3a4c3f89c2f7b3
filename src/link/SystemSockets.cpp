#include "link/SystemSockets.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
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

qintptr WatchSocket(qintptr descriptor)
{
#ifdef _WIN32
    // A duplicate within one process, and the TCP state behind it, need
    // calls that not every Windows (nor Wine) has: the end stays unknown.
    Q_UNUSED(descriptor);
    return -1;
#else
    if (descriptor < 0)
        return -1;
    return ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
#endif
}

void CloseWatch(qintptr watch)
{
#ifndef _WIN32
    if (watch >= 0)
        ::close(int(watch));
#else
    Q_UNUSED(watch);
#endif
}

PeerEnd HowPeerEnded(qintptr watch)
{
#ifdef _WIN32
    Q_UNUSED(watch);
    return PeerEnd::Unknown;
#else
    if (watch < 0)
        return PeerEnd::Unknown;
    // After the peer's FIN the connection waits for this side's close; a
    // reset has closed it already.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(int(watch), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return PeerEnd::Unknown;
    if (info.tcpi_state == TCP_CLOSE)
        return PeerEnd::Reset;
    if (info.tcpi_state == TCP_CLOSE_WAIT || info.tcpi_state == TCP_LAST_ACK)
        return PeerEnd::Closed;
    return PeerEnd::Unknown;
#endif
}
