#pragma once

// Moves the test process (and the processes it starts from then on) into a
// mount namespace of its own whose mounts do not propagate, so that what it
// mounts goes with the process, also when it crashes or is killed. Call it
// before the test starts threads. False where that is not possible (not
// Linux, not root): the caller mounts nothing then.
bool EnterPrivateMountNamespace();
