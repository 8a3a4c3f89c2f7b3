#pragma once

#include <QString>
#include <stdexcept>

// A failed file operation; the message names the file and the system's reason.
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// The system's reason as the tail of a lower-case message.
QString Reason(const QString &errorString);

// `errorString` of a call that just failed, or the system's own words for
// its error number where Qt has none ("unknown error").
QString LastSystemReason(const QString &errorString);

// Throws "cannot <action> capture file "<fileName>": <reason>".
[[noreturn]] void FailCaptureFile(const char *action, const QString &fileName, const QString &reason);
