#include "ui/EndProgram.h"

#include "ui/MessageBox.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {
bool requested = false;
ExitStatus requestedStatus = ExitCaptured;
}

void EndProgram(ExitStatus status)
{
    if (requested)
        return;
    requested = true;
    requestedStatus = status;
    // Queued, so that it is taken up by the event loop, also by one that
    // has not started yet.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [status] { QCoreApplication::exit(status); },
        Qt::QueuedConnection);
    CloseOpenMessageBoxes();
}

bool EndRequested()
{
    return requested;
}

// For tests that run windows in-process (tests/support/Seams.h).
ExitStatus RequestedExitStatus()
{
    return requestedStatus;
}

void ResetEndRequest()
{
    requested = false;
}
