#pragma once

#include <QFile>
#include <QString>

// The longest file name the systems allow: 255 bytes, on Windows 255 UTF-16
// units.
inline constexpr qsizetype MaxNameLength = 255;

// A name's length as the system counts it.
inline qsizetype NameLength(const QString &name)
{
#ifdef _WIN32
    return name.size();
#else
    return QFile::encodeName(name).size();
#endif
}
