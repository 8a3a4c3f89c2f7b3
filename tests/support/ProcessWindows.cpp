#include "ProcessWindows.h"

#ifdef _WIN32
QList<HWND> WindowsOf(qint64 processId)
{
    struct Search {
        DWORD processId;
        QList<HWND> found;
    } search{DWORD(processId), {}};
    ::EnumWindows([](HWND window, LPARAM data) -> BOOL {
        auto *search = reinterpret_cast<Search *>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == search->processId)
            search->found.append(window);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
#endif
