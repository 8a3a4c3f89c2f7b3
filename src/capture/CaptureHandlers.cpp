// The running capture: the window's handlers of the link's events, the idle
// timer and the Stop button, and the capture text operations they use.

#include "capture/FileError.h"
#include "capture/RescueCopy.h"
#include "link/DeviceLink.h"
#include "ui/EndProgram.h"
#include "ui/StatusLine.h"
#include "ui/StderrLog.h"
#include "ui/Unit1.h"

#include <QThread>

void TForm1::WSocket1SessionConnected(DeviceLink *, quint16)
{
    StatusBar1->SetText(QStringLiteral("connected to ") + WSocket1->Addr);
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
    StatusBar1->SetText(QStringLiteral("connection error"));
    Timer1->Disable();
    WSocket1->CloseLink();
    SaveCapture();
    EndProgram(ExitLinkError);
}

void TForm1::WSocket1SessionClosed(DeviceLink *, quint16)
{
    WSocket1->CloseLink();
    StatusBar1->SetText(QStringLiteral("no connetion"));
}

void TForm1::RunStopSequence()
{
    Timer1->Disable();
    WSocket1->SendControl(StopCommand);
    QThread::msleep(200); // blocks the event loop on purpose
    WSocket1->CloseLink();
    SaveCapture();
    EndProgram(ExitCaptured);
}

void TForm1::PrepareCaptureFile()
{
    m_captureFile.Prepare(*m_captureText, CaptureFileName);
}

void TForm1::AppendReceived(const QByteArray &bytes)
{
    m_captureText->AppendReceived(bytes);
}

void TForm1::SaveCapture()
{
    try {
        m_captureFile.Save(*m_captureText, CaptureFileName);
    } catch (const FileError &) {
        UnsavedWait.start();
        throw;
    }
    UnsavedWait.stop();
}

void TForm1::UnsavedWaitTimer()
{
    try {
        m_captureFile.Save(*m_captureText, CaptureFileName);
        EndProgram(ExitCaptured);
        return;
    } catch (const FileError &error) {
        LogLine(error.Message());
    }
    const QString copy = WriteRescueCopy(*m_captureText, CaptureFileName);
    LogLine(copy.isEmpty() ? QStringLiteral("capture not saved anywhere")
                           : QStringLiteral("capture not saved; a copy is in ") + copy);
    EndProgram(ExitNotSaved);
}
