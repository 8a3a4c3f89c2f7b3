#include "capture/Journal.h"

#include "capture/CaptureFile.h"
#include "capture/DiskSync.h"
#include "capture/FileOwner.h"
#include "capture/ReplaceFile.h"

#include <QFileInfo>

namespace {

QByteArray BaseRecord(const EarlierCapture &earlier)
{
    if (!earlier.loaded)
        return "base none\n";
    const QByteArray path = QFile::encodeName(QFileInfo(earlier.livesAt).absoluteFilePath());
    return "base " + QByteArray::number(earlier.size) + ' ' + earlier.digest.toHex() + ' '
           + QByteArray::number(path.size()) + '\n' + path + '\n';
}

} // namespace

Journal::Journal()
{
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(SyncDelayMs);
    QObject::connect(&m_syncTimer, &QTimer::timeout, [this] { Sync(); });
}

bool Journal::Start(const QString &path, const EarlierCapture &earlier, const QString &startedAt,
                    const std::optional<FileOwnership> &ownership)
{
    m_file.setFileName(path);
    // Unbuffered: every arrival is with the system at once, so that it
    // survives the program's death even before it is synced.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered;
    if (!(ownership ? m_file.open(mode, QFile::ReadOwner | QFile::WriteOwner) : m_file.open(mode))) {
        m_error = m_file.errorString();
        return false;
    }
    if (ownership) {
        SetOwner(m_file, ownership->ownerId, ownership->groupId);
        m_file.setPermissions(ownership->permissions);
    }
    const QByteArray head = "dralmo journal 1\nstarted " + startedAt.toUtf8() + '\n' + BaseRecord(earlier);
    if (!Write(head) || !SyncToDisk(m_file)) {
        m_error = m_file.errorString();
        m_file.close();
        m_file.remove();
        return false;
    }
    m_started = true;
    return true;
}

void Journal::Append(const QByteArray &bytes)
{
    if (!m_file.isOpen() || bytes.isEmpty())
        return;
    if (!Write("data " + QByteArray::number(bytes.size()) + '\n') || !Write(bytes)) {
        Fail();
        return;
    }
    if (!m_syncTimer.isActive())
        m_syncTimer.start();
}

void Journal::Remove()
{
    m_syncTimer.stop();
    m_file.close();
    if (m_started)
        m_file.remove(); // also what a write that failed during the run left
    m_started = false;
}

bool Journal::Write(const QByteArray &bytes)
{
    return m_file.write(bytes) == bytes.size();
}

void Journal::Sync()
{
    if (m_file.isOpen() && !SyncToDisk(m_file))
        Fail();
}

void Journal::Fail()
{
    m_error = m_file.errorString();
    m_syncTimer.stop();
    // What is on disk stays: a prefix of the capture is still worth
    // recovering if the run dies.
    m_file.close();
    if (OnFailure)
        OnFailure(m_error);
}
