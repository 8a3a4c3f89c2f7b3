// The running capture: the window's handlers of the link's events, the idle
// timer and the Stop button, and the capture text operations they use.

#include "store/FileError.h"
#include "store/RescueCopy.h"
#include "link/DeviceLink.h"
#include "ui/EndProgram.h"
#include "ui/RunPeriods.h"
#include "ui/ReceivedPath.h"
#include "ui/StatusLine.h"
#include "log/StderrLog.h"
#include "ui/StopSignals.h"
#include "ui/Unit1.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

void TForm1::WSocket1SessionConnected(DeviceLink *, quint16 error)
{
    // A failed attempt shows the same text; the log has its reason instead.
    const QString status = QStringLiteral("connected to ") + WSocket1->Addr;
    if (error == 0)
        StatusBar1->SetText(status);
    else
        StatusBar1->ShowText(status);
    WSocket1->SendControl(StartCommand);
    Timer1->Enable();
}

void TForm1::WSocket1DataAvailable(DeviceLink *, quint16)
{
    Timer1->Disable();
    AppendReceived(WSocket1->ReadAvailable());
    Timer1->Enable();
}

void TForm1::Timer1Timer()
{
    RunStopSequence();
}

void TForm1::bt_stopClick()
{
    RunStopSequence();
}

void TForm1::WSocket1Error(DeviceLink *)
{
    StatusBar1->SetText(QStringLiteral("connection error"), LogLevel::Error);
    Timer1->Disable();
    WSocket1->CloseLink();
    SaveCapture();
    // A stop signal's stop sequence on a link that is not up ends here.
    EndProgram(m_stopRequested ? ExitCaptured : ExitLinkError);
}

void TForm1::WSocket1SessionClosed(DeviceLink *, quint16)
{
    WSocket1->CloseLink();
    StatusBar1->SetText(QStringLiteral("no connetion"));
}

// SIGTERM, SIGINT, SIGHUP, or their kin on Windows: the run ends as Stop ends
// it, with status 0 once the capture is saved, also when the link was not up
// yet. Once the end has been asked for, or while the stop sequence that one of
// them began still runs, a further request changes nothing; while a failed
// save waits for its retry, the capture goes to the rescue copy at once.
void TForm1::StopSignals1StopRequest()
{
    if (EndRequested())
        return;
    if (UnsavedWait.isActive()) {
        KeepRescueCopy();
        return;
    }
    const auto ignoreRequestsMeanwhile = qScopeGuard([this] { StopSignals1->DiscardPending(); });
    m_stopRequested = true;
    RunStopSequence();
}

void TForm1::RunStopSequence()
{
    Timer1->Disable();
    WSocket1->SendControl(StopCommand);
    QThread::msleep(StopPauseMs); // blocks the event loop on purpose
    AppendReceived(WSocket1->ReadAllArrived()); // what came during the pause
    WSocket1->CloseLink();
    SaveCapture();
    EndProgram(ExitCaptured);
}

bool TForm1::LockCaptureFile()
{
    switch (m_lock.Take(CaptureFileName)) {
    case CaptureLock::Locked:
        break;
    case CaptureLock::InUse:
        LogLine(QStringLiteral("capture file ") + CaptureFileName + QStringLiteral(" is in use by another run"),
                LogLevel::Warning);
        EndProgram(ExitInUse);
        return false;
    case CaptureLock::NotPossible:
        // E.g. a read-only folder, or a file system without locks: the
        // capture still goes on.
        NotProtected(QStringLiteral("its lock"),
                     QStringLiteral("\"%1\": %2").arg(m_lock.FileName(), m_lock.ErrorString()));
        break;
    }
    return true;
}

void TForm1::PrepareCaptureFile()
{
    const EarlierCapture earlier = m_store->Open(CaptureFileName, CaptureStore::Showing::Later);
    if (!earlier.loaded) {
        LogLine(QStringLiteral("no earlier capture"));
        return;
    }
    const QString backup = BackupName(CaptureFileName);
    QString outcome = QStringLiteral("backup made as ") + backup;
    if (!earlier.movedToBackup)
        outcome = QFileInfo::exists(backup) || QFileInfo(backup).isSymLink()
                      ? QStringLiteral("no backup made, %1 exists").arg(backup)
                      : QStringLiteral("no backup made, it could not be moved to %1").arg(backup);
    LogLine(QStringLiteral("loaded %1 bytes from %2; %3").arg(earlier.size).arg(CaptureFileName, outcome),
            earlier.movedToBackup ? LogLevel::Info : LogLevel::Warning);
}

