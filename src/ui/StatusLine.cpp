#include "ui/StatusLine.h"

#include "log/StderrLog.h"

#include <QLabel>

StatusLine::StatusLine(const QString &initialText, QWidget *parent)
    : QStatusBar(parent), m_text(new QLabel(initialText, this))
{
    setSizeGripEnabled(true);
    addWidget(m_text, 1);
}

void StatusLine::SetText(const QString &text, LogLevel level)
{
    ShowText(text);
    LogLine(text, level);
}

void StatusLine::ShowText(const QString &text)
{
    m_text->setText(text);
}

QString StatusLine::Text() const
{
    return m_text->text();
}
