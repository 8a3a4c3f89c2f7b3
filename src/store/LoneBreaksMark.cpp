/*
 * Keeps in a side file the offset from which the capture file may hold lone line breaks, tied to
 * that file by its identity and a digest of the bytes just before the offset. Write puts these
 * down as one line of five words; Read checks them against the file as it is now and answers 0,
 * the whole file, where they do not fit. FollowReplace must run after the capture file was
 * replaced, since it renews the mark from the file then in place.
 */
#include "store/LoneBreaksMark.h"

#include "store/ContentDigest.h"
#include "store/FileError.h"
#include "store/MoveAside.h"
#include "store/SideFileNames.h"
#include "store/StagedNames.h"
#include "fs/DiskSync.h"
#include "fs/FileIdentity.h"
#include "fs/FileOwner.h"
#include "fs/SideFileOpen.h"
#include "fs/StagedFile.h"
#include "log/StderrLog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

// The digest of the file's up to BeforeBytes before `from`, empty where it
// does not hold them.
QByteArray DigestBefore(const QString &target, qint64 from)
{
    if (!QFileInfo(target).isFile())
        return {}; // nothing is opened that could block (a FIFO)
    QFile file(target);
    // Near the file's beginning fewer bytes are covered. A `from` of 0 covers none, which still
    // gives a digest, not an empty array, so a mark at 0 passes its check.
    const qint64 start = qMax<qint64>(0, from - LoneBreaksMark::BeforeBytes);
    if (!file.open(QIODevice::ReadOnly) || file.size() < from || !file.seek(start))
        return {};
    const QByteArray bytes = file.read(from - start);
    if (bytes.size() != from - start)
        return {};
    return QCryptographicHash::hash(bytes, ContentDigest);
}

} // namespace

LoneBreaksMark::LoneBreaksMark(const QString &captureFileName, const QString &target)
    : m_captureFileName(captureFileName), m_target(target),
      m_fileName(SideFileName(captureFileName, QStringLiteral(".lone-breaks"))),
      m_stagedPrefix(StagedPrefix(captureFileName))
{
}

std::optional<qint64> LoneBreaksMark::Read() const
{
    QFile file(m_fileName);
    QString why;
    switch (OpenSideFile(file, OwnershipOfFile(m_target), why)) {
    case SideFileOpen::Missing:
        return std::nullopt;
    case SideFileOpen::Refused:
        break;
    case SideFileOpen::Opened: {
        const QList<QByteArray> words = file.read(512).trimmed().split(' ');
        file.close();
        bool ok = false;
        // An offset alone, naming no file: it cannot be checked. Lone
        // breaks may be anywhere then; nothing in it needs keeping.
        if (words.size() == 1 && (words[0].toLongLong(&ok), ok))
            return 0;
        const qint64 from = words.size() == 5 && words[0] == "dralmo" && words[1] == "lone-breaks"
                                ? words[2].toLongLong(&ok)
                                : -1;
        // A "-" skips its own check: Write had no identity or no digest to put down, so there is
        // nothing to compare.
        if (!ok || from < 0)
            why = QStringLiteral("it cannot be read");
        else if (words[3] != "-" && FileIdentity::FromText(words[3]) != IdentityOf(m_target))
            why = QStringLiteral("it is for another file");
        else if (words[4] != "-" && QByteArray::fromHex(words[4]) != DigestBefore(m_target, from))
            why = QStringLiteral("the file no longer holds the bytes before its offset");
        else
            return from;
        break;
    }
    }
    // Lone breaks may then be anywhere in the file.
    LogLine(QStringLiteral("the lone-breaks mark \"%1\" is not used: %2; kept as \"%3\"")
                .arg(m_fileName, why, MoveAside(m_fileName, m_captureFileName, QStringLiteral("lone-breaks.unmatched"))),
            LogLevel::Warning);
    // Not std::nullopt: CaptureStore takes that as no mark and falls back to the file's size.
    return 0;
}

bool LoneBreaksMark::Write(qint64 from)
{
    // "-": the file is not there yet.
    const std::optional<FileIdentity> identity = IdentityOf(m_target);
    // Empty while the file is still shorter than `from`, as when the mark goes ahead of bytes that
    // are yet to be appended.
    const QByteArray digest = DigestBefore(m_target, from);
    const QByteArray text = QByteArrayLiteral("dralmo lone-breaks ") + QByteArray::number(from) + ' '
                            + IdentityText(identity) + ' ' + (digest.isEmpty() ? QByteArray("-") : digest.toHex()) + '\n';
    // Replaced in one step: the old offset or the new, never neither.
    StagedFile staged(QFileInfo(m_fileName).absolutePath(), m_stagedPrefix);
    if (!staged.Create(QFile::ReadOwner | QFile::WriteOwner))
        return false;
    // Set while the file is still staged, before it takes the mark's name.
    if (const std::optional<FileOwnership> ownership = OwnershipOfFile(m_target))
        SetOwner(staged.File(), ownership->ownerId, ownership->groupId);
    // Each step runs only if the one before succeeded, so a short write or a failed Finish leaves
    // the earlier mark in place.
    return staged.File().write(text) == text.size() && staged.Finish() && staged.Replace(m_fileName);
}

void LoneBreaksMark::FollowReplace(const FileIdentity &replaced)
{
    QFile file(m_fileName);
    QString why;
    if (OpenSideFile(file, OwnershipOfFile(m_target), why) != SideFileOpen::Opened)
        return;
    const QList<QByteArray> words = file.read(512).trimmed().split(' ');
    file.close();
    bool ok = false;
    const qint64 from = words.size() == 5 && words[0] == "dralmo" ? words[2].toLongLong(&ok) : -1;
    // A mark that names some other file is left alone. Otherwise the offset stays, and Write takes
    // identity and digest from the new file.
    if (ok && from >= 0 && FileIdentity::FromText(words[3]) == replaced)
        Write(from);
}

void LoneBreaksMark::Remove()
{
    // The folder is synced so that a removed mark does not come back after a crash.
    if (QFile::remove(m_fileName))
        SyncFolder(QFileInfo(m_fileName).absolutePath());
}
