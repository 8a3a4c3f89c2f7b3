#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// One run of the real program, offscreen.
struct DralmoRun {
    int exitCode = -1;
    bool finished = false; // false: killed after the time limit
    qint64 elapsedMs = 0;  // from the start until the process ended
    qint64 startedAtMs = 0; // ms since the epoch
    QStringList log;       // its status and message lines, without their time stamps
    QList<qint64> logMs;   // each log line's time, in ms after the start
    QStringList report;    // the lines on what was loaded and saved, and the exit status
    QByteArray rawStderr;

    qsizetype Count(const QString &line) const { return log.count(line); }
    qint64 MsOf(const QString &line) const; // first occurrence, -1 if none
};

// Runs `dralmo arguments` in `workingDirectory`, keeping the event loop
// running (peers in the test process go on serving), killing it after
// `timeoutMs`. `wrapper` (e.g. {"unshare", "--net", ...}) goes in front.
DralmoRun RunDralmo(const QStringList &arguments, const QString &workingDirectory,
                    int timeoutMs = 20000, const QStringList &wrapper = {});

// Runs started after this run the program with test seams
// (shims/SeamsFromEnvironment.cpp), its window `windowBytes` long; 0: the
// program itself again.
void RunWithWindowBytes(qint64 windowBytes);

// Starts `dralmo arguments` without waiting; FinishDralmo collects it.
QProcess *StartDralmo(const QStringList &arguments, const QString &workingDirectory,
                      const QStringList &wrapper = {});
DralmoRun FinishDralmo(QProcess *process, int timeoutMs = 20000);

// The lines of `text` (a program's standard error) that do not start with
// the log's time stamp, each ended by LF; empty if there are none.
QByteArray LinesWithoutTimeStamp(const QByteArray &text);

QByteArray ReadFileBytes(const QString &path);
bool WriteFileBytes(const QString &path, const QByteArray &bytes);
