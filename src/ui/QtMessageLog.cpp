#include "ui/QtMessageLog.h"

#include "log/StderrLog.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace {

struct HeldMessage {
    QDateTime at;
    QString text;
    LogLevel level;
};

QMutex heldMutex;
bool holding = false;
QList<HeldMessage> held;

// Messages Qt gives on every such run, about nothing anybody could or need
// do anything about:
// - without XDG_RUNTIME_DIR (cron's environment), Qt uses a folder of its own;
// - offscreen on Windows, Qt looks for fonts of its own beside the program,
//   and draws the window nobody sees without them.
bool MeansNothingToUsers(const QString &message)
{
    static const QLatin1String routine[] = {
        QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"),
        QLatin1String("QFontDatabase: Cannot find font directory"),
    };
    for (const QLatin1String &start : routine) {
        if (message.startsWith(start))
            return true;
    }
    return false;
}

bool IsAboutPlatformPlugins(const QMessageLogContext &context)
{
    return context.category && QByteArray(context.category).startsWith("qt.qpa.");
}

LogLevel LevelOf(QtMsgType type)
{
    switch (type) {
    case QtCriticalMsg:
    case QtFatalMsg:
        return LogLevel::Error;
    case QtWarningMsg:
        return LogLevel::Warning;
    default:
        return LogLevel::Info;
    }
}

void LogLines(const QDateTime &at, const QString &text, LogLevel level)
{
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
        LogLineAt(at, line, level);
}

void LogHeld()
{
    for (const HeldMessage &message : std::as_const(held))
        LogLines(message.at, message.text, message.level);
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
        held.append({at, text, LevelOf(type)});
        return;
    }
    // A fatal message ends the program once it has been logged: what was
    // held tells why.
    if (type == QtFatalMsg)
        LogHeld();
    LogLines(at, text, LevelOf(type));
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
