#pragma once

// The program's exit statuses.
enum ExitStatus : int {
    ExitCaptured = 0,     // ended by the stop sequence, capture saved
    ExitLinkError = 1,    // ended by the link's error event, capture saved
    ExitUsage = 2,        // an argument was missing
    ExitWindowClosed = 3, // the window was closed, nothing saved
    ExitNotSaved = 4,     // not saved: the save kept failing, or the capture is incomplete
    ExitInUse = 5,        // the capture file is in use by another run
    ExitStartFailed = 6,  // start-up failed before the capture began (the earlier capture could not be read, or a killed run's work on it not finished); nothing received
};
