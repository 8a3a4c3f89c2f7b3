#pragma once

// The fixed periods of a run, in ms.
inline constexpr int IdlePeriodMs = 3000;       // without data, the stop sequence runs
inline constexpr int StopPauseMs = 200;         // after the stop code, for what the device still sends
inline constexpr int UnsavedWaitMs = 60 * 1000; // after a failed save, before a rescue copy ends the run
