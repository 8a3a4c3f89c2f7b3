#pragma once

#include <QDateTime>
#include <QString>

// Writes one line to standard error: local time (ISO 8601, milliseconds),
// a space, the text with its control characters escaped (EscapeControls).
// An unattended run's log then tells what happened.
void LogLine(const QString &text);
// The same with the time the line's event happened at.
void LogLineAt(const QDateTime &at, const QString &text);

// `text` with every control character written as an escape: "\n", "\r",
// "\t", "\x1b", "\u2028"; so that a name in it cannot break a log line.
QString EscapeControls(const QString &text);

// A log whose reader has gone (standard error a pipe nobody reads any more)
// must not end the program: its lines are dropped instead. Call once, first.
void DropLogLinesNobodyReads();
