#include "ui/DisplayFallback.h"
#include "ui/EndProgram.h"
#include "ui/ExactFileName.h"
#include "ui/ExitStatus.h"
#include "ui/QtMessageLog.h"
#include "ui/StderrLog.h"
#include "ui/Unit1.h"

#include <QApplication>

#include <memory>

namespace {

// The application object, on the display if it can be opened, offscreen
// otherwise; what Qt says meanwhile goes to the log.
std::unique_ptr<QApplication> StartApplication(int &argc, char **argv)
{
    LogQtMessages();
    const DisplayFallback display = DisplayFallback::Choose(argc, argv);
    if (display.MayFallBack())
        HoldPlatformMessages();
    auto application = std::make_unique<QApplication>(argc, argv);
    if (display.MayFallBack())
        ReleasePlatformMessages(display.ReportFallback());
    return application;
}

} // namespace

int main(int argc, char *argv[])
{
    DropLogLinesNobodyReads();
    const std::unique_ptr<QApplication> application = StartApplication(argc, argv);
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
