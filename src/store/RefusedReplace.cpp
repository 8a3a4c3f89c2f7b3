/*
 * Carries a refused save over to a later run, with the condition for using it held in the kept
 * file's name. RefusedReplaceName hashes the target's identity and content into that name.
 * FinishRefusedReplace computes the name afresh from the target as it stands and moves the kept
 * file over it only where both are equal. DropRefusedReplace deletes whatever bears the capture
 * file's prefix once a newer save has made it stale.
 */
#include "store/RefusedReplace.h"

#include "store/ContentDigest.h"
#include "store/FileError.h"
#include "store/MoveAside.h"
#include "store/SideFileNames.h"
#include "store/StagedNames.h"
#include "fs/DiskSync.h"
#include "fs/FileIdentity.h"
#include "fs/FileOwner.h"
#include "fs/SideFileOpen.h"
#include "fs/HeldOpen.h"
#include "fs/ReplacingMove.h"
#include "log/StderrLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

QString Prefix(const QString &captureFileName)
{
    return StagedPrefix(captureFileName) + QStringLiteral("replaces-");
}

// The digest of the file's identity and its whole content followed by
// `thenAdded`.
std::optional<QByteArray> DigestOf(const QString &target, const QByteArray &thenAdded)
{
    QFile file(target);
    if (!QFileInfo(target).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<FileIdentity> identity = IdentityOf(file);
    if (!identity)
        return std::nullopt;
    QCryptographicHash hash(ContentDigest);
    // The identity goes in first, so another file with the very same bytes gives another digest.
    hash.addData(identity->Text() + '\n');
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return std::nullopt;
    hash.addData(thenAdded);
    return hash.result();
}

} // namespace

QString RefusedReplaceName(const QString &captureFileName, const QString &target, const QByteArray &thenAdded)
{
    const std::optional<QByteArray> digest = DigestOf(target, thenAdded);
    if (!digest)
        return QString();
    // The added bytes count as already there: 100 bytes on disk and 20 in `thenAdded` give 120,
    // which matches once those 20 have reached the file.
    const qint64 size = QFileInfo(target).size() + thenAdded.size();
    return QDir::cleanPath(QFileInfo(target).dir().filePath(Prefix(captureFileName) + QString::number(size) + u'-'
                                                            + QString::fromLatin1(digest->left(16).toHex())));
}

void DropRefusedReplace(const QString &captureFileName, const QString &target)
{
    QDir folder = QFileInfo(target).dir();
    bool removed = false;
    // remove() stands left of the ||, so it runs for each name even after one has gone. Hidden is
    // needed because the names start with a dot.
    for (const QString &name : folder.entryList({Prefix(captureFileName) + u'*'}, QDir::Files | QDir::Hidden | QDir::System))
        removed = folder.remove(name) || removed;
    if (removed)
        SyncFolder(folder.absolutePath());
}

bool FinishRefusedReplace(const QString &captureFileName, const QString &target)
{
    const QDir folder = QFileInfo(target).dir();
    const QString prefix = Prefix(captureFileName);
    bool putInPlace = false;
    for (const QString &name : folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString kept = QDir::cleanPath(folder.filePath(name));
        // Compared with nothing added, as the target now holds all it was given. A target that
        // cannot be read gives an empty name, which equals no kept path. Once one replacement is
        // in, the target is a new file and the rest count as unmatched.
        const bool matches = !putInPlace && QFileInfo(target).isFile()
                             && RefusedReplaceName(captureFileName, target, QByteArray()) == kept;
        QFile check(kept);
        QString refusal;
        // Comes before the match is acted on: a fitting name alone does not get a file put in
        // place.
        if (OpenSideFile(check, OwnershipOf(QFileInfo(target)), refusal) != SideFileOpen::Opened) {
            LogLine(QStringLiteral("the edited capture \"%1\" is not put in place of capture file \"%2\": %3; "
                                   "it is kept as \"%4\"")
                        .arg(kept, captureFileName, Reason(refusal),
                             MoveAside(kept, captureFileName, QStringLiteral("edited.untrusted"))), LogLevel::Warning);
            continue;
        }
        // Closed before the moves below, since Windows may refuse to rename an open file.
        check.close();
        if (!matches) {
            LogLine(QStringLiteral("capture file \"%1\" changed since a run kept its edited capture in \"%2\"; "
                                   "it is kept as \"%3\"")
                        .arg(captureFileName, kept, MoveAside(kept, captureFileName, QStringLiteral("edited.unmatched"))),
                    LogLevel::Warning);
            continue;
        }
        // After a refused move the file keeps its name, so a later run finds it again and compares
        // it anew.
        if (!MoveReplacing(kept, target)) {
            const QString reason = LastErrorIsHeldOpen() ? HeldOpenReason(qt_error_string()) : qt_error_string();
            LogLine(QStringLiteral("cannot put the edited capture \"%1\" in place of capture file \"%2\": %3; "
                                   "it stays for a later run")
                        .arg(kept, captureFileName, Reason(reason)), LogLevel::Warning);
            continue;
        }
        putInPlace = true;
        LogLine(QStringLiteral("put the edited capture that a run could not save, kept in \"%1\", in place of "
                               "capture file \"%2\"")
                    .arg(kept, captureFileName), LogLevel::Notice);
    }
    return putInPlace;
}
