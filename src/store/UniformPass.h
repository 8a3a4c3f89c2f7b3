#pragma once

#include <QString>

// Makes the line breaks of the capture file uniform from a given offset to
// its end, in place: the file keeps its inode, and the cost is that of the
// part from its first lone break on. The converted part is first written
// whole to a record beside the file (StagedNames), synced, and only then
// put into the file; a run killed meanwhile leaves the record, and the next
// run finishes it before anything else (FinishUniformPass). So what the
// file ends up with is the old bytes or the new, never a mix.
//
// Returns false when it could not be done; the file is as it was then, and
// the reason is logged (a file that may not be written is not: the run's
// save reports it). Where no file can be created beside it, the part is
// rewritten in place, which the log says is not crash-safe. Throws FileError
// when the file could be given neither its new part nor its old one back;
// the record stays for the next run then.
bool MakeBreaksUniformFrom(const QString &fileName, qint64 from);

// Puts the converted part a killed run left into the capture file, or drops
// the record when that run had not finished writing it.
void FinishUniformPass(const QString &fileName);
