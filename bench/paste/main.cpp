// Times a paste of a long line without breaks into the text area, as the
// window holds it, and into a bare QPlainTextEdit for comparison: the paste
// itself, and until the window has painted and answers again.
//
//   dralmo-paste-bench [KB...]   (default 100 200 1024 10240)

#include "view/CaptureMemo.h"
#include "view/CaptureText.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

namespace {

QString Line(qsizetype bytes)
{
    QString text(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i)
        text[i] = QChar(char16_t(u'a' + i % 26));
    return text;
}

void PasteInto(CaptureMemo &memo)
{
    memo.Paste();
}

void PasteInto(QPlainTextEdit &memo)
{
    memo.paste();
}

// Seconds for the paste, and until an event queued after it runs.
template <typename Memo>
std::pair<double, double> TimePaste(Memo &memo, const QString &text)
{
    memo.resize(553, 425);
    memo.show();
    QCoreApplication::processEvents();
    QGuiApplication::clipboard()->setText(text);
    QElapsedTimer clock;
    clock.start();
    PasteInto(memo);
    const double paste = clock.nsecsElapsed() / 1e9;
    memo.viewport()->repaint();
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    while (!answered)
        QCoreApplication::processEvents();
    return {paste, clock.nsecsElapsed() / 1e9};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {100, 200, 1024, 10240};

    std::printf("%-10s %12s %12s %16s %16s\n", "paste KB", "memo s", "answers s", "bare Qt s", "bare answers s");
    for (const int kb : sizes) {
        const QString text = Line(qsizetype(kb) * 1024);
        CaptureMemo memo;
        CaptureText capture(&memo);
        const auto [paste, answers] = TimePaste(memo, text);
        std::printf("%-10d %12.3f %12.3f", kb, paste, answers);
        if (kb <= 400) {
            QPlainTextEdit bare;
            bare.setUndoRedoEnabled(false);
            const auto [barePaste, bareAnswers] = TimePaste(bare, text);
            std::printf(" %16.3f %16.3f\n", barePaste, bareAnswers);
        } else {
            std::printf(" %16s %16s\n", "(not run)", "");
        }
        std::fflush(stdout);
    }
    return 0;
}
