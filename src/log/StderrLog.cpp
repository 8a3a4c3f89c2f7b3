#include "log/StderrLog.h"

#include <QByteArray>
#include <QDateTime>
#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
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

// Writes the line as the characters it is. Windows: a console shows wide
// text as it is, and a file or pipe gets UTF-8, since the ANSI code page
// cannot hold every name; elsewhere the locale's encoding, as file names
// are.
void WriteLine(const QString &line)
{
#ifdef _WIN32
    const int descriptor = _fileno(stderr); // negative: there is no standard error
    const HANDLE handle = descriptor >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))
                                          : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        DWORD written = 0;
        WriteConsoleW(handle, line.utf16(), DWORD(line.size()), &written, nullptr);
        return;
    }
    const QByteArray bytes = line.toUtf8();
#else
    const QByteArray bytes = line.toLocal8Bit();
#endif
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// systemd sets JOURNAL_STREAM to "DEVICE:INODE" of the journal's stream it
// gives a service as standard error; a child whose standard error went
// elsewhere keeps the variable, hence the comparison. (Windows has no journal.)
bool StderrIsJournal()
{
#ifdef _WIN32
    return false;
#else
    const QByteArray named = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = named.indexOf(':');
    if (colon <= 0)
        return false;
    bool deviceOk = false, inodeOk = false;
    const qulonglong device = named.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = named.mid(colon + 1).toULongLong(&inodeOk);
    struct stat status {};
    return deviceOk && inodeOk && ::fstat(fileno(stderr), &status) == 0 && qulonglong(status.st_dev) == device
        && qulonglong(status.st_ino) == inode;
#endif
}

// The "<N>" that starts a line of `level` in the journal; empty elsewhere.
QString LevelPrefix(LogLevel level)
{
    static const bool journal = StderrIsJournal();
    return journal ? QStringLiteral("<%1>").arg(int(level)) : QString();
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

void LogLine(const QString &text, LogLevel level)
{
    LogLineAt(QDateTime::currentDateTime(), text, level);
}

void LogLineAt(const QDateTime &at, const QString &text, LogLevel level)
{
    [[maybe_unused]] static const bool binary = UseBinaryStderr();
    // One line, whatever a name in it holds.
    WriteLine(LevelPrefix(level) + at.toString(Qt::ISODateWithMs) + u' ' + EscapeControls(text) + u'\n');
}

void DropLogLinesNobodyReads()
{
#ifndef _WIN32
    // Writing to such a pipe raises SIGPIPE, which would end the program;
    // ignored, the write fails and LogLine's line is lost, nothing else.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}