void TForm1::NotProtected(const QString &what, const QString &reason)
{
    if (m_toldNotProtected)
        return;
    m_toldNotProtected = true;
    LogLine(QStringLiteral("this run is not protected: %1 cannot be written (%2)")
                .arg(what, reason), LogLevel::Warning);
}

void TForm1::AppendReceived(const QByteArray &bytes)
{
    m_received->Add(bytes);
}

// Saves and says in the log what was saved.
void TForm1::SaveAndReport()
{
    m_received->Flush();
    const qint64 saved = m_store->Save();
    if (CaptureFileName.isEmpty())
        return;
    // A second save of the same text (the nested endings) is not reported again.
    const QString report = QStringLiteral("%1 %2 bytes to %3, %4 received in this run")
                               .arg(m_store->Appends() ? QStringLiteral("appended") : QStringLiteral("saved"),
                                    QString::number(saved), CaptureFileName, QString::number(m_store->Received()));
    if (report == m_lastSaveReport)
        return;
    m_lastSaveReport = report;
    LogLine(report + QStringLiteral(", in %1 s").arg(double(m_runClock.elapsed()) / 1000.0, 0, 'f', 1));
}

void TForm1::SaveCapture()
{
    try {
        SaveAndReport();
    } catch (const FileError &) {
        UnsavedWait.start();
        throw;
    }
    UnsavedWait.stop();
}

void TForm1::UnsavedWaitTimer()
{
    try {
        SaveAndReport();
        EndProgram(ExitCaptured);
        return;
    } catch (const FileError &error) {
        LogLine(error.Message(), LogLevel::Error);
    }
    KeepRescueCopy();
}

// What the capture file did not take goes to a side file for the next run;
// where that cannot be written, or the window holds edits, the window goes
// to a copy in the temporary folder.
void TForm1::KeepRescueCopy()
{
    UnsavedWait.stop();
    m_received->Flush();
    const UnsavedLeft left = LeaveUnsaved(UnsavedEnd::SaveFailed);
    TellKeptUnwritten(left.kept);
    if (left.copied)
        LogLine(left.copy.isEmpty() ? QStringLiteral("capture not saved anywhere")
                                    : QStringLiteral("capture not saved; a copy is in ") + left.copy,
                LogLevel::Error);
    EndProgram(ExitNotSaved);
}

// Closes the store (what the file took of the received bytes stays there,
// what it did not take goes to a side file) and writes the rescue copy where
// NeedsRescueCopy asks for one.
TForm1::UnsavedLeft TForm1::LeaveUnsaved(UnsavedEnd why)
{
    const bool edited = why == UnsavedEnd::SaveFailed && m_store->HoldsEdits();
    const bool heldUnwritten = m_store->HoldsUnwritten();
    UnsavedLeft left;
    left.kept = m_store->Close();
    left.copied = NeedsRescueCopy(why, edited, heldUnwritten, left.kept);
    if (left.copied)
        left.copy = WriteCopy();
    return left;
}

void TForm1::TellKeptUnwritten(const KeptUnwritten &kept)
{
    if (kept.keptIn.isEmpty())
        return;
    LogLine(QStringLiteral("capture file \"%1\" did not take %2 received bytes: they are kept in \"%3\", and "
                           "the next run adds them")
                .arg(CaptureFileName)
                .arg(kept.bytes)
                .arg(kept.keptIn), LogLevel::Warning);
}

QString TForm1::WriteCopy() const
{
    return WriteRescueCopy(*m_captureText, CaptureFileName, m_store->Ownership());
}

void TForm1::EndIncomplete()
{
    Timer1->Disable();
    UnsavedWait.stop();
    // Received bytes go to the capture file before the text: they are there,
    // except what the file did not take yet, which only the text may hold.
    const UnsavedLeft left = LeaveUnsaved(UnsavedEnd::TextIncomplete);
    if (left.copied) {
        LogLine(left.copy.isEmpty() ? QStringLiteral("the capture in memory is incomplete; not saved anywhere")
                                    : QStringLiteral("the capture in memory is incomplete; what it holds is in ")
                                          + left.copy,
                LogLevel::Error);
    } else if (left.kept.keptIn.isEmpty()) {
        LogLine(QStringLiteral("the capture in memory is incomplete, it is not saved; what was received is "
                               "in the capture file"), LogLevel::Error);
    } else {
        LogLine(QStringLiteral("the capture in memory is incomplete, it is not saved"), LogLevel::Error);
        TellKeptUnwritten(left.kept);
    }
    EndProgram(ExitNotSaved);
}
