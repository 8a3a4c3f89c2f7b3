#include "store/UnwrittenBytes.h"

#include "store/ContentDigest.h"
#include "store/FileError.h"
#include "store/MoveAside.h"
#include "store/SideFileNames.h"
#include "store/StagedNames.h"
#include "fs/DiskSync.h"
#include "fs/FileIdentity.h"
#include "fs/FileOwner.h"
#include "fs/HeldOpen.h"
#include "fs/PrivateFolder.h"
#include "fs/SideFileOpen.h"
#include "fs/StagedFile.h"
#include "log/StderrLog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QByteArray Head("dralmo unwritten bytes\n");

struct Kept {
    QByteArray file; // its identity, "-" for none
    qint64 follows = 0;
    QByteArray before; // the digest, empty where it could not be taken
    QByteArray data;
};

// The digest of the file's up to BeforeBytes bytes before `end`; empty when
// they cannot be read.
QByteArray DigestBefore(const QString &target, qint64 end)
{
    QFile file(target);
    if (end == 0)
        return QCryptographicHash::hash(QByteArray(), ContentDigest);
    if (!QFileInfo(target).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    const qint64 from = qMax<qint64>(0, end - UnwrittenBytes::BeforeBytes);
    if (!file.seek(from))
        return {};
    const QByteArray bytes = file.read(end - from);
    if (bytes.size() != end - from)
        return {};
    return QCryptographicHash::hash(bytes, ContentDigest);
}

std::optional<Kept> Parse(const QByteArray &bytes)
{
    if (!bytes.startsWith(Head))
        return std::nullopt;
    Kept kept;
    qint64 count = -1;
    qsizetype at = Head.size();
    while (count < 0) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            return std::nullopt;
        const QList<QByteArray> words = bytes.mid(at, end - at).split(' ');
        at = end + 1;
        if (words.size() != 2)
            return std::nullopt;
        bool ok = true;
        if (words[0] == "file")
            kept.file = words[1];
        else if (words[0] == "follows")
            kept.follows = words[1].toLongLong(&ok);
        else if (words[0] == "before")
            kept.before = words[1] == "-" ? QByteArray() : QByteArray::fromHex(words[1]);
        else if (words[0] == "data")
            count = words[1].toLongLong(&ok);
        if (!ok || kept.follows < 0)
            return std::nullopt;
    }
    if (bytes.size() - at != count || kept.file.isEmpty())
        return std::nullopt; // cut short, more than it says, or not saying whose
    kept.data = bytes.mid(at);
    return kept;
}

void Remove(const QString &sideFile)
{
    if (QFile::remove(sideFile))
        SyncFolder(QFileInfo(sideFile).absolutePath());
}

// Appends `bytes` to the file and syncs them; false with the reason when the
// file takes not all of them (what it took stays).
bool AppendSynced(const QString &target, const QByteArray &bytes, qint64 &taken, QString &reason)
{
    taken = 0;
    QFile file(target);
    if (!OpenToAppend(file, reason))
        return false;
    const qint64 before = file.size();
    const qint64 n = file.write(bytes);
    taken = qMax<qint64>(n, 0);
    if (n != bytes.size()) {
        reason = LastErrorReason(file.errorString());
        // What a write that failed part-way put into the file (see AppendingFile).
        taken = std::clamp(file.size() - before, taken, qint64(bytes.size()));
        SyncToDisk(file); // what it took
        return false;
    }
    if (!SyncToDisk(file)) {
        reason = file.errorString();
        return false;
    }
    return true;
}


} // namespace

UnwrittenBytes::UnwrittenBytes(const QString &captureFileName, const QString &target)
    : m_captureFileName(captureFileName), m_target(target),
      m_beside(QDir::cleanPath(SideFileName(captureFileName, QStringLiteral(".unwritten"),
                                            qsizetype(sizeof(".unmatched-yyyyMMdd-hhmmss-100") - 1))))
{
}

// Beside the capture file, then in the private folder.
QStringList UnwrittenBytes::Names(bool makeFolder) const
{
    QStringList names{m_beside};
    const QString folder = PrivateFolder(makeFolder);
    if (!folder.isEmpty())
        names << QDir(folder).filePath(StagedPrefix(m_captureFileName) + QStringLiteral("unwritten"));
    return names;
}

QString UnwrittenBytes::Keep(qint64 follows, const QByteArray &bytes, const std::optional<FileOwnership> &ownership)
{
    QByteArray before = DigestBefore(m_target, follows);
    const QByteArray content = Head + "file " + IdentityText(m_target) + "\nfollows " + QByteArray::number(follows) + "\nbefore "
                               + (before.isEmpty() ? QByteArray("-") : before.toHex()) + "\nkept "
                               + QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + "\ndata "
                               + QByteArray::number(bytes.size()) + '\n' + bytes;
    const QStringList names = Names(true);
    for (const QString &name : names) {
        if (!SetAsideUncarried(name))
            continue;
        StagedFile staged(QFileInfo(name).absolutePath(), StagedPrefix(m_captureFileName));
        if (!staged.Create(QFile::ReadOwner | QFile::WriteOwner))
            continue;
        if (ownership)
            SetOwner(staged.File(), ownership->ownerId, ownership->groupId);
        if (staged.File().write(content) != content.size() || !staged.Finish() || !staged.Replace(name))
            continue;
        m_carried.insert(name);
        // What another one held is in this one too, if this run carried it.
        for (const QString &other : names) {
            if (other != name && m_carried.remove(other))
                Remove(other);
        }
        return name;
    }
    return QString();
}

