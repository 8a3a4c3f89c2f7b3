// Preloaded into dralmo by the tests (Linux): the first open() of a name
// ending in ".lock" takes SLOW_LOCK_MS (default 4000) longer, as on a slow
// or stalled file system.

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

std::atomic<bool> slowedDown{false};

void SlowDownLock(const char *path)
{
    const size_t length = std::strlen(path);
    if (length < 5 || std::strcmp(path + length - 5, ".lock") != 0 || slowedDown.exchange(true))
        return;
    const char *ms = std::getenv("SLOW_LOCK_MS");
    ::usleep(useconds_t(ms ? std::atoi(ms) : 4000) * 1000);
}

using OpenFunction = int (*)(const char *, int, ...);

int CallReal(const char *name, const char *path, int flags, va_list more)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
        mode = mode_t(va_arg(more, int));
    SlowDownLock(path);
    const auto real = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, name));
    return real(path, flags, mode);
}

} // namespace

extern "C" int open(const char *path, int flags, ...)
{
    va_list more;
    va_start(more, flags);
    const int result = CallReal("open", path, flags, more);
    va_end(more);
    return result;
}

extern "C" int open64(const char *path, int flags, ...)
{
    va_list more;
    va_start(more, flags);
    const int result = CallReal("open64", path, flags, more);
    va_end(more);
    return result;
}
