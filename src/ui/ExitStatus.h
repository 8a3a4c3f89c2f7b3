#pragma once

// The program's exit statuses.
enum ExitStatus : int {
    ExitCaptured = 0,     // ended by the stop sequence (idle, Stop, a stop signal) or a retried save; saved
    ExitLinkError = 1,    // ended by the link's error event; saved
    ExitUsage = 2,        // an argument was missing or refused (an address that is none), or the file name
                          // cannot be used exactly as given
    ExitWindowClosed = 3, // the window was closed by hand: edits not saved; the received bytes are in the
                          // capture file, what it did not take in a side file for the next run
    ExitNotSaved = 4,     // not saved: the save kept failing, or the capture text is incomplete; the received
                          // bytes are in the capture file or a side file, the text perhaps in a rescue copy
    ExitInUse = 5,        // the capture file is in use by another run; nothing done
    ExitStartFailed = 6,  // start-up failed before the capture began: the earlier capture could not be read,
                          // or a killed run's work on it could not be finished; nothing received
};
