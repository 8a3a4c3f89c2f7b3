#include "link/SystemErrorNumber.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

quint16 SystemErrorNumber(std::errc code)
{
#ifdef _WIN32
    // Windows numbers socket errors apart from errno.
    switch (code) {
    case std::errc::connection_refused: return WSAECONNREFUSED;
    case std::errc::connection_reset: return WSAECONNRESET;
    case std::errc::connection_aborted: return WSAECONNABORTED;
    case std::errc::not_connected: return WSAENOTCONN;
    case std::errc::host_unreachable: return WSAEHOSTUNREACH;
    case std::errc::timed_out: return WSAETIMEDOUT;
    case std::errc::network_unreachable: return WSAENETUNREACH;
    case std::errc::permission_denied: return WSAEACCES;
    case std::errc::no_buffer_space: return WSAENOBUFS;
    default: break;
    }
#endif
    return quint16(code);
}
