#pragma once

// Windows: the program is built as a window program, so that a double-click
// opens no console; started from a console (cmd, a batch file, PowerShell)
// it joins that console, which then delivers its Ctrl+C, Ctrl+Break and
// close to it and, where standard error was not redirected, shows the log.
// Nothing elsewhere. Call once, first.
void JoinStartingConsole();
