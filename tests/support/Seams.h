#pragma once

// What tests reach in the program that the program itself never calls:
// declared here only, so that it is no part of the program's own interface.

#include "ui/ExitStatus.h"
#include "ui/Timer.h"

// The status EndProgram was asked for, and forgetting the request, for tests
// that run several windows in one process.
ExitStatus RequestedExitStatus();
void ResetEndRequest();

// The store's window (CaptureStore::WindowBytes, 32 MB), smaller, so that
// KB-sized histories reach the same boundaries; the capture file's sync
// delay (AppendingFile::SyncDelayMs, 250 ms). Set before the store or the
// file is made. dralmo-with-seams takes them from the environment
// (shims/SeamsFromEnvironment.cpp).
void SetWindowBytes(qint64 bytes);
void SetSyncDelayMs(int ms);

// A Timer's state and period: read, and the period set (an enabled timer
// starts a fresh period).
struct TimerSeam {
    static bool Enabled(const Timer &timer) { return timer.m_enabled; }
    static int Interval(const Timer &timer) { return timer.m_intervalMs; }
    static int RemainingMs(const Timer &timer) // -1 when disabled
    {
        return timer.m_enabled ? int(timer.m_periodEnd.remainingTime()) : -1;
    }
    static void SetInterval(Timer &timer, int intervalMs)
    {
        timer.m_intervalMs = intervalMs;
        timer.m_timer.stop();
        if (timer.m_enabled)
            timer.StartPeriod();
    }
};
