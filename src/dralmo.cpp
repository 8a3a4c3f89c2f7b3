#include "ui/EndProgram.h"
#include "ui/ExactFileName.h"
#include "ui/ExitStatus.h"
#include "ui/StderrLog.h"
#include "ui/Unit1.h"

#include <QApplication>

namespace {

// With no display at all (a scheduled job), run without a screen instead of
// failing to start.
void UseOffscreenWithoutDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    DropLogLinesNobodyReads();
    UseOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dralmo"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt has taken its own options; what is left are the program's.
    if (const QString refusal = InexactFileName(argc, argv); !refusal.isEmpty()) {
        LogLine(refusal);
        LogLine(QStringLiteral("exit status %1").arg(ExitUsage));
        return ExitUsage;
    }
    TForm1 Form1(QApplication::arguments().mid(1));
    // A run that ended in its start-up (usage, in use, start-up failed)
    // is not shown: nothing is drawn that could fail meanwhile.
    if (!EndRequested())
        Form1.show();
    const int status = QApplication::exec();
    LogLine(QStringLiteral("exit status %1").arg(status));
    return status;
}
