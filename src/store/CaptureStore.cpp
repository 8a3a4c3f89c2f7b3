#include "store/CaptureStore.h"

#include "store/AppendingFile.h"
#include "store/BackupCopy.h"
#include "store/CaptureFileName.h"
#include "store/FileError.h"
#include "store/LoneBreaksMark.h"
#include "store/RefusedReplace.h"
#include "store/ReplaceFile.h"
#include "store/ShownTail.h"
#include "store/StagedNames.h"
#include "store/UniformPass.h"
#include "store/UnwrittenBytes.h"
#include "fs/DiskSync.h"
#include "fs/FileIdentity.h"
#include "fs/HeldOpen.h"
#include "log/StderrLog.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTimer>

#include <utility>

namespace {

constexpr qint64 Chunk = 4 * 1024 * 1024;

// The window starts after a line break where one is this close before its
// least start.
constexpr qint64 LineSearch = 1024 * 1024;

// The window is trimmed once it has grown by TrimStep beyond WindowBytes,
// so that each trim removes a good piece at once.
constexpr qint64 TrimStep = 256 * 1024;

// The window is filled piece by piece while the run goes on, and so are
// large arrivals shown.
constexpr qint64 LoadPieceBytes = 1024 * 1024;
constexpr qsizetype ShowPieceBytes = 256 * 1024;

// Smaller only in tests (tests/support/Seams.h), whose KB-sized histories
// then reach the window's boundaries.
qint64 windowBytes = 32 * 1024 * 1024;

bool Exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

qint64 CaptureStore::WindowBytes()
{
    return windowBytes;
}

void SetWindowBytes(qint64 bytes)
{
    windowBytes = bytes;
}

CaptureStore::CaptureStore(ShownTail &shown) : m_text(shown), m_loading(std::make_unique<QObject>())
{
}

CaptureStore::~CaptureStore() = default;

EarlierCapture CaptureStore::Open(const QString &fileName, Showing showing)
{
    EarlierCapture earlier;
    m_fileName = fileName;
    if (fileName.isEmpty())
        return earlier;
    m_target = SaveTarget(fileName);
    m_file = std::make_unique<AppendingFile>(fileName, m_target);
    m_mark = std::make_unique<LoneBreaksMark>(fileName, m_target);
    m_unwritten = std::make_unique<UnwrittenBytes>(fileName, m_target);

    const qint64 recoveredFrom = FinishWhatKilledRunsLeft();

    // Nothing there, a directory, a device, a FIFO...: nothing to load, and
    // nothing is opened (a FIFO would block).
    const QFileInfo info(fileName);
    if (!info.isFile()) {
        if (!Exists(fileName))
            m_mark->Remove(); // the file it was written for has gone (archived)
        CarryOver();
        return earlier;
    }
    {
        QFile file(m_target);
        QString reason;
        if (!OpenToRead(file, reason)) {
            m_appendOnSave = true;
            FailCaptureFile("read", fileName, reason);
        }
        earlier.loaded = true;
        earlier.size = file.size();
    }

    const std::optional<qint64> from = BackUpOrFindLoneBreaks(earlier, info, recoveredFrom);
    if (from && !MakeUniformFrom(*from))
        m_markFrom = from; // on the disk, or the whole file is suspect anyway
    LoadWindow(showing);
    CarryOver();
    return earlier;
}

// A conversion of line breaks a killed run left half-way, then the bytes an
// earlier run could not write (they follow the file as it was then). A
// conversion that had not touched the file yet is made again after them,
// by this run's pass, so that the kept bytes find the file as they expect.
qint64 CaptureStore::FinishWhatKilledRunsLeft()
{
    const std::optional<qint64> owed = FinishUniformPass(m_fileName);
    RemoveLeftOverStagedFiles(m_fileName, m_target);
    qint64 addedFrom = -1;
    m_carried = m_unwritten->TakeUp(addedFrom);
    // An edited save's content that could not replace the file: it expects
    // those bytes in the file first.
    if (m_carried.isEmpty()) {
        const std::optional<FileIdentity> replaced = IdentityOf(m_target);
        if (FinishRefusedReplace(m_fileName, m_target) && replaced)
            m_mark->FollowReplace(*replaced); // the edit's mark
    }
    if (owed)
        addedFrom = addedFrom < 0 ? *owed : qMin(addedFrom, *owed);
    return addedFrom;
}

// The bytes an earlier run kept that the file still does not take: they
// wait before this run's, and the window shows them after the file's end,
// so that a save of an edit writes them too. They may hold lone breaks.
void CaptureStore::CarryOver()
{
    if (m_carried.isEmpty())
        return;
    const QByteArray carried = std::exchange(m_carried, QByteArray());
    if (m_mark->Write(qMin(m_markFrom.value_or(m_runStart), m_runStart))) {
        m_markFrom = qMin(m_markFrom.value_or(m_runStart), m_runStart);
        m_markStays = true;
    }
    m_file->Append(carried);
    ShowReceived(carried);
    m_runStart += carried.size();
    m_finder = LoneBreakFinder(m_runStart);
}

// The first run backs the file up as it was; every run makes uniform what
// the run before may have left lone. Gives where that part starts.
std::optional<qint64> CaptureStore::BackUpOrFindLoneBreaks(EarlierCapture &earlier, const QFileInfo &info,
                                                           qint64 recoveredFrom)
{
    const QString backup = BackupName(m_fileName);
    if (!Exists(backup)) {
        // The mark first: a run killed after the backup was made finishes
        // the file's line breaks next time.
        m_mark->Write(0);
        QString error;
        earlier.movedToBackup = CopyToBackup(m_target, backup, StagedPrefix(m_fileName), error);
        // The run goes on; the next run finds no backup and makes it of the
        // file as it is then.
        if (!earlier.movedToBackup && !error.isEmpty())
            LogLine(QStringLiteral("cannot make the backup \"%1\" of capture file \"%2\": %3; the next run "
                                   "makes it of the file as it is then")
                        .arg(backup, m_fileName, Reason(error)), LogLevel::Error);
        return 0;
    }
    // Also the part that is shown, which is read anyway: a file last written
    // by another program, or by a version that left no mark.
    qint64 from = qMin(m_mark->Read().value_or(earlier.size),
                       qMax<qint64>(0, earlier.size - WindowBytes() - LineSearch));
    if (recoveredFrom >= 0)
        from = qMin(from, recoveredFrom);
    if (!QFileInfo(info.absolutePath()).isWritable())
        from = 0; // a run in this folder could leave no mark
    return from;
}

bool CaptureStore::MakeUniformFrom(qint64 from)
{
    if (!MakeBreaksUniformFrom(m_fileName, from)) {
        m_uniformFrom = from;
        m_markStays = true;
        return false;
    }
    m_uniformFrom.reset();
    m_markStays = false;
    m_mark->Remove();
    m_markFrom.reset();
    return true;
}

void CaptureStore::LoadWindow(Showing showing)
{
    auto file = std::make_unique<QFile>(m_target);
    QString reason;
    if (!OpenToRead(*file, reason)) {
        m_appendOnSave = true;
        FailCaptureFile("read", m_fileName, reason);
    }
    const qint64 size = file->size();
    qint64 start = qMax<qint64>(0, size - WindowBytes());
    if (start > 0) {
        // From the start of a line, or at least not between a CR and its LF.
        const qint64 searchFrom = qMax<qint64>(0, start - LineSearch);
        file->seek(searchFrom);
        const QByteArray before = file->read(start - searchFrom + 1);
        const qsizetype lf = before.lastIndexOf('\n', start - searchFrom - 1);
        if (lf >= 0)
            start = searchFrom + lf + 1;
        else if (before.size() > start - searchFrom && before.at(start - searchFrom) == '\n')
            start -= 1;
    }
    if (!file->seek(start))
        FailCaptureFile("read", m_fileName, file->errorString());
    m_windowStart = start;
    m_runStart = size;
    m_finder = LoneBreakFinder(size);
    m_loader = std::move(file);
    m_loadLeft = size - start;
    // Nobody types into a window that is still being filled.
    m_text.SetReadOnly(true);
    if (showing == Showing::Now)
        FinishLoading();
    else
        LoadLater();
}

void CaptureStore::LoadLater()
{
    QTimer::singleShot(0, m_loading.get(), [this] {
        if (!LoadPiece())
            LoadLater();
    });
}

void CaptureStore::FinishLoading()
{
    while (!LoadPiece()) {
    }
}

bool CaptureStore::LoadPiece()
{
    if (!m_loader)
        return true;
    const QByteArray piece = m_loader->read(qMin(m_loadLeft, LoadPieceBytes));
    if (piece.isEmpty() && m_loadLeft > 0) {
        // The window shows this run's data only, so that a save of an edit
        // cannot lose the part it lacks.
        LogLine(QStringLiteral("cannot read capture file \"%1\": %2; the window shows this run's data only")
                    .arg(m_fileName, Reason(m_loader->errorString())), LogLevel::Error);
        m_text.Clear();
        m_windowStart = m_runStart;
        m_loadLeft = 0;
    }
    // Where the breaks could not be made uniform in the file, the window
    // shows them so, as a save of an edit writes them.
    if (m_uniformFrom)
        m_text.AppendUniform(piece);
    else
        m_text.AppendReceived(piece);
    m_loadLeft -= piece.size();
    if (m_loadLeft > 0)
        return false;
    m_loader.reset();
    m_text.SetReadOnly(false);
    m_text.AppendReceived(std::exchange(m_heldBack, QByteArray()));
    m_text.MoveCaretToEnd();
    TrimWindow();
    return true;
}

void CaptureStore::NoteEdits()
{
    if (m_text.Edited())
        m_edited = true;
}

void CaptureStore::KeepReceived(const QByteArray &bytes)
{
    if (!m_appendOnSave && m_file) {
        MarkLoneBreaks(bytes);
        m_file->Append(bytes);
    }
    m_received += bytes.size();
}

void CaptureStore::ShowReceived(const QByteArray &bytes)
{
    NoteEdits();
    if (m_loader) {
        m_heldBack += bytes; // shown after the earlier content
        return;
    }
    // In pieces, trimmed in between: a large arrival does not first grow the
    // window by all of it.
    for (qsizetype at = 0; at < bytes.size(); at += ShowPieceBytes) {
        m_text.AppendReceived(QByteArrayView(bytes).sliced(at, qMin(ShowPieceBytes, bytes.size() - at)));
        TrimWindow();
    }
}

// The mark is on the disk before a byte that may be a lone break is in the
// file: a CR at the end of an arrival counts until its LF comes.
void CaptureStore::MarkLoneBreaks(const QByteArray &bytes)
{
    const qint64 offset = m_runStart + m_received;
    m_finder.Feed(bytes);
    if (m_markFrom || (m_finder.Found() < 0 && !m_finder.EndsWithCr()))
        return;
    const qint64 from = qMax(m_runStart, offset - 1);
    if (m_mark->Write(from))
        m_markFrom = from;
}

void CaptureStore::TrimWindow()
{
    // Trimmed only while the window holds the file's bytes, all in the file.
    if (m_edited || m_uniformFrom || (m_file && m_file->HasPending()) || m_appendOnSave || m_fileName.isEmpty())
        return;
    const qint64 held = m_text.HeldBytes();
    if (held <= WindowBytes() + TrimStep)
        return;
    m_windowStart += m_text.DropFrontBytes(held - WindowBytes());
}

qint64 CaptureStore::Save()
{
    if (m_fileName.isEmpty())
        return 0;
    if (m_appendOnSave)
        return AppendText();
    FinishLoading();
    NoteEdits();
    // Its breaks, if start-up could not, before this run's bytes go in.
    if (m_uniformFrom && m_file->Size() <= m_runStart && MakeUniformFrom(*m_uniformFrom)) {
        m_runStart = m_file->Size();
        if ((m_finder.Found() >= 0 || m_finder.EndsWithCr()) && m_mark->Write(m_runStart))
            m_markFrom = m_runStart;
    }
    if (m_edited)
        RewriteWithEdits();
    else
        m_file->Finish();
    if (m_carried.isEmpty()) {
        m_unwritten->Forget(); // all in the file
        DropRefusedReplace(m_fileName, m_target);
    }
    SettleMark();
    return m_file->Size();
}

// The mark of this run's bytes goes where they hold no lone break after all,
// or never reached the file.
void CaptureStore::SettleMark()
{
    if (!m_markFrom || m_markStays)
        return;
    m_finder.End();
    if (m_finder.Found() < 0 || m_file->Size() <= m_runStart) {
        m_mark->Remove();
        m_markFrom.reset();
    }
}

// The bytes before the window, as they are in the file, then the window.
void CaptureStore::RewriteWithEdits()
{
    // An edit may have put lone breaks anywhere in the window.
    const qint64 from = qMin(m_markFrom.value_or(m_windowStart), m_windowStart);
    if (m_mark->Write(from)) {
        m_markFrom = from;
        m_markStays = true;
    }
    m_file->Close();  // so that it can be replaced where an open file cannot
    ReplaceContent(m_fileName, [this](QIODevice &out) {
        if (m_windowStart > 0) {
            QFile file(m_target);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            QByteArray buffer(Chunk, Qt::Uninitialized);
            for (qint64 left = m_windowStart; left > 0;) {
                const qint64 n = file.read(buffer.data(), qMin(left, Chunk));
                if (n <= 0 || out.write(buffer.constData(), n) != n)
                    return false;
                left -= n;
            }
        }
        return m_text.WriteTo(out);
    }, std::nullopt, [this] { return RefusedReplaceName(m_fileName, m_target, m_file->Pending()); });
    m_file->DropPending();
    m_edited = false;
    m_text.ForgetEdited();
    // The file is a new one now: the mark names it.
    if (m_markFrom)
        m_mark->Write(*m_markFrom);
}

// The earlier file's own content never made it into the text: the text is
// added to its end, once however often the run saves.
qint64 CaptureStore::AppendText()
{
    RequireRegularFile(m_fileName, m_target);
    const QByteArray text = m_text.Bytes();
    if (m_appended && *m_appended == text)
        return text.size();
    QFile file(m_target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        FailCaptureFile("write", m_fileName, file.errorString());
    if (m_appendBase < 0)
        m_appendBase = file.size();
    else if (file.size() != m_appendBase && !file.resize(m_appendBase))
        FailCaptureFile("write", m_fileName, file.errorString());
    m_appended.reset();
    // A failed append is taken back: the file holds its old content again.
    if (file.write(text) != text.size() || !SyncToDisk(file)) {
        const QString reason = file.errorString();
        file.resize(m_appendBase);
        FailCaptureFile("write", m_fileName, reason);
    }
    m_appended = text;
    return text.size();
}

bool CaptureStore::HoldsUnwritten() const
{
    return m_file && m_file->HasPending();
}

std::optional<FileOwnership> CaptureStore::Ownership() const
{
    const QFileInfo target(m_target);
    if (!m_target.isEmpty() && target.isFile())
        return OwnershipOf(target);
    return std::nullopt;
}

bool CaptureStore::HoldsEdits()
{
    NoteEdits();
    return m_edited;
}

KeptUnwritten CaptureStore::Close()
{
    KeptUnwritten kept;
    if (!m_file)
        return kept;
    m_file->Close();
    if (m_file->HasPending()) {
        kept.bytes = m_file->Pending().size();
        kept.keptIn = m_unwritten->Keep(m_file->Size(), m_file->Pending(), Ownership());
        if (!kept.keptIn.isEmpty())
            m_file->DropPending(); // kept: never written twice
    } else if (m_carried.isEmpty()) {
        m_unwritten->Forget(); // what an earlier run kept is in the file too
    }
    SettleMark();
    return kept;
}
