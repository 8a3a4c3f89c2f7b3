#pragma once

#include "store/LineBreaks.h"
#include "fs/FileOwner.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class AppendingFile;
class UnwrittenBytes;
class QFile;
class QFileInfo;
class QObject;
class LoneBreaksMark;
class ShownTail;

// Received bytes the capture file did not take by the end of a run, and the
// side file that keeps them for the next run (empty where none could be
// written).
struct KeptUnwritten {
    qint64 bytes = 0;
    QString keptIn;
};

// What start-up found and did with an earlier capture.
struct EarlierCapture {
    bool loaded = false;  // a regular file was found and could be read
    qint64 size = 0;      // its bytes as found, before line breaks were made uniform
    bool movedToBackup = false;
};

// Keeps a run's data. The capture file is the store: received bytes are
// appended to it as they come (on the disk within a second), so a run that
// nobody edited has nothing left to write at its end, and a run that is
// killed leaves every byte synced before. The text area is a window onto
// the file's end: it holds at least the last WindowBytes, the earlier
// content's end included; what lies before stays in the file and is never
// read into memory. A long run trims the window's start as data comes,
// except while it holds what the file does not (an edit, bytes the file did
// not take yet).
//
// Failures of the file throw FileError naming the cause.
class CaptureStore {
public:
    // The least size of the window: 32 MB.
    static qint64 WindowBytes();

    // `shown` shows the tail (the text area).
    explicit CaptureStore(ShownTail &shown);
    enum class Showing { Now, Later };
    ~CaptureStore();
    CaptureStore(const CaptureStore &) = delete;
    CaptureStore &operator=(const CaptureStore &) = delete;

    // Start-up, on the capture file `fileName` (nothing for an empty one):
    // finishes what a killed run left, makes the first run's backup (a copy
    // of the file, whole or absent, never replacing an existing entry),
    // makes the line breaks uniform where a run may have left lone ones,
    // and shows the file's end: at once, or piece by piece from the event
    // loop (the run goes on meanwhile; what it receives is shown after it).
    // A file that cannot be read is not touched; saves then add the text to
    // its end.
    EarlierCapture Open(const QString &fileName, Showing showing = Showing::Now);

    // Received bytes, exactly as they came, in two steps: into the file at
    // once, into the window when it is shown (in the same order).
    void KeepReceived(const QByteArray &bytes);
    void ShowReceived(const QByteArray &bytes);

    // The end of the run: everything received is on the disk; edits made
    // in the window are saved exactly, the file rewritten crash-safely with
    // the bytes before the window untouched. Returns the file's size (the
    // bytes added, where the earlier file could not be read).
    qint64 Save();

    // The run ends without a save (the window was closed, the save kept
    // failing): received bytes stay in the file, edits are not saved. What
    // the file did not take is kept in a side file that the next run adds
    // to the file (UnwrittenBytes).
    KeptUnwritten Close();

    // The earlier file could not be read: saves add the text to its end.
    bool Appends() const { return m_appendOnSave; }
    // Bytes received in this run.
    qint64 Received() const { return m_received; }
    // Received bytes the file has not taken yet (they are in the text).
    bool HoldsUnwritten() const;
    // The window holds edits that are not saved.
    bool HoldsEdits();
    // The owner, group and mode of the capture file, where it exists (none:
    // a new file as the system makes it). Files that hold captured data
    // elsewhere get no wider ones.
    std::optional<FileOwnership> Ownership() const;
    // Where in the file the window starts.
    qint64 WindowStart() const { return m_windowStart; }

private:
    // Open's steps.
    qint64 FinishWhatKilledRunsLeft(); // where recovered bytes start, or -1
    void CarryOver();
    std::optional<qint64> BackUpOrFindLoneBreaks(EarlierCapture &earlier, const QFileInfo &info,
                                                 qint64 recoveredFrom);
    bool MakeUniformFrom(qint64 from);
    void LoadWindow(Showing showing);
    void LoadLater();
    bool LoadPiece();  // true once the window is filled
    void FinishLoading();
    void SettleMark();
    void NoteEdits();
    void MarkLoneBreaks(const QByteArray &bytes);
    void TrimWindow();
    void RewriteWithEdits();
    qint64 AppendText();

    ShownTail &m_text;
    // What the window's piecewise filling runs in: gone with the store.
    std::unique_ptr<QObject> m_loading;
    QString m_fileName;
    QString m_target;  // the file the name leads to
    std::unique_ptr<AppendingFile> m_file;
    std::unique_ptr<LoneBreaksMark> m_mark;
    std::unique_ptr<UnwrittenBytes> m_unwritten;
    // What an earlier run kept that the file did not take at start: it goes
    // in first.
    QByteArray m_carried;
    qint64 m_windowStart = 0;
    // Filling the window: the file at the next piece, the bytes left, and
    // what was received meanwhile.
    std::unique_ptr<QFile> m_loader;
    qint64 m_loadLeft = 0;
    QByteArray m_heldBack;
    bool m_edited = false;
    // Start-up could not make the file's breaks uniform from here on.
    std::optional<qint64> m_uniformFrom;

    // Lone breaks of this run: from where the mark says they may be, and
    // whether one has shown.
    qint64 m_runStart = 0;
    qint64 m_received = 0;
    std::optional<qint64> m_markFrom;
    bool m_markStays = false;  // an earlier run's, or an edit's
    LoneBreakFinder m_finder{0};

    bool m_appendOnSave = false;
    qint64 m_appendBase = -1;
    std::optional<QByteArray> m_appended;
};
