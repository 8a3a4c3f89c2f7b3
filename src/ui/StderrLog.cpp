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

void LogLine(const QString &text)
{
    LogLineAt(QDateTime::currentDateTime(), text);
}

void LogLineAt(const QDateTime &at, const QString &text)
{
    [[maybe_unused]] static const bool binary = UseBinaryStderr();
    const QByteArray line = (at.toString(Qt::ISODateWithMs) + u' ' + text + u'\n').toLocal8Bit();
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
