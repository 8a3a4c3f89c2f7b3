#include "fs/ReplacingMove.h"

#include "fs/DiskSync.h"

#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include "fs/LongPath.h"

#include <windows.h>
#else
#include <cstdio>
#endif

// QFile::rename refuses an existing target; the system's rename replaces it
// atomically. On POSIX the folder is synced too, so that the new name
// survives a power cut. Windows: ReplaceFileW keeps what belongs to the
// replaced file (its attributes such as Hidden, its ACL, its creation time,
// its short name); a plain replacing move where there is nothing to replace
// or the file system cannot do that.
bool MoveReplacing(const QString &from, const QString &to)
{
#ifdef _WIN32
    const std::wstring source = NativeFilePath(from);
    const std::wstring target = NativeFilePath(to);
    // Held open by a program that does not share deletion: refused before
    // ReplaceFileW tries (Wine's leaves a temporary file behind then). The
    // sharing violation stays the last error.
    const HANDLE probe = ::CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE)
        ::CloseHandle(probe);
    else if (::GetLastError() == ERROR_SHARING_VIOLATION)
        return false;
    if (::ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
        return true;
    switch (const DWORD error = ::GetLastError()) {
    case ERROR_UNABLE_TO_REMOVE_REPLACED: {
        // Held open without sharing deletion, or not ours to delete: an open
        // for deletion tells which, and leaves its error as the last.
        const HANDLE probe = ::CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            ::CloseHandle(probe);
            ::SetLastError(error);
        }
        return false;
    }
    case ERROR_FILE_NOT_FOUND:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT: // the replaced file is gone, the new one not yet in its place
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        break;
    default:
        return false; // e.g. the replaced file is held open; both are as they were
    }
    return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    SyncFolder(QFileInfo(to).absolutePath());
    return true;
#endif
}
