#include "capture/Recovery.h"

#include "capture/ContentDigest.h"
#include "capture/FileError.h"
#include "capture/JournalReader.h"
#include "capture/LineBreaks.h"
#include "capture/MoveAside.h"
#include "capture/ReplaceFile.h"
#include "capture/SideFileNames.h"
#include "ui/StderrLog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

QByteArray UniformLineBreaks(const QByteArray &bytes)
{
    QByteArray out;
    bool afterCr = false;
    AppendUniform(out, bytes, afterCr);
    return out;
}

std::optional<QByteArray> ReadWhole(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool HasContent(const QByteArray &bytes, qint64 size, const QByteArray &digest)
{
    return bytes.size() == size && QCryptographicHash::hash(bytes, ContentDigest) == digest;
}

bool SameFile(const QString &a, const QString &b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// What the journal's run left, as far as the files tell.
struct Findings {
    std::optional<QByteArray> base;  // its earlier content, where found intact
    bool baseWasCapture = false;     // that content was the capture file itself
};

Findings Find(const JournalContent &journal, const QString &captureFileName,
              const std::optional<QByteArray> &capture)
{
    Findings found;
    if (!journal.hasBase) {
        found.base = QByteArray();
        return found;
    }
    found.baseWasCapture = SameFile(journal.baseAt, captureFileName);
    const std::optional<QByteArray> base = found.baseWasCapture ? capture : ReadWhole(journal.baseAt);
    if (base && HasContent(*base, journal.baseSize, journal.baseDigest))
        found.base = base;
    return found;
}

// The run's own save went through: the capture file is its base, made
// uniform, followed by its data. Where the base is gone (it was the capture
// file, replaced by that save), the file is at least as long as both and
// ends with the data.
bool AlreadySaved(const JournalContent &journal, const Findings &found, const QByteArray &capture)
{
    if (found.base)
        return capture == UniformLineBreaks(*found.base) + journal.data;
    return capture.size() >= journal.baseSize + journal.data.size() && capture.endsWith(journal.data);
}

// A capture file rebuilt where there is none gets the owner and mode of the
// file the run started from, or else of its journal, not those of whoever
// recovers it.
FileOwnership RebuiltOwnership(const JournalContent &journal, const QString &journalName)
{
    const QFileInfo base(journal.baseAt);
    return OwnershipOf(journal.hasBase && base.isFile() ? base : QFileInfo(journalName));
}

} // namespace

qint64 RecoverInterruptedRun(const QString &captureFileName)
{
    const QString journalName = JournalFileName(captureFileName);
    QFile file(journalName);
    if (!QFileInfo(journalName).isFile())
        return -1;
    if (!file.open(QIODevice::ReadOnly)) {
        LogLine(QStringLiteral("cannot read the journal \"%1\" of an interrupted run: %2")
                    .arg(journalName, file.errorString()));
        return -1;
    }
    const JournalContent journal = ReadJournal(file.readAll());
    if (!journal.valid) {
        file.close();
        LogLine(QStringLiteral("the journal \"%1\" cannot be read; kept as \"%2\"")
                    .arg(journalName, MoveAside(journalName, captureFileName, QStringLiteral("journal.unreadable"))));
        return -1;
    }

    const std::optional<QByteArray> capture = ReadWhole(captureFileName);
    if (!capture && QFileInfo::exists(captureFileName)) {
        // Whether it already holds the run's bytes cannot be told: try again next time.
        LogLine(QStringLiteral("cannot read capture file \"%1\" to recover the interrupted run "
                               "started %2; its journal stays")
                    .arg(captureFileName, journal.startedAt));
        return -1;
    }

    const Findings found = Find(journal, captureFileName, capture);
    // The capture file still is what the run started from, or the run had
    // moved it away and never saved: the run's bytes are not in it yet.
    const bool notSaved = found.base && (found.baseWasCapture || !capture);
    if (!notSaved) {
        file.close();
        if (capture && AlreadySaved(journal, found, *capture)) {
            file.remove(); // it died after its save; only the journal was left
            return -1;
        }
        LogLine(QStringLiteral("the journal of an interrupted run started %1 does not match its "
                               "earlier capture; kept as \"%2\"")
                    .arg(journal.startedAt,
                         MoveAside(journalName, captureFileName, QStringLiteral("journal.unmatched"))));
        return -1;
    }
    file.close();
    if (journal.data.isEmpty() && found.baseWasCapture) {
        file.remove(); // nothing received, nothing moved away
        return -1;
    }

    qint64 dataFrom = 0;
    try {
        // Repeating this after a crash finds the file already saved.
        const QByteArray base = UniformLineBreaks(*found.base);
        ReplaceFileContent(captureFileName, base + journal.data, RebuiltOwnership(journal, journalName));
        dataFrom = base.size();
    } catch (const FileError &error) {
        LogLine(QStringLiteral("cannot recover the interrupted run started %1: %2; its journal is kept as \"%3\"")
                    .arg(journal.startedAt, error.Message(),
                         MoveAside(journalName, captureFileName, QStringLiteral("journal.unrecovered"))));
        return -1;
    }
    file.remove();
    LogLine(QStringLiteral("recovered %1 bytes from an interrupted run started %2")
                .arg(journal.data.size())
                .arg(journal.startedAt));
    return dataFrom;
}
