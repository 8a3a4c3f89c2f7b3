#include "ui/DeviceFileName.h"
#include "ui/DisplayFallback.h"
#include "ui/EndProgram.h"
#include "ui/ExactFileName.h"
#include "ui/ExitStatus.h"
#include "ui/ParentConsole.h"
#include "ui/QtMessageLog.h"
#include "log/StderrLog.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QThreadPool>

#include <cstdio>
#include <cstring>

#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Buffers of more than 128 KB (socket reads at full speed, pieces of the
// tail) get pages of their own, which go back to the system when freed.
// glibc otherwise raises that threshold to the largest buffer freed so far
// and keeps such buffers in the heap, where a long run at full speed holds
// several MB more than its tail needs. Windows' heap gives large blocks
// back by itself: nothing to set there.
void GiveLargeBuffersBack()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

// The application object, on the display if it can be opened, without a
// screen otherwise; what Qt says meanwhile goes to the log.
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
    GiveLargeBuffersBack();
    JoinStartingConsole();
    // Alone, so that it can never be taken for a capture's arguments.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("dralmo " DRALMO_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    DropLogLinesNobodyReads();
    const std::unique_ptr<QApplication> application = StartApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dralmo"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's raster painting hands every fill taller than about 96 rows to the
    // global thread pool, one piece per 64 rows. For a window this small the
    // hand-overs cost more than the work; one worker takes each fill whole.
    QThreadPool::globalInstance()->setMaxThreadCount(1);

    // Qt has taken its own options; what is left are the program's.
    // Refused before anything waits, locks or keeps a file.
    QString refusal = InexactFileName(argc, argv);
    if (refusal.isEmpty())
        refusal = DeviceFileName(QApplication::arguments().value(2));
    if (!refusal.isEmpty()) {
        LogLine(refusal, LogLevel::Error);
        LogLine(QStringLiteral("exit status %1").arg(ExitUsage), LogLevel::Warning);
        return ExitUsage;
    }
    TForm1 Form1(QApplication::arguments().mid(1));
    // A run that ended in its start-up (usage, in use, start-up failed)
    // is not shown: nothing is drawn that could fail meanwhile.
    if (!EndRequested())
        Form1.show();
    const int status = QApplication::exec();
    LogLine(QStringLiteral("exit status %1").arg(status), status == 0 ? LogLevel::Info : LogLevel::Warning);
    return status;
}
