#include "ui/ParentConsole.h"

#ifdef _WIN32
#include <cstdio>
#include <windows.h>
#endif

void JoinStartingConsole()
{
#ifdef _WIN32
    const auto given = [](DWORD which) {
        const HANDLE handle = ::GetStdHandle(which);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE;
    };
    const bool stderrGiven = given(STD_ERROR_HANDLE);
    const bool stdoutGiven = given(STD_OUTPUT_HANDLE); // --version prints there
    // Fails where the parent has no console (Explorer) or one is joined already.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!stderrGiven)
        std::freopen("CONOUT$", "w", stderr);
    if (!stdoutGiven)
        std::freopen("CONOUT$", "w", stdout);
#endif
}
