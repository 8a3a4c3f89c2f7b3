#include "OldJournal.h"

#include "capture/ContentDigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

bool WriteOldJournal(const QString &path, const QByteArray *base, const QString &baseAt,
                     const QList<QByteArray> &arrivals, const QString &startedAt)
{
    QByteArray journal = "dralmo journal 1\nstarted " + startedAt.toUtf8() + '\n';
    if (base) {
        const QByteArray at = QFile::encodeName(QFileInfo(baseAt).absoluteFilePath());
        journal += "base " + QByteArray::number(base->size()) + ' '
                   + QCryptographicHash::hash(*base, ContentDigest).toHex() + ' ' + QByteArray::number(at.size())
                   + '\n' + at + '\n';
    } else {
        journal += "base none\n";
    }
    for (const QByteArray &arrival : arrivals)
        journal += "data " + QByteArray::number(arrival.size()) + '\n' + arrival;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(journal) == journal.size();
}
