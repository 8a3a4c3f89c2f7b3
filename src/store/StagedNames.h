#pragma once

#include <QString>

// The files a run stages for one capture file are named ".dralmo-", 8 hex
// digits that stand for the capture file (of the SHA-256 of its absolute
// name), "-", then 8 random hex digits; so a run tells its own capture
// file's from another's in the same folder. Short, so that they fit beside
// a name of any length the system allows.
QString StagedPrefix(const QString &captureFileName);

// Where an unfinished conversion of the capture file's line breaks is kept:
// ".dralmo-<8 hex digits>-breaks" beside the file the capture file is.
QString BreaksRecordName(const QString &captureFileName, const QString &target);

// Removes what killed runs on this capture file left staged: in its folder,
// the folder of the file it leads to, the working directory (the backup's)
// the temporary folder (the rescue copies') and the private folder.
void RemoveLeftOverStagedFiles(const QString &captureFileName, const QString &target);
