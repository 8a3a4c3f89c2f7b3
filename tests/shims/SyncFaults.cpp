// Preloaded into dralmo by the tests (Linux): faults of the disk at a sync,
// and kills at chosen moments of writing a file.
// SYNC_FAIL="<part of a path>:<count>": the first <count> fdatasync or fsync
// calls on a file whose path holds that part fail with EIO without syncing,
// as a write-back error is reported. SYNC_KILL="<part of a path>": right
// after a good sync of such a file the process is killed (SIGKILL), so that
// what it synced is left as a killed run leaves it.
// WRITE_KILL="<part of a path>:<n>:<per mille>": the n-th write() to such a
// file writes only that share of its bytes, and the process is killed.
// SYNC_LOG="<end of a path>:<log file>": each write() to such a file and
// each good sync of it adds a line to the log: "write <ms> <size after>" or
// "sync <ms at the call> <ms at its end> <size>", on the monotonic clock.

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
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

long long NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

// The log of SYNC_LOG when `path` is one it watches, else empty.
std::string SyncLogFor(const std::string &path)
{
    const char *rule = std::getenv("SYNC_LOG");
    if (!rule || !*rule)
        return std::string();
    const char *colon = std::strchr(rule, ':');
    if (!colon || colon == rule)
        return std::string();
    const std::string end(rule, colon);
    if (path.size() < end.size() || path.compare(path.size() - end.size(), end.size(), end) != 0)
        return std::string();
    return colon + 1;
}

void AddToSyncLog(const std::string &log, const std::string &line)
{
    if (FILE *file = std::fopen(log.c_str(), "a")) {
        std::fputs(line.c_str(), file);
        std::fclose(file);
    }
}

long long SizeOf(int descriptor)
{
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 ? status.st_size : -1;
}

int Sync(const char *name, int descriptor)
{
    const std::string path = PathOf(descriptor);
    if (Fails(path)) {
        errno = EIO;
        return -1;
    }
    const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, name));
    const long long calledMs = NowMs();
    const int result = real(descriptor);
    const std::string log = SyncLogFor(path);
    if (result == 0 && !log.empty())
        AddToSyncLog(log, "sync " + std::to_string(calledMs) + ' ' + std::to_string(NowMs()) + ' '
                              + std::to_string(SizeOf(descriptor)) + '\n');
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
    const ssize_t written = real(descriptor, buffer, count);
    if (written > 0 && descriptor > 2 && std::getenv("SYNC_LOG")) {
        const std::string log = SyncLogFor(PathOf(descriptor));
        if (!log.empty())
            AddToSyncLog(log, "write " + std::to_string(NowMs()) + ' ' + std::to_string(SizeOf(descriptor)) + '\n');
    }
    return written;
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
