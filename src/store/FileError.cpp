#include "store/FileError.h"

QString Reason(const QString &errorString)
{
    if (errorString.isEmpty())
        return QStringLiteral("unknown error");
    return errorString.left(1).toLower() + errorString.mid(1);
}

void FailCaptureFile(const char *action, const QString &fileName, const QString &reason)
{
    throw FileError(QStringLiteral("cannot %1 capture file \"%2\": %3")
                        .arg(QLatin1String(action), fileName, Reason(reason)));
}
