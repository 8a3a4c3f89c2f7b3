#pragma once

class QFile;
class QString;

// Opens `file` (its name set) to append to it, unbuffered, creating it when
// missing. On Windows it is opened sharing reading, writing and deleting, so
// that the run keeps no other program out of the file (readers, followers,
// a program that renames or replaces it); elsewhere opens never exclude each
// other. On failure `error` holds the reason, worded as HeldOpenReason's
// where another program holding the file open kept this open out.
bool OpenToAppend(QFile &file, QString &error);

// Opens `file` (its name set) to read it, on Windows sharing reading,
// writing and deleting, so that the run keeps no other program out while it
// reads. As OpenToAppend on failure.
bool OpenToRead(QFile &file, QString &error);

// The system's last error says that another program holds the file open in
// a way that keeps the call out: on Windows a sharing or a lock violation.
// Never elsewhere. Call it right after the failed call.
bool LastErrorIsHeldOpen();

// The reason a log line gives for a file that another program holds open,
// with the system's own words after it.
QString HeldOpenReason(const QString &systemReason);

// `systemReason` of the call that just failed (a reason already kept, such
// as QFile's error string), worded as HeldOpenReason's where
// LastErrorIsHeldOpen. Call it right after the failed call.
QString LastErrorReason(const QString &systemReason);
