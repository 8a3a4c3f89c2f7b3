#include "WineVolume.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

QString RequestFolder()
{
    return QString::fromLocal8Bit(qgetenv("DRALMO_WINE_VOLUME_REQUESTS"));
}

// Writes the request whole (a rename), then waits for its answer.
bool Ask(const QByteArray &line, QString *reason)
{
    const QString folder = RequestFolder();
    const auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (folder.isEmpty())
        return fail(QStringLiteral("no volumes here (the test runs without scripts/wine-run's volumes)"));
    static int counter = 0;
    const QString name = QDir(folder).filePath(QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter));
    QFile request(name + QStringLiteral(".tmp"));
    if (!request.open(QIODevice::WriteOnly) || request.write(line + '\n') != line.size() + 1)
        return fail(QStringLiteral("cannot write the request: ") + request.errorString());
    request.close();
    if (!QFile::rename(name + QStringLiteral(".tmp"), name + QStringLiteral(".request")))
        return fail(QStringLiteral("cannot place the request"));
    QFile answer(name + QStringLiteral(".answer"));
    for (QDeadlineTimer limit(10000); !answer.exists(); QThread::msleep(10))
        if (limit.hasExpired())
            return fail(QStringLiteral("no answer to \"%1\"").arg(QString::fromLatin1(line)));
    if (!answer.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the answer"));
    const QString said = QString::fromUtf8(answer.readAll()).trimmed();
    answer.close();
    answer.remove();
    return said == u"ok" || fail(said);
}

} // namespace

namespace WineVolume {

bool Available(QString *reason)
{
    if (!RequestFolder().isEmpty())
        return true;
    if (reason)
        *reason = QStringLiteral("no volumes here (scripts/wine-run makes them, in a private mount namespace, as root)");
    return false;
}

QString Mount(char letter, int kib, QString *reason)
{
    if (!Ask(QByteArray("mount ") + letter + ' ' + QByteArray::number(kib), reason))
        return QString();
    return QString(QChar::fromLatin1(letter).toUpper()) + QStringLiteral(":/");
}

bool SetReadOnly(char letter, bool readOnly, QString *reason)
{
    return Ask(QByteArray(readOnly ? "ro " : "rw ") + letter, reason);
}

bool Unmount(char letter, QString *reason)
{
    return Ask(QByteArray("umount ") + letter, reason);
}

} // namespace WineVolume
