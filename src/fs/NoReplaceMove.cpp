#include "fs/NoReplaceMove.h"

#include "fs/DiskSync.h"

#include <QFileInfo>

#ifdef _WIN32
#include "fs/LongPath.h"

#include <windows.h>
#else
#include <QFile>
#include <cerrno>
#include <cstdio>    // renameat2 (glibc, _GNU_SOURCE)
#include <fcntl.h>   // AT_FDCWD
#include <unistd.h>  // link, unlink
#endif

namespace {

// Qt has no rename that refuses an existing target atomically (QFile::rename
// checks first and may fall back to a truncating copy), so this calls the
// system's own no-replace move.
bool Move(const QString &from, const QString &to)
{
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    return ::MoveFileExW(NativeFilePath(from).c_str(), NativeFilePath(to).c_str(), 0) != 0;
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // Kernel or filesystem without RENAME_NOREPLACE: fall through.
#endif
    // link() fails with EEXIST on any existing entry, a dangling symbolic
    // link included; the source name goes only once the new one exists.
    if (link(source.constData(), target.constData()) != 0)
        return false;
    if (unlink(source.constData()) != 0) {
        unlink(target.constData());
        return false;
    }
    return true;
#endif
}

} // namespace

// The folder is synced after the move, so that the new name survives a
// power cut.
bool MoveWithoutReplacing(const QString &from, const QString &to)
{
    if (!Move(from, to))
        return false;
    SyncFolder(QFileInfo(to).absolutePath());
    return true;
}
