/*
 * Holds the capture file's name and derives the backup's from it: logs/run.1.cap gives run.1.BAK.
 */
#include "store/CaptureFileName.h"

QString CaptureFileName;

QString BackupName(const QString &captureFileName)
{
    qsizetype start = captureFileName.lastIndexOf(QLatin1Char('/')) + 1;
#ifdef _WIN32
    start = qMax(start, captureFileName.lastIndexOf(QLatin1Char('\\')) + 1);
    // C:run.cap has no separator, so the name starts after the drive, at index 2.
    if (start == 0 && captureFileName.size() >= 2 && captureFileName.at(1) == QLatin1Char(':'))
        start = 2;
#endif
    QString name = captureFileName.mid(start);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name + QStringLiteral(".BAK");
}
