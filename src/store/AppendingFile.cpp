#include "store/AppendingFile.h"

#include "store/FileError.h"
#include "store/ReplaceFile.h"
#include "fs/DiskSync.h"
#include "fs/FileKind.h"
#include "fs/HeldOpen.h"
#include "log/StderrLog.h"

#include <QFileInfo>

#include <algorithm>

AppendingFile::AppendingFile(const QString &fileName, const QString &target)
    : m_fileName(fileName), m_target(target)
{
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(SyncDelayMs);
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
    if (created)
        SyncFolder(QFileInfo(m_target).absolutePath()); // the new name survives a power cut too
    return true;
}

qint64 AppendingFile::WriteToFile(const QByteArray &bytes)
{
    const qint64 before = m_file.size();
    const qint64 n = m_file.write(bytes);
    if (n == bytes.size())
        return n;
    m_error = LastErrorReason(m_file.errorString());
    // A write that fails part-way (the disk fills up) may have put some of
    // the bytes into the file though it reports none (Qt on Windows drops
    // what the failing WriteFile wrote): the file's growth says what it
    // took, never more than it was given.
    return std::clamp(m_file.size() - before, qMax<qint64>(n, 0), qint64(bytes.size()));
}

bool AppendingFile::WritePending()
{
    if (m_pending.isEmpty())
        return true;
    if (!Open())
        return false;
    const qint64 n = WriteToFile(m_pending);
    if (n > 0)
        m_pending.remove(0, n);
    if (!m_pending.isEmpty())
        return false;
    if (m_toldWaiting) {
        m_toldWaiting = false;
        LogLine(QStringLiteral("capture file \"%1\" takes what arrives again").arg(m_fileName));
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
                .arg(m_fileName, Reason(m_error)));
}

void AppendingFile::Append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Behind what waits already, or straight to the file.
    if (!m_pending.isEmpty() || !Open()) {
        m_pending += bytes;
        WritePending();
    } else {
        const qint64 n = WriteToFile(bytes);
        if (n < bytes.size())
            m_pending = bytes.mid(n);
    }
    TellWaiting();
    if (!m_syncTimer.isActive())
        m_syncTimer.start();
}

void AppendingFile::Sync()
{
    // A failure shows again, with its reason, when the run ends.
    WritePending();
    if (m_file.isOpen())
        SyncToDisk(m_file);
    if (HasPending())
        m_syncTimer.start();
}

void AppendingFile::Finish()
{
    m_syncTimer.stop();
    if (!Open() || !WritePending())
        FailCaptureFile("write", m_fileName, m_error);
    if (!SyncToDisk(m_file))
        FailCaptureFile("write", m_fileName, qt_error_string());
}

void AppendingFile::Close()
{
    m_syncTimer.stop();
    if (m_file.isOpen())
        WritePending();
    if (m_file.isOpen())
        SyncToDisk(m_file);
    m_file.close();
}

qint64 AppendingFile::Size()
{
    return m_file.isOpen() ? m_file.size() : QFileInfo(m_target).size();
}
