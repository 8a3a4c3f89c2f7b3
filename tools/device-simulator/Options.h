#pragma once

// The simulator's command line.

#include <QHostAddress>
#include <QString>
#include <QStringList>

enum class BlastKind { Lines, Unterminated, Random };

struct Options
{
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 8000;
    qint64 records = 20;
    int burstLines = 5;
    int burstPauseMs = 700;
    qint64 baud = 9600;
    quint32 seed = 20261221;
    QString file;
    qint64 closeAfter = -1;
    qint64 resetAfter = -1;
    bool silent = false;
    bool ignoreStart = false;
    bool ignoreStop = false;
    bool neverAnswer = false;
    qint64 blast = -1;
    BlastKind blastKind = BlastKind::Lines;
    int lifetimeMs = 60000;
    int stopPauseMs = 0;
    int blastDelayMs = 0;

    qint64 limit() const { return closeAfter >= 0 ? closeAfter : resetAfter; }
};

// Fills `options` from the command line; on nonsense returns the message.
// `help` is set for --help (the help text is then on standard error).
QString parseOptions(const QStringList &arguments, Options &options, bool &help);
