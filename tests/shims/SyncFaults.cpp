// Preloaded into dralmo by the tests (Linux): faults of the disk at a sync,
// and kills at chosen moments of writing a file.
// SYNC_FAIL="<part of a path>:<count>": the first <count> fdatasync or fsync
// calls on a file whose path holds that part fail with EIO without syncing,
// as a write-back error is reported. SYNC_KILL="<part of a path>": right
// after a good sync of such a file the process is killed (SIGKILL), so that
// what it synced is left as a killed run leaves it.
// WRITE_KILL="<part of a path>:<n>:<per mille>": the n-th write() to such a
// file writes only that share of its bytes, and the process is killed.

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

std::atomic<int> writes{0};

using WriteFunction = ssize_t (*)(int, const void *, size_t);

} // namespace

extern "C" ssize_t write(int descriptor, const void *buffer, size_t count)
{
    static const auto real = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
    const char *rule = std::getenv("WRITE_KILL");
    if (rule && *rule && descriptor > 2) {
        const std::string text(rule);
        const size_t first = text.find(':');
        const size_t second = text.find(':', first + 1);
        if (first != std::string::npos && second != std::string::npos
            && PathOf(descriptor).find(text.substr(0, first)) != std::string::npos
            && writes.fetch_add(1) + 1 == std::atoi(text.c_str() + first + 1)) {
            const size_t part = count * size_t(std::atoi(text.c_str() + second + 1)) / 1000;
            if (part > 0)
                real(descriptor, buffer, part);
            ::raise(SIGKILL);
        }
    }
    return real(descriptor, buffer, count);
}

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
