#include "ui/StderrLog.h"

#include <QDateTime>
#include <cstdio>

void LogLine(const QString &text)
{
    const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
                             + u' ' + text + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
