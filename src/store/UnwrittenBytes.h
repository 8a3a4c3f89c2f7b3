#pragma once

#include "fs/FileOwner.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

// Received bytes that the capture file did not take by the end of a run
// (another program held it open, the disk was full), kept for the next run
// in a side file: "<capture file>.unwritten" beside it, or, where that
// cannot be written, ".dralmo-<8 hex digits>-unwritten" in this user's
// private folder (PrivateFolder), never in a folder others may write. The
// side file says where the bytes belong: the file they follow (its
// identity), its size then and a digest of the bytes just before, so that
// the next run adds them to the same file at the same place, once.
//
//   dralmo unwritten bytes
//   file <identity, or "-" where the file did not exist>
//   follows <size>
//   before <digest of up to BeforeBytes before it, in hex, or "-">
//   kept <local time>
//   data <count>
//   <count bytes, as received>
class UnwrittenBytes {
public:
    static constexpr qint64 BeforeBytes = 64 * 1024;

    // `target`: the file the capture file's name leads to.
    UnwrittenBytes(const QString &captureFileName, const QString &target);

    // Keeps `bytes`, which follow the file's first `follows` bytes, synced,
    // in place of what this run kept or took up before; a side file of an
    // earlier run that this one did not take up is moved aside, never
    // replaced. Returns the side file's name, or an empty string when none
    // could be written.
    QString Keep(qint64 follows, const QByteArray &bytes, const std::optional<FileOwnership> &ownership);

    // Nothing is left unwritten: the side files this run kept or took up go.
    void Forget();

    // The start of a run, under its lock: what an earlier run kept goes into
    // the file where the file is still as then (also when a killed run had
    // added part of it already); where it changed, or the side file is not
    // one this run may trust (not a regular file, another user's, writable
    // by others), the side file is kept under a name that says so. Logs what
    // it did. Returns the bytes the file does not take now (their side file
    // stays); sets `addedFrom` to where added bytes start in the file, or -1.
    QByteArray TakeUp(qint64 &addedFrom);

private:
    QByteArray TakeUpFrom(const QString &sideFile, bool beside, qint64 &addedFrom);
    QStringList Names(bool makeFolder) const;
    // False where an earlier run's side file at `name` stays in the way.
    bool SetAsideUncarried(const QString &name);

    QString m_captureFileName;
    QString m_target;
    QString m_beside;
    QSet<QString> m_carried; // side files whose bytes this run holds or wrote
};
