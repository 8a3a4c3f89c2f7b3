#include "ui/ParentConsole.h"

#ifdef _WIN32
#include <cstdio>
#include <windows.h>
#endif

void JoinStartingConsole()
{
#ifdef _WIN32
    const HANDLE given = ::GetStdHandle(STD_ERROR_HANDLE);
    const bool stderrGiven = given != nullptr && given != INVALID_HANDLE_VALUE;
    // Fails where the parent has no console (Explorer) or one is joined already.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!stderrGiven)
        std::freopen("CONOUT$", "w", stderr);
#endif
}
