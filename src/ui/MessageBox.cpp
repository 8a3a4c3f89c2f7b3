#include "ui/MessageBox.h"

#include "ui/EndProgram.h"
#include "ui/HandlerBoundary.h"
#include "log/StderrLog.h"

#include <QGuiApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

namespace {

QList<QPointer<QMessageBox>> openBoxes;

bool HasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

void ShowBox(QMessageBox::Icon icon, const QStringList &lines)
{
    // A message asked for after the end request never appears; an error
    // still goes to the log.
    if (icon == QMessageBox::Critical || !EndRequested())
        for (const QString &line : lines)
            LogLine(line, icon == QMessageBox::Critical ? LogLevel::Error : LogLevel::Info);
    if (EndRequested() || !HasScreen())
        return;
    QMessageBox box(icon, QStringLiteral("dralmo"), lines.join(u'\n'), QMessageBox::Ok);
    openBoxes.append(&box);
    RunNestedEventLoop([&box] { return box.exec(); });
    openBoxes.removeAll(&box);
}

} // namespace

void ShowMessage(const QString &text)
{
    ShowBox(QMessageBox::Information, QStringList{text});
}

void ShowMessage(const QStringList &lines)
{
    ShowBox(QMessageBox::Information, lines);
}

void ShowErrorBox(const QString &text)
{
    ShowBox(QMessageBox::Critical, QStringList{text});
}

void CloseOpenMessageBoxes()
{
    for (const QPointer<QMessageBox> &box : std::as_const(openBoxes))
        if (box)
            box->done(QMessageBox::Ok);
}
