#pragma once

#include <QString>

// Windows takes these names for a device in every folder, not for a file:
// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 (also with the
// superscript digits 1, 2 and 3), in any case, also followed by an
// extension ("COM1.txt", "nul.tar.gz"), and with spaces before the dot
// ("con .txt") or dots and spaces at the end ("NUL. "). True when the last
// component of `path` is such a name.
bool IsReservedDeviceName(const QString &path);

// Why a capture cannot be kept at `path` because the system takes it for a
// device ("a device", "a character device", ...); empty otherwise. Windows:
// a reserved name, or a path the system itself resolves to a device
// ("\\.\..."), whether or not it exists. Elsewhere names are ordinary
// (a file may be called NUL): only a device node that is at `path` counts.
QString DeviceAtPath(const QString &path);
