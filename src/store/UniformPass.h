#pragma once

#include <QString>

#include <optional>

// Makes the line breaks of the capture file uniform from a given offset to
// its end, in place: the file keeps its inode, and the cost is that of the
// part from its first lone break on. The file is opened for writing first
// (a file another program holds is left alone, and nothing is written);
// then the part, as it was and converted, goes whole to a record beside the
// file (StagedNames) that also names the file (its identity) and carries a
// digest of itself, synced, and only then into the file. A run killed
// meanwhile leaves the record, and the next run finishes it before anything
// else (FinishUniformPass). So what the file ends up with is the old bytes
// or the new, never a mix.
//
// Returns false when it could not be done; the file is as it was then, and
// the reason is logged (a file that may not be written is not: the run's
// save reports it). Where no file can be created beside it, the part is
// rewritten in place, which the log says is not crash-safe. Throws FileError
// when the file could be given neither its new part nor its old one back;
// the record stays for the next run then.
bool MakeBreaksUniformFrom(const QString &fileName, qint64 from);

// Finishes the record a killed run left, by what the capture file holds
// where the record applies: the converted part already (the record goes),
// the old part untouched (the record goes, and the pass is owed from the
// offset returned: the caller makes it, after what else start-up adds to
// the file), or a mix of the two left by a run killed while putting it in
// (the converted part goes in). A record for another file (the capture
// file renamed, a new one in its place) or for content the file no longer
// holds is never applied: it is moved aside under a dated name and logged,
// as is one that is no regular file of this user or the capture file's
// owner.
std::optional<qint64> FinishUniformPass(const QString &fileName);
