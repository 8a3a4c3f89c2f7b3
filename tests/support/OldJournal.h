#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A journal as a run of an earlier version left it beside the capture file:
// its head (the start time, the earlier content and where that lived, or
// none), then a record for each arrival. False when it cannot be written.
bool WriteOldJournal(const QString &path, const QByteArray *base, const QString &baseAt,
                     const QList<QByteArray> &arrivals, const QString &startedAt = QStringLiteral("2026-12-21T06:00:00.000"));
