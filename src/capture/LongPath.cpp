#include "capture/LongPath.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#endif

QString ExtendedLengthPath(const QString &absolutePath)
{
    const QString native = QDir::toNativeSeparators(absolutePath);
    if (native.startsWith(QLatin1String("\\\\?\\")) || native.startsWith(QLatin1String("\\\\.\\")))
        return native;
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(absolutePath));
    if (native.startsWith(QLatin1String("\\\\"))) {
        QString share = clean; // cleanPath may keep the two slashes before the server
        while (share.startsWith(QLatin1Char('/')))
            share.remove(0, 1);
        return QStringLiteral("\\\\?\\UNC\\") + QDir::toNativeSeparators(share);
    }
    return QStringLiteral("\\\\?\\") + QDir::toNativeSeparators(clean);
}

#ifdef _WIN32

namespace {

// The system's own full form of the path: a reserved device name comes back
// as "\\.\NAME", as Windows treats it.
std::wstring FullPathName(const std::wstring &path)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (length == 0)
            return path;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

} // namespace

std::wstring NativeFilePath(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const std::wstring full = FullPathName(QDir::toNativeSeparators(absolute).toStdWString());
    if (full.rfind(L"\\\\.\\", 0) == 0 || full.size() < MAX_PATH)
        return full;
    return ExtendedLengthPath(absolute).toStdWString();
}

bool NamesDevice(const QString &path)
{
    return FullPathName(QDir::toNativeSeparators(path).toStdWString()).rfind(L"\\\\.\\", 0) == 0;
}

#endif
