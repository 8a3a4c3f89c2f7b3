#pragma once

#include <QString>

// A journal left by an earlier version of the program, which kept a run's
// received bytes in "<capture file>.journal" beside the capture file while
// it went: finds it, and rebuilds that run's capture into the file: its
// earlier content, line breaks made uniform as a load makes them, then the
// bytes it received. Safe to repeat: a capture file that already holds what
// the run (or an earlier recovery) was saving is left as it is. A journal
// that does not fit the files it names is kept under another name. Logs
// what it did. Returns where the recovered bytes start in the file (they
// may hold lone line breaks), -1 when nothing was recovered.
qint64 RecoverInterruptedRun(const QString &captureFileName);
