#pragma once

#include <QString>

// The program's modal boxes with one OK button, titled with its name. The
// text also goes to standard error. A box does not wait once the end has
// been requested, nor on a platform without a screen (offscreen, minimal).
void ShowMessage(const QString &text);
void ShowErrorBox(const QString &text);

// Closes the boxes that are open now, as if OK had been pressed.
void CloseOpenMessageBoxes();
