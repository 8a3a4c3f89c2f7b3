#include "store/LoneBreaksMark.h"

#include "store/SideFileNames.h"
#include "store/StagedNames.h"
#include "fs/DiskSync.h"
#include "fs/StagedFile.h"

#include <QFile>
#include <QFileInfo>

LoneBreaksMark::LoneBreaksMark(const QString &captureFileName)
    : m_fileName(SideFileName(captureFileName, QStringLiteral(".lone-breaks"))),
      m_stagedPrefix(StagedPrefix(captureFileName))
{
}

std::optional<qint64> LoneBreaksMark::Read() const
{
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 from = file.read(64).trimmed().toLongLong(&ok);
    // Unreadable: the whole file may hold them.
    return ok && from >= 0 ? from : 0;
}

bool LoneBreaksMark::Write(qint64 from)
{
    // Replaced in one step: the old offset or the new, never neither.
    StagedFile staged(QFileInfo(m_fileName).absolutePath(), m_stagedPrefix);
    const QByteArray text = QByteArray::number(from) + '\n';
    return staged.Create(QFile::ReadOwner | QFile::WriteOwner)
           && staged.File().write(text) == text.size() && staged.Finish() && staged.Replace(m_fileName);
}

void LoneBreaksMark::Remove()
{
    if (QFile::remove(m_fileName))
        SyncFolder(QFileInfo(m_fileName).absolutePath());
}
