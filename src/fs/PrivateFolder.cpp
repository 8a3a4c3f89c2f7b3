#include "fs/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The folder exists as one only this user may write: on Windows a folder
// that is not a link (its owner's profile decides who may write it).
bool IsPrivate(const QString &folder)
{
#ifdef _WIN32
    const QFileInfo info(folder);
    return info.isDir() && !info.isSymLink() && !info.isJunction();
#else
    struct stat status;
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::geteuid())
        return false;
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return ::chmod(QFile::encodeName(folder).constData(), status.st_mode & 0700) == 0;
    return true;
#endif
}

// Makes the folder (its parents as the system's defaults make them) with a
// mode only its owner may use.
void Make(const QString &folder)
{
    if (QFileInfo(folder).isSymLink() || QFileInfo::exists(folder))
        return;
    const QFileInfo info(folder);
    QDir().mkpath(info.absolutePath());
#ifdef _WIN32
    QDir().mkdir(folder);
#else
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
#endif
}

// The folders PrivateFolder may give, in its order, made or not.
QStringList Candidates()
{
    QStringList folders;
#ifdef _WIN32
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty())
        folders << QDir(local).filePath(QStringLiteral("dralmo"));
#else
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (QDir::isAbsolutePath(state))
        folders << QDir(state).filePath(QStringLiteral("dralmo"));
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        folders << QDir(home).filePath(QStringLiteral(".local/state/dralmo"));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime))
        folders << QDir::cleanPath(runtime);
#endif
    return folders;
}

} // namespace

QString PrivateFolder(bool make)
{
    for (const QString &folder : Candidates()) {
        if (make && folder != QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR")))
            Make(folder);
        if (IsPrivate(folder))
            return folder;
    }
    return QString();
}
