#pragma once

#include "log/StderrLog.h"

#include <QStatusBar>

class QLabel;

// The window's status line: one text field across the whole width, with a
// size grip. Each change of text also goes to standard error.
class StatusLine : public QStatusBar {
public:
    StatusLine(const QString &initialText, QWidget *parent);

    void SetText(const QString &text, LogLevel level = LogLevel::Info);
    // The text shown without a line in the log (where the log would mislead).
    void ShowText(const QString &text);
    QString Text() const;

private:
    QLabel *m_text;
};
