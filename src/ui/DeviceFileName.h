#pragma once

#include <QString>

// A capture file name that the system takes for a device (NUL, COM1.txt on
// Windows; a device node elsewhere) can hold nothing: the run would capture
// for nothing, its save fail and its bytes wait for a next run that could
// never take them. Returns why the name is refused, or an empty string.
QString DeviceFileName(const QString &fileName);
