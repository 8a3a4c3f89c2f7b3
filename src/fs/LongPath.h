#pragma once

#include <QString>

#include <string>

// The form of an absolute path (either separator) that Windows' own file
// calls take beyond MAX_PATH: "\\?\C:\..." or "\\?\UNC\server\share\...",
// with "." and ".." resolved, since the system does not do that for such a
// path. A path already in that form, or naming a device ("\\.\"), is
// returned with native separators only.
QString ExtendedLengthPath(const QString &absolutePath);

#ifdef _WIN32
// `path` as a wide file call of the system takes it: made absolute from the
// current folder, and as ExtendedLengthPath where it is MAX_PATH long or
// longer. A name Windows takes for a device (NUL, COM1, ... in any folder,
// also with an extension) stays the device, "\\.\NUL".
std::wstring NativeFilePath(const QString &path);

// The name is one that Windows takes for a device, not for a file.
bool NamesDevice(const QString &path);
#endif
