// The handler boundary: an error in a handler that a nested event loop runs
// stops that handler only, and every nested event loop runs through the one
// helper that gives its handlers their boundaries.

#include "ui/HandlerBoundary.h"
#include "ui/Unit1.h"
#include "view/NestedLoop.h"

#include "StderrCapture.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <stdexcept>

class HandlerBoundaryTest : public QObject {
    Q_OBJECT

private slots:
    void errorInNestedLoopStopsOnlyItsHandler();
    void everyNestedLoopRunsThroughTheHelper();
    void nestedLoopsOfTheTextAreaRunThroughTheHelper();
};

// The text area starts its loops through NestedLoop::Run, which the window
// points at RunNestedEventLoop: inside, the outer handler is not running.
void HandlerBoundaryTest::nestedLoopsOfTheTextAreaRunThroughTheHelper()
{
    TForm1 form({}); // no arguments: no capture file, no connection
    bool runningInside = true;
    RunHandler([&] {
        NestedLoop::Run([&] {
            runningInside = HandlerRunning();
            return 0;
        });
    });
    QVERIFY(!runningInside);
}

void HandlerBoundaryTest::errorInNestedLoopStopsOnlyItsHandler()
{
    StderrCapture log;
    QVERIFY(log.IsValid());
    bool innerAfterError = false;
    bool outerFinished = false;
    bool handlerInOuter = false;
    RunHandler([&] {
        RunNestedEventLoop([&] {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                RunHandler([&] {
                    throw std::runtime_error("the nested handler failed");
                    innerAfterError = true;
                });
                loop.quit();
            });
            return loop.exec();
        });
        handlerInOuter = HandlerRunning();
        outerFinished = true;
    });
    QVERIFY(!innerAfterError);
    QVERIFY(outerFinished);
    QVERIFY(handlerInOuter); // the outer handler's boundary is back after the loop
    QVERIFY(!HandlerRunning());
    QVERIFY2(log.Texts().contains("the nested handler failed"), qPrintable(log.Texts().join(" | ")));
}

// A nested loop started any other way would run its handlers as if called
// from the outer one, and an error in them would unwind through the event
// loop. The program's sources may start one only inside RunNestedEventLoop's
// argument; the main loop is dralmo.cpp's.
void HandlerBoundaryTest::everyNestedLoopRunsThroughTheHelper()
{
    static const QRegularExpression nestedLoop(
        QStringLiteral("\\bexec\\s*\\(|QEventLoop|processEvents|QDialog::open|\\bqWait"));
    QStringList bypasses;
    int files = 0;
    QDirIterator sources(QStringLiteral(SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (sources.hasNext()) {
        const QString path = sources.next();
        if (path.endsWith(u"/ui/HandlerBoundary.cpp") || path.endsWith(u"/ui/HandlerBoundary.h"))
            continue;
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        ++files;
        int number = 0;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            ++number;
            // The text area's loops run through the runner the window sets
            // (nestedLoopsOfTheTextAreaRunThroughTheHelper).
            if (!nestedLoop.match(line).hasMatch() || line.contains(u"RunNestedEventLoop(")
                || line.contains(u"NestedLoop::Run("))
                continue;
            if (path.endsWith(u"/dralmo.cpp") && line.contains(u"QApplication::exec()"))
                continue;
            bypasses << QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(line.trimmed());
        }
    }
    QVERIFY2(files > 0, SOURCE_DIR "/src has no sources");
    QVERIFY2(bypasses.isEmpty(), qPrintable(bypasses.join(u'\n')));
}

QTEST_MAIN(HandlerBoundaryTest)
#include "handler_boundary_test.moc"
