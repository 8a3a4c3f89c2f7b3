// A test tool for Windows: holds a file open for reading as another program
// would (a reader of the capture file, an editor), with the share mode given,
// until a line or the end comes on standard input, or for a number of ms.
// "all-locked" shares everything but locks the whole file against writes
// (a shared LockFileEx), as a program that reads records under a lock.
//
//   hold-file <path> <none|read|read-write|read-delete|all|all-locked> [ms]
//
// Says "held" on standard output once the file is open, "released" once it
// is closed; exits with 1 when the file cannot be opened.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <string>

namespace {

bool ShareMode(const char *name, DWORD &share, bool &locked)
{
    locked = std::strcmp(name, "all-locked") == 0;
    if (locked)
        name = "all";
    const struct {
        const char *name;
        DWORD share;
    } modes[] = {
        {"none", 0},
        {"read", FILE_SHARE_READ},
        {"read-write", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"read-delete", FILE_SHARE_READ | FILE_SHARE_DELETE},
        {"all", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    for (const auto &mode : modes) {
        if (std::strcmp(mode.name, name) == 0) {
            share = mode.share;
            return true;
        }
    }
    return false;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    char shareName[32] = {};
    if (argc < 3 || std::wcstombs(shareName, argv[2], sizeof shareName - 1) == size_t(-1)) {
        std::fprintf(stderr, "usage: hold-file <path> <none|read|read-write|read-delete|all|all-locked> [ms]\n");
        return 2;
    }
    DWORD share = 0;
    bool locked = false;
    if (!ShareMode(shareName, share, locked)) {
        std::fprintf(stderr, "hold-file: unknown share mode\n");
        return 2;
    }
    const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stdout, "cannot open: error %lu\n", ::GetLastError());
        return 1;
    }
    OVERLAPPED whole = {};
    if (locked && !::LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        std::fprintf(stdout, "cannot lock: error %lu\n", ::GetLastError());
        return 1;
    }
    std::fprintf(stdout, "held\n");
    std::fflush(stdout);
    if (argc > 3) {
        ::Sleep(DWORD(std::wcstoul(argv[3], nullptr, 10)));
    } else {
        std::string line;
        std::getline(std::cin, line);
    }
    ::CloseHandle(file);
    std::fprintf(stdout, "released\n");
    std::fflush(stdout);
    return 0;
}
