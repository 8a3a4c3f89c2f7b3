#include "capture/CaptureFile.h"

#include "capture/CaptureText.h"
#include "capture/FileError.h"
#include "capture/NoReplaceMove.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString CaptureFileName;

namespace {

// The system's reason as the tail of a lower-case message.
QString Reason(const QString &errorString)
{
    if (errorString.isEmpty())
        return QStringLiteral("unknown error");
    return errorString.left(1).toLower() + errorString.mid(1);
}

[[noreturn]] void Fail(const char *action, const QString &fileName, const QString &errorString)
{
    throw FileError(QStringLiteral("cannot %1 capture file \"%2\": %3")
                        .arg(QLatin1String(action), fileName, Reason(errorString)));
}

// The file a save must write: a symbolic link stays one and its target
// receives the content, also when that target does not exist yet.
QString SaveTarget(const QString &fileName)
{
    QFileInfo info(fileName);
    if (!info.isSymLink())
        return fileName;
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

constexpr qint64 ReadChunk = 1024 * 1024;

} // namespace

QString BackupName(const QString &captureFileName)
{
    qsizetype start = captureFileName.lastIndexOf(QLatin1Char('/')) + 1;
#ifdef _WIN32
    start = qMax(start, captureFileName.lastIndexOf(QLatin1Char('\\')) + 1);
    if (start == 0 && captureFileName.size() >= 2 && captureFileName.at(1) == QLatin1Char(':'))
        start = 2;
#endif
    QString name = captureFileName.mid(start);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name + QStringLiteral(".BAK");
}

void CaptureFile::Prepare(CaptureText &text, const QString &fileName)
{
    if (!QFileInfo(fileName).isFile())
        return;

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_appendOnSave = true;
        Fail("read", fileName, file.errorString());
    }
    const int mark = text.EndMark();
    QByteArray buffer(ReadChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), ReadChunk);
        if (n < 0) {
            // Drop the part that was read: saving appends to the file.
            text.RemoveFrom(mark);
            m_appendOnSave = true;
            Fail("read", fileName, file.errorString());
        }
        if (n == 0)
            break;
        text.AppendUniform(QByteArray::fromRawData(buffer.constData(), n));
    }
    file.close();
    text.MoveCaretToEnd();

    // Kept in place when a backup of that name exists or the move fails.
    MoveWithoutReplacing(fileName, BackupName(fileName));
}

void CaptureFile::Save(const CaptureText &text, const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    const QString target = SaveTarget(fileName);

    if (m_appendOnSave) {
        // The file's own content never made it into the text: add to it
        // rather than replace it.
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            Fail("write", fileName, file.errorString());
        if (!text.WriteTo(file) || !file.flush())
            Fail("write", fileName, file.errorString());
        file.close();
        return;
    }

    // Written beside the file and renamed over it on commit: a crash or a
    // full disk leaves the old file or the new one, never a part.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        // QSaveFile only says the existing file is not writable; opening it
        // (without writing) gives the system's reason, e.g. a read-only
        // file system.
        QFile existing(target);
        if (existing.exists() && !existing.open(QIODevice::WriteOnly | QIODevice::Append))
            Fail("write", fileName, existing.errorString());
        Fail("write", fileName, file.errorString());
    }
    if (!text.WriteTo(file)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        Fail("write", fileName, reason);
    }
    if (!file.commit())
        Fail("write", fileName, file.errorString());
}
