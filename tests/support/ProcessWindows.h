#pragma once

#ifdef _WIN32
#include <QList>

#include <windows.h>

// The top-level windows of a process, hidden ones too (offscreen, only its
// hidden one).
QList<HWND> WindowsOf(qint64 processId);
#endif
