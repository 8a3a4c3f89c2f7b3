// Preloaded into dralmo by the tests (Linux): faults of the disk at a sync.
// SYNC_FAIL="<part of a path>:<count>": the first <count> fdatasync or fsync
// calls on a file whose path holds that part fail with EIO without syncing,
// as a write-back error is reported. SYNC_KILL="<part of a path>": right
// after a good sync of such a file the process is killed (SIGKILL), so that
// what it synced is left as a killed run leaves it.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<int> failed{0};

std::string PathOf(int descriptor)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

bool Fails(const std::string &path)
{
    const char *rule = std::getenv("SYNC_FAIL");
    if (!rule)
        return false;
    const char *colon = std::strrchr(rule, ':');
    if (!colon)
        return false;
    const std::string part(rule, colon);
    if (part.empty() || path.find(part) == std::string::npos)
        return false;
    return failed.fetch_add(1) < std::atoi(colon + 1);
}

int Sync(const char *name, int descriptor)
{
    const std::string path = PathOf(descriptor);
    if (Fails(path)) {
        errno = EIO;
        return -1;
    }
    const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, name));
    const int result = real(descriptor);
    const char *kill = std::getenv("SYNC_KILL");
    if (result == 0 && kill && *kill && path.find(kill) != std::string::npos)
        ::raise(SIGKILL);
    return result;
}

} // namespace

extern "C" int fdatasync(int descriptor)
{
    return Sync("fdatasync", descriptor);
}

extern "C" int fsync(int descriptor)
{
    return Sync("fsync", descriptor);
}

// Tells a test that it runs with the shim.
extern "C" int dralmo_sync_faults_shim()
{
    return 1;
}
