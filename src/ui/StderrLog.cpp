#include "ui/StderrLog.h"

#include <QDateTime>
#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Windows opens standard error as a text stream, which ends every line in
// CR LF; in binary mode the log reads the same on every system.
bool UseBinaryStderr()
{
#ifdef _WIN32
    return _setmode(_fileno(stderr), _O_BINARY) != -1;
#else
    return true;
#endif
}

} // namespace

QString EscapeControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\n')
            out += QStringLiteral("\\n");
        else if (unit == u'\r')
            out += QStringLiteral("\\r");
        else if (unit == u'\t')
            out += QStringLiteral("\\t");
        else if (unit < 0x20 || (unit >= 0x7f && unit < 0xa0))
            out += QStringLiteral("\\x%1").arg(unsigned(unit), 2, 16, QLatin1Char('0'));
        else if (unit == 0x2028 || unit == 0x2029)
            out += QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void LogLine(const QString &text)
{
    LogLineAt(QDateTime::currentDateTime(), text);
}

void LogLineAt(const QDateTime &at, const QString &text)
{
    [[maybe_unused]] static const bool binary = UseBinaryStderr();
    // One line, whatever a name in it holds.
    const QByteArray line = (at.toString(Qt::ISODateWithMs) + u' ' + EscapeControls(text) + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void DropLogLinesNobodyReads()
{
#ifndef _WIN32
    // Writing to such a pipe raises SIGPIPE, which would end the program;
    // ignored, the write fails and LogLine's line is lost, nothing else.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}
