#pragma once

// What tests reach in the program that the program itself never calls:
// declared here only, so that it is no part of the program's own interface.

#include "ui/ExitStatus.h"
#include "ui/Timer.h"

// The status EndProgram was asked for, and forgetting the request, for tests
// that run several windows in one process.
ExitStatus RequestedExitStatus();
void ResetEndRequest();

// The store's window (CaptureStore::WindowBytes) and the capture file's sync
// delay (AppendingFile::SyncDelayMs), smaller, so that KB-sized histories
// reach the same boundaries as the program's 32 MB. Set before the store or
// the file is made.
void SetWindowBytes(qint64 bytes);
void SetSyncDelayMs(int ms);

// A Timer's period: read, and set (an enabled timer starts a fresh period).
struct TimerSeam {
    static int Interval(const Timer &timer) { return timer.m_timer.interval(); }
    static int RemainingMs(const Timer &timer) { return timer.m_timer.remainingTime(); } // -1 when disabled
    static void SetInterval(Timer &timer, int intervalMs)
    {
        timer.m_timer.setInterval(intervalMs);
        if (timer.m_timer.isActive())
            timer.m_timer.start();
    }
};
