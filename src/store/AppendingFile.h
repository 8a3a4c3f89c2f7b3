#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTimer>

// The capture file held open while a run appends to it. Bytes are handed to
// the system as they come and reach the disk within SyncDelayMs(). Bytes the
// file does not take (a full disk, a file that cannot be opened) wait in
// memory and are tried again at each sync, in order; the log says when they
// start to wait, why, and when the file takes them again.
//
// A sync that fails (a write-back error, which the system reports once) is
// a failed save of what was written since the last good one: those bytes,
// still in memory, are written again at the same place and synced. Where
// that fails too, the file is cut back to what was last synced, those
// bytes wait in memory with what follows, and the run's Finish fails,
// naming the cause, unless the file then takes them and syncs.
class AppendingFile {
public:
    // 250 ms.
    static int SyncDelayMs();
    // Synced at once when this much was written since the last sync: the
    // bytes kept for writing again stay few also at full speed.
    static constexpr qsizetype UnsyncedMostBytes = 4 * 1024 * 1024;

    // `fileName` as the run was given it; `target` the file it leads to.
    AppendingFile(const QString &fileName, const QString &target);

    void Append(const QByteArray &bytes);

    // Everything appended is in the file and on the disk; the file is
    // created when missing. Throws FileError naming the cause.
    void Finish();
    // Closes the file (it may be replaced then); the next append opens it.
    void Close();
    // What waited in memory is in the file by other means (a rewrite).
    void DropPending() { m_pending.clear(); }

    bool HasPending() const { return !m_pending.isEmpty(); }
    const QByteArray &Pending() const { return m_pending; }
    qint64 Size();

private:
    bool Open();
    bool WritePending();
    // Writes `bytes` to the open file; how many it took, the reason in m_error when not all.
    qint64 Write(const QByteArray &bytes);
    void Sync();
    // True where the next arrival, after the same gap as this one, would
    // come after the sync is due: syncing now wakes the program once for both.
    bool SyncDueBeforeNextArrival();
    bool SyncWritten();
    void TellWaiting();

    QString m_fileName;
    QString m_target;
    QFile m_file;
    QByteArray m_pending;
    QString m_error;
    // Since the last good sync: where it left the file, what was written.
    qint64 m_syncedSize = 0;
    QByteArray m_unsynced;
    QString m_syncFailure; // set while written bytes could not be synced
    bool m_toldWaiting = false;
    QTimer m_syncTimer;
    QElapsedTimer m_sinceAppend;
};
