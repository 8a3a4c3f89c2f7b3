/*
 * Gives a file a free timestamped name beside another one, so that its content is kept while its
 * old name becomes free.
 */
#include "store/MoveAside.h"

#include "store/SideFileNames.h"
#include "fs/DiskSync.h"
#include "fs/NoReplaceMove.h"

#include <QDateTime>
#include <QFileInfo>

QString MoveAside(const QString &file, const QString &nameOf, const QString &suffix)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    for (int n = 1; n <= 100; ++n) {
        const QString target = SideFileName(
            nameOf, QStringLiteral(".%1-%2%3").arg(suffix, stamp, n == 1 ? QString() : QStringLiteral("-%1").arg(n)));
        if (MoveWithoutReplacing(file, target)) {
            SyncFolder(QFileInfo(target).absolutePath());
            return target;
        }
        // A failed move tries the next number only where the name is taken; otherwise up to 99
        // further tries would fail alike.
        if (!QFileInfo::exists(target))
            break; // not taken: the move itself is not possible
    }
    return file;
}