void UnwrittenBytes::Forget()
{
    for (const QString &name : Names(false)) {
        if (m_carried.remove(name) && QFileInfo(name).isFile() && !QFileInfo(name).isSymLink())
            Remove(name);
    }
}

bool UnwrittenBytes::SetAsideUncarried(const QString &name)
{
    if (m_carried.contains(name) || !(QFileInfo::exists(name) || QFileInfo(name).isSymLink()))
        return true;
    const QString aside = MoveAside(name, name, QStringLiteral("earlier"));
    if (aside == name)
        return false;
    LogLine(QStringLiteral("an earlier run's bytes in \"%1\", which this run did not take up, are kept as \"%2\"")
                .arg(name, aside), LogLevel::Warning);
    return true;
}

QByteArray UnwrittenBytes::TakeUp(qint64 &addedFrom)
{
    addedFrom = -1;
    for (const QString &name : Names(false)) {
        if (!AnythingAt(name))
            continue;
        QByteArray waiting = TakeUpFrom(name, name == m_beside, addedFrom);
        if (!waiting.isEmpty())
            return waiting; // they come first: nothing else may go into the file before them
    }
    return QByteArray();
}

QByteArray UnwrittenBytes::TakeUpFrom(const QString &sideFile, bool beside, qint64 &addedFrom)
{
    // Beside the file, also the capture file's owner's; in the private
    // folder this user's only.
    QFile file(sideFile);
    QString refusal;
    const SideFileOpen opened = OpenSideFile(file, beside ? OwnershipOfFile(m_target) : std::nullopt, refusal);
    if (opened == SideFileOpen::Missing)
        return {};
    if (opened == SideFileOpen::Refused) {
        LogLine(QStringLiteral("the bytes that \"%1\" holds are not added to capture file \"%2\": %3; kept as \"%4\"")
                    .arg(sideFile, m_captureFileName, Reason(refusal),
                         MoveAside(sideFile, sideFile, QStringLiteral("untrusted"))), LogLevel::Warning);
        return {};
    }
    std::optional<Kept> kept = Parse(file.readAll());
    file.close();
    if (!kept) {
        LogLine(QStringLiteral("the bytes that an earlier run kept in \"%1\" cannot be read; kept as \"%2\"")
                    .arg(sideFile, MoveAside(sideFile, sideFile, QStringLiteral("unreadable"))), LogLevel::Warning);
        return {};
    }

    // The file as that run left it: as long, the same bytes before; and what
    // a run killed while adding them added already.
    const QFileInfo info(m_target);
    const qint64 size = info.isFile() ? info.size() : 0;
    bool fits = kept->file == IdentityText(m_target) && size >= kept->follows;
    qint64 there = qMin(size - kept->follows, qint64(kept->data.size()));
    if (fits && (kept->file != "-" || size > 0)) {
        const QByteArray before = DigestBefore(m_target, kept->follows);
        if (before.isEmpty())
            return {}; // the file cannot be read now: the side file stays for a run that can
        // Where that run could not read the file, its length tells.
        fits = kept->before.isEmpty() ? size == kept->follows : before == kept->before;
    }
    if (fits && there > 0) {
        QFile capture(m_target);
        fits = capture.open(QIODevice::ReadOnly) && capture.seek(kept->follows)
               && capture.read(there) == kept->data.left(there);
    }
    if (!fits) {
        LogLine(QStringLiteral("capture file \"%1\" changed since a run kept %2 bytes it could not write in "
                               "\"%3\"; they are kept as \"%4\"")
                    .arg(m_captureFileName)
                    .arg(kept->data.size())
                    .arg(sideFile, MoveAside(sideFile, sideFile, QStringLiteral("unmatched"))), LogLevel::Warning);
        return {};
    }

    const QByteArray rest = kept->data.mid(there);
    qint64 taken = 0;
    QString reason;
    if (!rest.isEmpty() && !AppendSynced(m_target, rest, taken, reason)) {
        LogLine(QStringLiteral("cannot write capture file \"%1\": %2; the %3 bytes that a run kept in \"%4\" "
                               "wait for it")
                    .arg(m_captureFileName, Reason(reason))
                    .arg(rest.size() - taken)
                    .arg(sideFile), LogLevel::Error);
        m_carried.insert(sideFile); // the rest waits in this run, which keeps it again
        if (taken > 0)
            addedFrom = addedFrom < 0 ? kept->follows : qMin(addedFrom, kept->follows);
        return rest.mid(taken);
    }
    Remove(sideFile);
    addedFrom = addedFrom < 0 ? kept->follows : qMin(addedFrom, kept->follows);
    LogLine(QStringLiteral("added %1 bytes that a run could not write, kept in \"%2\", to capture file \"%3\"")
                .arg(kept->data.size())
                .arg(sideFile, m_captureFileName), LogLevel::Notice);
    return {};
}
