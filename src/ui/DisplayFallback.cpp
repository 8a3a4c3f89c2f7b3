#include "ui/DisplayFallback.h"

#include "log/StderrLog.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QStringList>

#include <cstring>

namespace {

// Without a screen: Qt's minimal platform, which loads no fonts and draws
// nothing (offscreen would load the system's fonts and paint the window).
const QLatin1String noScreen("minimal");
const QLatin1String offscreen("offscreen");

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
bool PlatformOnCommandLine(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

QString NamedDisplay()
{
    const QString x11 = qEnvironmentVariable("DISPLAY");
    return x11.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY") : x11;
}

// What Qt tries on Linux when QT_QPA_PLATFORM is not set: xcb, with wayland
// first in a Wayland session other than GNOME's.
QString QtDefaultPlatforms()
{
    const QString desktops = (qEnvironmentVariable("XDG_CURRENT_DESKTOP") + u' '
                              + qEnvironmentVariable("XDG_SESSION_DESKTOP")).toLower();
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        && !desktops.contains(QLatin1String("gnome")))
        return QStringLiteral("wayland;xcb");
    return QStringLiteral("xcb");
}
#endif

} // namespace

DisplayFallback DisplayFallback::Choose([[maybe_unused]] int argc, [[maybe_unused]] char **argv)
{
    DisplayFallback choice;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Elsewhere the system's own platform needs no display server.
    if (PlatformOnCommandLine(argc, argv))
        return choice;
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString display = NamedDisplay();
    if (display.isEmpty()) {
        if (asked.isEmpty())
            qputenv("QT_QPA_PLATFORM", noScreen.latin1());
        return choice;
    }
    const QString platforms = asked.isEmpty() ? QtDefaultPlatforms() : asked;
    const QStringList tried = platforms.split(u';');
    if (tried.contains(offscreen) || tried.contains(noScreen))
        return choice;
    qputenv("QT_QPA_PLATFORM", (platforms + u';' + noScreen).toLocal8Bit());
    choice.m_display = display;
#endif
    return choice;
}

bool DisplayFallback::ReportFallback() const
{
    if (m_display.isEmpty() || QGuiApplication::platformName() != noScreen)
        return false;
    LogLine(QStringLiteral("no display at %1; running offscreen").arg(m_display));
    return true;
}
