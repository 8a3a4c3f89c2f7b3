// How soon the text area over a long history is ready: the text area and
// the store as the window has them, on a capture file of call-record lines
// with its backup present (as every run after the first finds it). Prints
// the time start-up's Open takes (the link is opened right after it) and
// the time until the tail is shown and can be typed into, with the text
// area on screen. Works in the current folder.
//
//   dralmo-tail-bench FILE [RUNS]   (FILE is copied; the copy is used)

#include "store/CaptureStore.h"
#include "ui/SparingScrollBar.h"
#include "view/CaptureMemo.h"
#include "view/CaptureText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: dralmo-tail-bench FILE [RUNS]\n");
        return 2;
    }
    const QString history = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::printf("%-6s %12s %16s %10s\n", "run", "open s", "tail shown s", "tail MB");
    for (int run = 1; run <= runs; ++run) {
        QFile::remove(QStringLiteral("calls.txt"));
        if (!QFile::copy(history, QStringLiteral("calls.txt")))
            return 1;
        QFile backup(QStringLiteral("calls.BAK"));
        if (!backup.exists() && backup.open(QIODevice::WriteOnly))
            backup.close();
        QWidget window;
        window.resize(571, 494);
        auto *memo = new CaptureMemo(&window);
        memo->setGeometry(8, 8, 553, 425);
        SparingScrollBar::Install(memo);
        CaptureText text(memo);
        CaptureStore store(text);
        window.show();
        QElapsedTimer clock;
        clock.start();
        store.Open(QStringLiteral("calls.txt"), CaptureStore::Showing::Later);
        const double opened = clock.nsecsElapsed() / 1e9;
        while (memo->isReadOnly() && !clock.hasExpired(30000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        memo->viewport()->repaint();
        const double shown = clock.nsecsElapsed() / 1e9;
        std::printf("%-6d %12.3f %16.3f %10.1f\n", run, opened, shown, text.HeldBytes() / 1048576.0);
        std::fflush(stdout);
        store.Close();
    }
    return 0;
}
