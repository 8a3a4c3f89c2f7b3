#pragma once

#include <QString>

// Where the system's names are bytes (Unix), the capture file's name as
// given (argv[2] once Qt has taken its options) may not survive the turn
// into text and back (bytes that are not valid in the locale's encoding):
// the program would then use another file. Returns why, naming the bytes,
// or an empty string when the name is exact or missing.
QString InexactFileName(int argc, char **argv);
