#pragma once

#include "ui/ExitStatus.h"

// Requests the end of the program with the given exit status. Returns at
// once; the event loop stops when it next takes the request up. Works before
// the loop runs. Only the first request counts. Closes any open message box.
void EndProgram(ExitStatus status);

bool EndRequested();
