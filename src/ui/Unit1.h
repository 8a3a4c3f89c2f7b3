#pragma once

#include "store/CaptureFileName.h"
#include "view/CaptureMemo.h"
#include "store/CaptureLock.h"
#include "store/CaptureStore.h"
#include "store/RescueCopy.h"
#include "view/CaptureText.h"
#include "ui/CloseOrigin.h"
#include "ui/Timer.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class DeviceLink;
class ReceivedPath;
class QPushButton;
class StatusLine;
class StopSignals;

// The program's only window: the capture text, the status line and the Stop
// button; it owns the device link and the idle timer. Creating it runs the
// start-up.
class TForm1 : public QWidget {
public:
    // `arguments` are the positional command-line arguments: address, file.
    explicit TForm1(const QStringList &arguments, QWidget *parent = nullptr);
    ~TForm1() override;

    StatusLine *StatusBar1;
    QPushButton *bt_stop;
    CaptureMemo *Memo1;
    DeviceLink *WSocket1;
    Timer *Timer1;
    StopSignals *StopSignals1;

    // Start-up.
    void FormCreate();

    // Capture handlers.
    void bt_stopClick();
    void Timer1Timer();
    void WSocket1SessionConnected(DeviceLink *sender, quint16 error);
    void WSocket1DataAvailable(DeviceLink *sender, quint16 error);
    void WSocket1SessionClosed(DeviceLink *sender, quint16 error);
    void WSocket1Error(DeviceLink *sender);
    void StopSignals1StopRequest();
    void RunStopSequence();

    // The window closed by a person at it: the run ends at once, its edits
    // unsaved. Any other close ends the run as a request from outside does.
    void FormClosedByHand();

    // One run at a time on a capture file.
    bool LockCaptureFile(); // false: in use by another run, the end is requested

    // The capture text and file.
    void PrepareCaptureFile();
    void AppendReceived(const QByteArray &bytes);
    void SaveCapture();

    // After a failed save nobody may be there to retry it: how long the
    // window waits before it keeps a copy elsewhere and ends.
    QTimer UnsavedWait;
    void UnsavedWaitTimer();
    void KeepRescueCopy();
    void TellKeptUnwritten(const KeptUnwritten &kept);
    QString WriteCopy() const; // the rescue copy's path, empty when it failed
    // Where a run that ends unsaved left what the file lacks.
    struct UnsavedLeft {
        KeptUnwritten kept;  // received bytes the file did not take, and their side file
        bool copied = false; // a rescue copy was asked for
        QString copy;        // its path, empty when it could not be written
    };
    UnsavedLeft LeaveUnsaved(UnsavedEnd why);

    // An error other than a file's stopped a handler: received bytes may be
    // missing from the capture text, so its edits are not saved; what was
    // received is in the capture file.
    void EndIncomplete();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void CreateControls();
    void ConnectEvents();
    // Saves the capture and says in the log what was saved.
    void SaveAndReport();

    // For the log: how long the run has taken, and what the last report of
    // a save said.
    QElapsedTimer m_runClock;
    QString m_lastSaveReport;
    void NotProtected(const QString &what, const QString &reason);

    QStringList m_arguments;
    CloseOrigin m_closeOrigin{this};
    bool m_windowClosed = false;
    std::unique_ptr<CaptureText> m_captureText;
    std::unique_ptr<CaptureStore> m_store; // keeps what the run receives
    std::unique_ptr<ReceivedPath> m_received; // into the store, and to the text area at the screen's pace
    CaptureLock m_lock; // released after the store has closed the file
    bool m_toldNotProtected = false;
    bool m_captureIncomplete = false;
    bool m_stopRequested = false; // by a stop signal: it ends with status 0
};
