#include "ui/MessageBox.h"

#include "ui/EndProgram.h"
#include "ui/HandlerBoundary.h"
#include "log/StderrLog.h"

#include <QGuiApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>

namespace {

QList<QPointer<QMessageBox>> openBoxes;

bool HasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

void ShowBox(QMessageBox::Icon icon, const QString &text)
{
    // A message asked for after the end request never appears; an error
    // still goes to the log.
    if (icon == QMessageBox::Critical || !EndRequested())
        LogLine(text, icon == QMessageBox::Critical ? LogLevel::Error : LogLevel::Info);
    if (EndRequested() || !HasScreen())
        return;
    QMessageBox box(icon, QStringLiteral("dralmo"), text, QMessageBox::Ok);
    openBoxes.append(&box);
    RunNestedEventLoop([&box] { return box.exec(); });
    openBoxes.removeAll(&box);
}

} // namespace

void ShowMessage(const QString &text)
{
    ShowBox(QMessageBox::Information, text);
}

void ShowErrorBox(const QString &text)
{
    ShowBox(QMessageBox::Critical, text);
}

void CloseOpenMessageBoxes()
{
    for (const QPointer<QMessageBox> &box : std::as_const(openBoxes))
        if (box)
            box->done(QMessageBox::Ok);
}
