#pragma once

#include <QDateTime>
#include <QString>

// How much a log line matters, as syslog numbers it.
enum class LogLevel : int {
    Error = 3,   // the run did not do its job, or lost its way to do it
    Warning = 4, // something is wrong; the capture goes on or is kept
    Notice = 5,  // a normal event an administrator wants to know of
    Info = 6,
};

// Writes one line to standard error: local time (ISO 8601, milliseconds),
// a space, the text with its control characters escaped (EscapeControls).
// An unattended run's log then tells what happened. Where standard error is
// the systemd journal (JOURNAL_STREAM names it), the line starts with its
// level as "<N>", which the journal takes as the line's priority.
void LogLine(const QString &text, LogLevel level = LogLevel::Info);
// The same with the time the line's event happened at.
void LogLineAt(const QDateTime &at, const QString &text, LogLevel level = LogLevel::Info);

// `text` with every control character written as an escape: "\n", "\r",
// "\t", "\x1b", "\u2028"; so that a name in it cannot break a log line.
QString EscapeControls(const QString &text);

// A log whose reader has gone (standard error a pipe nobody reads any more)
// must not end the program: its lines are dropped instead. Call once, first.
void DropLogLinesNobodyReads();
