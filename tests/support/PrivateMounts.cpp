#include "PrivateMounts.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

// Qt has no namespaces: the system's calls, Linux only.
bool EnterPrivateMountNamespace()
{
#ifdef Q_OS_LINUX
    static const bool entered = [] {
        return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return entered;
#else
    return false;
#endif
}
