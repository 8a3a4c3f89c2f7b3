#pragma once

#include <QRandomGenerator>

// The random choices of a test case (kill moments, ...), replayable: drawn
// from DRALMO_TEST_SEED where it is set, from a fresh seed otherwise, and
// combined with the test function's name, so that one case replays alone.
// The seed is printed at the first call.
QRandomGenerator TestRandom();
