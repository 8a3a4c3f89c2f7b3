/*
 * Turns a failed call's error text into the reason at the end of a message, and throws that
 * message as a FileError.
 */
#include "store/FileError.h"

#include <cerrno>

QString Reason(const QString &errorString)
{
    if (errorString.isEmpty())
        return QStringLiteral("unknown error");
    return errorString.left(1).toLower() + errorString.mid(1);
}

QString LastSystemReason(const QString &errorString)
{
    // Read before the string calls below, which could change errno.
    const int error = errno;
    if ((errorString.isEmpty() || errorString.compare(QLatin1String("unknown error"), Qt::CaseInsensitive) == 0)
        && error != 0)
        return qt_error_string(error);
    return errorString;
}

void FailCaptureFile(const char *action, const QString &fileName, const QString &reason)
{
    throw FileError(QStringLiteral("cannot %1 capture file \"%2\": %3")
                        .arg(QLatin1String(action), fileName, Reason(reason)));
}
