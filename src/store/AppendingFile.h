#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTimer>

// The capture file held open while a run appends to it. Bytes are handed to
// the system as they come and reach the disk within SyncDelayMs. Bytes the
// file does not take (a full disk, a file that cannot be opened) wait in
// memory and are tried again at each sync, in order; the log says when they
// start to wait, why, and when the file takes them again.
class AppendingFile {
public:
    static constexpr int SyncDelayMs = 250;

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
    // Writes `bytes` to the open file; how many it took, the reason in m_error when not all.
    qint64 WriteToFile(const QByteArray &bytes);
    bool WritePending();
    void Sync();
    void TellWaiting();

    QString m_fileName;
    QString m_target;
    QFile m_file;
    QByteArray m_pending;
    QString m_error;
    bool m_toldWaiting = false;
    QTimer m_syncTimer;
};
