// How soon a window over a long history is ready: the window as the program
// makes it, on a capture file of call-record lines with its backup present
// (as every run after the first finds it); the time from the window's
// creation until start-up has opened the link, and until the tail of the
// history is shown in the text area and can be typed into. In a folder of
// its own, which it leaves behind for the caller to remove.
//
//   dralmo-tail-bench FILE [RUNS]   (FILE is copied; the copy is used)

#include "ui/Unit1.h"
#include "view/CaptureMemo.h"
#include "view/CaptureText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: dralmo-tail-bench FILE [RUNS]\n");
        return 2;
    }
    const QString history = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::printf("%-6s %14s %14s %12s\n", "run", "to open s", "tail shown s", "tail MB");
    for (int run = 1; run <= runs; ++run) {
        QFile::remove(QStringLiteral("calls.txt"));
        if (!QFile::copy(history, QStringLiteral("calls.txt")))
            return 1;
        QFile backup(QStringLiteral("calls.BAK"));
        if (!backup.exists() && backup.open(QIODevice::WriteOnly))
            backup.close();
        QElapsedTimer clock;
        clock.start();
        // 127.0.0.1, nothing listens on port 8000 in a network namespace of
        // its own: the link's attempt fails quietly, the window stays.
        TForm1 form({QStringLiteral("127.0.0.1"), QStringLiteral("calls.txt")});
        const double opened = clock.nsecsElapsed() / 1e9;
        form.show();
        while (form.Memo1->isReadOnly() && !clock.hasExpired(30000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double shown = clock.nsecsElapsed() / 1e9;
        std::printf("%-6d %14.3f %14.3f %12.1f\n", run, opened, shown,
                    form.Memo1->Text()->HeldBytes() / 1048576.0);
        std::fflush(stdout);
        form.Timer1->Disable();
    }
    return 0;
}
