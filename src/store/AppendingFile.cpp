#include "store/AppendingFile.h"

#include "store/FileError.h"
#include "store/ReplaceFile.h"
#include "fs/DiskSync.h"
#include "fs/FileKind.h"
#include "fs/HeldOpen.h"
#include "log/StderrLog.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {
// Other only in tests (tests/support/Seams.h).
int syncDelayMs = 250;
} // namespace

int AppendingFile::SyncDelayMs()
{
    return syncDelayMs;
}

void SetSyncDelayMs(int ms)
{
    syncDelayMs = ms;
}

AppendingFile::AppendingFile(const QString &fileName, const QString &target)
    : m_fileName(fileName), m_target(target)
{
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(SyncDelayMs());
    QObject::connect(&m_syncTimer, &QTimer::timeout, [this] { Sync(); });
}

bool AppendingFile::Open()
{
    if (m_file.isOpen())
        return true;
    const QString kind = NotRegularFile(m_target);
    if (!kind.isEmpty()) {
        m_error = QStringLiteral("it is %1, not a regular file").arg(kind);
        return false;
    }
    m_file.setFileName(m_target);
    const bool created = !QFileInfo::exists(m_target);
    // Unbuffered: every arrival is with the system at once, so that it
    // survives the program's death even before it is synced.
    if (!OpenToAppend(m_file, m_error))
        return false;
    m_syncedSize = m_file.size();
    m_unsynced.clear();
    if (created)
        SyncFolder(QFileInfo(m_target).absolutePath()); // the new name survives a power cut too
    return true;
}

// Writes what the file takes of `bytes`; a short write is tried on, so
// that the error says why the file took no more. A write that fails
// part-way (the disk fills up) may have put some of the bytes into the
// file though it reports none (Qt on Windows drops what the failing
// WriteFile wrote): the file's growth then says what it took, never more
// than it was given.
qint64 AppendingFile::Write(const QByteArray &bytes)
{
    const qint64 before = m_syncedSize + m_unsynced.size(); // the open file's size
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            m_error = LastErrorReason(LastSystemReason(m_file.errorString()));
            done = std::clamp(m_file.size() - before, done, qint64(bytes.size()));
            break;
        }
        done += n;
    }
    m_unsynced += bytes.left(done);
    return done;
}

bool AppendingFile::WritePending()
{
    if (m_pending.isEmpty())
        return true;
    if (!m_syncFailure.isEmpty() || !Open())
        return false;
    const qint64 n = Write(m_pending);
    if (n > 0)
        m_pending.remove(0, n);
    if (!m_pending.isEmpty())
        return false;
    if (m_toldWaiting) {
        m_toldWaiting = false;
        LogLine(QStringLiteral("capture file \"%1\" takes what arrives again").arg(m_fileName), LogLevel::Notice);
    }
    return true;
}

// Once per wait: what arrives is not lost, and why it waits.
void AppendingFile::TellWaiting()
{
    if (m_toldWaiting || m_pending.isEmpty())
        return;
    m_toldWaiting = true;
    LogLine(QStringLiteral("capture file \"%1\" does not take what arrives for now: %2; it waits in memory")
                .arg(m_fileName, Reason(m_error)), LogLevel::Warning);
}

void AppendingFile::Append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Behind what waits already, or straight to the file.
    if (!m_pending.isEmpty() || !m_syncFailure.isEmpty() || !Open()) {
        m_pending += bytes;
        WritePending();
    } else {
        const qint64 n = Write(bytes);
        if (n < bytes.size())
            m_pending = bytes.mid(n);
    }
    TellWaiting();
    const bool dueBeforeNext = SyncDueBeforeNextArrival(); // measures every gap, also before a full sync
    if (m_unsynced.size() >= UnsyncedMostBytes || dueBeforeNext) {
        m_syncTimer.stop();
        Sync();
    } else if (!m_syncTimer.isActive()) {
        m_syncTimer.start();
    }
}

bool AppendingFile::SyncDueBeforeNextArrival()
{
    if (!m_sinceAppend.isValid()) {
        m_sinceAppend.start();
        return false;
    }
    const qint64 gapMs = m_sinceAppend.restart();
    const qint64 dueInMs = m_syncTimer.isActive() ? m_syncTimer.remainingTime() : SyncDelayMs();
    return gapMs >= dueInMs;
}

void AppendingFile::Sync()
{
    // A failure shows again, with its reason, when the run ends.
    WritePending();
    if (m_file.isOpen())
        SyncWritten();
    if (HasPending())
        m_syncTimer.start();
}

// Syncs what was written since the last good sync; where the system reports
// an error, writes it again and syncs once more. False when that fails too:
// those bytes wait in memory then, before what waits already.
bool AppendingFile::SyncWritten()
{
    if (SyncToDisk(m_file)) {
        m_syncedSize += m_unsynced.size();
        m_unsynced.resize(0); // keeps its memory for the next bytes
        return true;
    }
    const QString reason = LastSystemReason(m_file.errorString());
    const QByteArray again = std::exchange(m_unsynced, QByteArray());
    LogLine(QStringLiteral("cannot sync capture file \"%1\": %2; writing the %3 bytes since the last good sync again")
                .arg(m_fileName, Reason(reason))
                .arg(again.size()), LogLevel::Warning);
    if (m_file.resize(m_syncedSize) && Write(again) == again.size() && SyncToDisk(m_file)) {
        m_syncedSize += again.size();
        m_unsynced.clear();
        LogLine(QStringLiteral("capture file \"%1\" took them again and synced").arg(m_fileName), LogLevel::Notice);
        return true;
    }
    m_syncFailure = LastSystemReason(m_file.errorString());
    if (m_syncFailure.isEmpty())
        m_syncFailure = reason;
    m_error = m_syncFailure;
    m_unsynced.clear();
    m_pending.prepend(again);
    // What may not be on the disk is not left in the file to be taken for it.
    m_file.resize(m_syncedSize);
    m_file.close();
    m_toldWaiting = false;
    TellWaiting();
    return false;
}

void AppendingFile::Finish()
{
    m_syncTimer.stop();
    // Once more from the last good sync: the file may take it now.
    const bool afterFailure = !std::exchange(m_syncFailure, QString()).isEmpty();
    const qint64 synced = m_syncedSize;
    if (!Open())
        FailCaptureFile("write", m_fileName, m_error);
    if (afterFailure) {
        if (m_file.size() != synced && !m_file.resize(synced)) {
            m_syncFailure = LastSystemReason(m_file.errorString());
            FailCaptureFile("write", m_fileName, m_syncFailure);
        }
        m_syncedSize = synced;
    }
    if (!WritePending())
        FailCaptureFile("write", m_fileName, m_error);
    if (!SyncWritten())
        FailCaptureFile("write", m_fileName, m_syncFailure);
}

void AppendingFile::Close()
{
    m_syncTimer.stop();
    if (m_file.isOpen())
        WritePending();
    if (m_file.isOpen())
        SyncWritten();
    m_file.close();
}

qint64 AppendingFile::Size()
{
    if (!m_syncFailure.isEmpty())
        return m_syncedSize; // what follows waits in memory
    return m_file.isOpen() ? m_file.size() : QFileInfo(m_target).size();
}
