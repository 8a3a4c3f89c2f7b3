#include "fs/StagedFile.h"

#include "fs/DiskSync.h"
#include "fs/HeldOpen.h"
#include "fs/NoReplaceMove.h"
#include "fs/ReplacingMove.h"

#include <QDir>
#include <QRandomGenerator>

StagedFile::StagedFile(const QString &folder, const QString &prefix) : m_folder(folder), m_prefix(prefix) {}

StagedFile::~StagedFile()
{
    m_file.close();
    if (m_created)
        QFile::remove(m_file.fileName());
}

bool StagedFile::Create(QFileDevice::Permissions permissions)
{
    // Short, so that it fits beside a name of any length the system allows.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name =
            m_prefix + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_file.setFileName(QDir(m_folder).filePath(name));
        if (m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly, permissions)) {
            m_created = true;
            return true;
        }
        if (!m_file.exists())
            break;
    }
    m_error = m_file.errorString();
    return false;
}

bool StagedFile::Finish()
{
    if (!m_file.flush() || m_file.error() != QFileDevice::NoError) {
        m_error = m_file.errorString();
        return false;
    }
    if (!SyncToDisk(m_file)) {
        m_error = qt_error_string();
        return false;
    }
    m_file.close();
    return true;
}

bool StagedFile::Replace(const QString &target)
{
    return Moved(MoveReplacing(m_file.fileName(), target));
}

bool StagedFile::MoveToNew(const QString &target)
{
    return Moved(MoveWithoutReplacing(m_file.fileName(), target));
}

bool StagedFile::Moved(bool ok)
{
    m_targetHeldOpen = !ok && LastErrorIsHeldOpen();
    if (ok)
        m_created = false;
    else
        m_error = qt_error_string();
    return ok;
}
