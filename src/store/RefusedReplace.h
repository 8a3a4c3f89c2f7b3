#pragma once

#include <QByteArray>
#include <QString>

// The new content of a save whose replace of the capture file was refused
// (on Windows: another program holds the file open without sharing
// deletion), kept, synced, beside the file the capture file's name leads to
// as ".dralmo-<8 hex digits>-replaces-<size>-<digest>": the size and the
// digest of the file it replaces (its identity and content). The next run
// puts it in place where the file is still that one with that content, and
// keeps it aside under a name that says so where it is not, or where the
// kept file is not one this run may trust (not a regular file, another
// user's, writable by others).

// The name under which a replacement of `replaced` (the file's content, as
// it is and followed by `thenAdded`) is kept; empty when the file cannot be
// read.
QString RefusedReplaceName(const QString &captureFileName, const QString &target, const QByteArray &thenAdded);

// A later save went through: what was kept goes.
void DropRefusedReplace(const QString &captureFileName, const QString &target);

// The start of a run, under its lock: puts a kept replacement in place, or
// keeps it aside; logs what it did. True when one was put in place.
bool FinishRefusedReplace(const QString &captureFileName, const QString &target);
