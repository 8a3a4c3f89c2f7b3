#include "fs/LongPath.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#endif

// Written out rather than with QDir's separators, which are Windows' only
// on Windows.
QString ExtendedLengthPath(const QString &absolutePath)
{
    QString slashed = absolutePath;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    auto backslashed = [](QString path) { return path.replace(QLatin1Char('/'), QLatin1Char('\\')); };
    if (slashed.startsWith(QLatin1String("//?/")) || slashed.startsWith(QLatin1String("//./")))
        return backslashed(slashed);
    const bool share = slashed.startsWith(QLatin1String("//"));
    QString clean = QDir::cleanPath(share ? slashed.mid(2) : slashed);
    while (share && clean.startsWith(QLatin1Char('/')))
        clean.remove(0, 1);
    return (share ? QStringLiteral("\\\\?\\UNC\\") : QStringLiteral("\\\\?\\")) + backslashed(clean);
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
