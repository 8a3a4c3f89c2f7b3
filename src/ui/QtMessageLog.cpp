#include "ui/QtMessageLog.h"

#include "ui/StderrLog.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace {

struct HeldMessage {
    QDateTime at;
    QString text;
};

QMutex heldMutex;
bool holding = false;
QList<HeldMessage> held;

// Said on every run as root without XDG_RUNTIME_DIR (cron's environment);
// Qt then uses a folder of its own, and nothing is for anybody to do.
bool MeansNothingToUsers(const QString &message)
{
    return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

bool IsAboutPlatformPlugins(const QMessageLogContext &context)
{
    return context.category && QByteArray(context.category).startsWith("qt.qpa.");
}

void LogLines(const QDateTime &at, const QString &text)
{
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
        LogLineAt(at, line);
}

void LogHeld()
{
    for (const HeldMessage &message : std::as_const(held))
        LogLines(message.at, message.text);
    held.clear();
}

void LogQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (MeansNothingToUsers(message))
        return;
    const QDateTime at = QDateTime::currentDateTime();
    const QString text = qFormatLogMessage(type, context, message);
    QMutexLocker lock(&heldMutex);
    if (holding && type != QtFatalMsg && IsAboutPlatformPlugins(context)) {
        held.append({at, text});
        return;
    }
    // A fatal message ends the program once it has been logged: what was
    // held tells why.
    if (type == QtFatalMsg)
        LogHeld();
    LogLines(at, text);
}

} // namespace

void LogQtMessages()
{
    qInstallMessageHandler(LogQtMessage);
}

void HoldPlatformMessages()
{
    QMutexLocker lock(&heldMutex);
    holding = true;
}

void ReleasePlatformMessages(bool drop)
{
    QMutexLocker lock(&heldMutex);
    holding = false;
    if (drop)
        held.clear();
    else
        LogHeld();
}
