#pragma once

#include <QString>
#include <QStringList>

// The program's modal boxes with one OK button, titled with its name. The
// text also goes to standard error. A box does not wait once the end has
// been requested, nor on a platform without a screen (offscreen, minimal).
void ShowMessage(const QString &text);
// One box for several lines, each its own line in the log.
void ShowMessage(const QStringList &lines);
void ShowErrorBox(const QString &text);

// Closes the boxes that are open now, as if OK had been pressed.
void CloseOpenMessageBoxes();
