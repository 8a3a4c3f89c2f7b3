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
    m_text->setText(text);
    LogLine(text, level);
}

QString StatusLine::Text() const
{
    return m_text->text();
}
