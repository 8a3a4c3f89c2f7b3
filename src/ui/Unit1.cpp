#include "ui/Unit1.h"

#include "store/FileError.h"
#include "link/DeviceAddress.h"
#include "link/DeviceLink.h"
#include "ui/EndProgram.h"
#include "ui/ReceivedPath.h"
#include "ui/HandlerBoundary.h"
#include "ui/MessageBox.h"
#include "ui/RunPeriods.h"
#include "ui/StatusLine.h"
#include "log/StderrLog.h"
#include "ui/SparingScrollBar.h"
#include "ui/StopSignals.h"
#include "ui/WindowIcon.h"

#include "view/NestedLoop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QResizeEvent>

namespace {

const QString UsageMessage = QStringLiteral("please start like this: dralmo.exe <ip address> <file name>");
constexpr int StatusLineHeight = 21;
} // namespace

TForm1::TForm1(const QStringList &arguments, QWidget *parent)
    : QWidget(parent), m_arguments(arguments)
{
    m_runClock.start();
    CreateControls();
    ConnectEvents();
    RunHandler([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::CreateControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tavlin-Data over Brennor"));
    setWindowIcon(WindowIcon());
    move(192, 107);
    resize(571, 494);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    StatusBar1 = new StatusLine(QStringLiteral("no connection"), this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFont(QApplication::font("QStatusBar"));
    StatusBar1->setGeometry(0, 473, 571, StatusLineHeight);

    bt_stop = new QPushButton(QStringLiteral("Stop"), this);
    bt_stop->setObjectName(QStringLiteral("bt_stop"));
    bt_stop->setGeometry(432, 440, 129, 25);
    bt_stop->setAutoDefault(false);
    bt_stop->setDefault(false);

    // The text area's menus, drags and long pastes run their nested event
    // loops inside the handler boundary.
    NestedLoop::SetRunner(RunNestedEventLoop);
    Memo1 = new CaptureMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 8, 553, 425);
    SparingScrollBar::Install(Memo1);
    Memo1->setTabChangesFocus(true);
    setTabOrder(bt_stop, Memo1);
    m_captureText = std::make_unique<CaptureText>(Memo1);
    m_store = std::make_unique<CaptureStore>(*m_captureText);
    m_received = std::make_unique<ReceivedPath>(*m_store, Memo1);

    WSocket1 = new DeviceLink(this);
    Timer1 = new Timer(IdlePeriodMs, this);
    Timer1->Enable();
    StopSignals1 = new StopSignals(this);

    UnsavedWait.setSingleShot(true);
    UnsavedWait.setInterval(UnsavedWaitMs);
}

void TForm1::ConnectEvents()
{
    // Once the window has been closed, or the end requested, the event loop
    // starts no handler any more (one raised inside a running handler still
    // runs). An error other than a file's (memory running out) may have left
    // the capture text without bytes that arrived: such a run ends unsaved.
    auto handle = [this](auto &&handler) {
        if (m_windowClosed || (EndRequested() && !HandlerRunning()))
            return;
        RunHandler([&] {
            try {
                handler();
            } catch (const FileError &) {
                throw;
            } catch (...) {
                m_captureIncomplete = true;
                throw;
            }
        });
        if (m_captureIncomplete && !HandlerRunning())
            RunHandler([this] { EndIncomplete(); });
    };
    connect(bt_stop, &QPushButton::clicked, this, [=, this] { handle([this] { bt_stopClick(); }); });
    Timer1->OnTimer = [=, this] { handle([this] { Timer1Timer(); }); };
    WSocket1->OnSessionConnected = [=, this](DeviceLink *sender, quint16 error) {
        handle([&] { WSocket1SessionConnected(sender, error); });
    };
    WSocket1->OnDataAvailable = [=, this](DeviceLink *sender, quint16 error) {
        handle([&] { WSocket1DataAvailable(sender, error); });
    };
    WSocket1->OnSessionClosed = [=, this](DeviceLink *sender, quint16 error) {
        handle([&] { WSocket1SessionClosed(sender, error); });
    };
    WSocket1->OnError = [=, this](DeviceLink *sender) { handle([&] { WSocket1Error(sender); }); };
    WSocket1->OnFailureReason = [](const QString &line) { LogLine(line, LogLevel::Error); };
    WSocket1->OnNotice = [](const QString &line) { LogLine(line, LogLevel::Notice); };
    StopSignals1->OnStopRequest = [=, this] { handle([this] { StopSignals1StopRequest(); }); };
    m_received->SetFromEventLoop([=](const std::function<void()> &step) { handle(step); });
    connect(&UnsavedWait, &QTimer::timeout, this, [=, this] { handle([this] { UnsavedWaitTimer(); }); });
}

void TForm1::FormCreate()
{
    // Off until start-up is complete: a start-up that ends early leaves
    // nothing that could run the stop sequence.
    Timer1->Disable();
    WSocket1->Port = DevicePort;
    const QString address = m_arguments.value(0);
    if (!address.isEmpty()) {
        // Refused before any file is touched: a typo is no outage.
        const DeviceAddress checked = DeviceAddress::Read(address);
        if (!checked.Valid()) {
            ShowMessage(QStringList{checked.Refusal(), UsageMessage});
            EndProgram(ExitUsage);
            return;
        }
        WSocket1->Addr = checked.Host();
    } else {
        ShowMessage(UsageMessage);
        EndProgram(ExitUsage);
    }
    const QString fileName = m_arguments.value(1);
    if (fileName.isEmpty()) {
        ShowMessage(UsageMessage);
        EndProgram(ExitUsage);
        return;
    }
    CaptureFileName = fileName;
    try {
        if (!LockCaptureFile())
            return;
        PrepareCaptureFile();
    } catch (...) {
        // A run that could not load all it meant to writes nothing more.
        EndProgram(ExitStartFailed);
        throw;
    }
    // The idle period starts now: start-up can take a moment, which does
    // not count as time without data.
    Timer1->Enable();
    WSocket1->OpenLink();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_windowClosed || m_closeOrigin.ByHand(*event)) {
        FormClosedByHand();
        event->accept();
        return;
    }
    // Nobody at the window asked: the run ends as on a request from
    // outside, as Stop ends it, and the window goes with the program.
    event->ignore();
    StopSignals1->Deliver();
}

void TForm1::FormClosedByHand()
{
    // Ends at once: no handler runs, edits are not saved (what was received
    // goes to the capture file, also what arrived up to this moment and
    // the event loop had not read yet), and the connection is dropped
    // without its closed event when the link is destroyed.
    if (!m_windowClosed)
        m_store->KeepReceived(WSocket1->ReadArrivedNow());
    m_windowClosed = true;
    Timer1->Disable();
    UnsavedWait.stop();
    TellKeptUnwritten(m_store->Close());
    EndProgram(ExitWindowClosed);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    StatusBar1->setGeometry(0, height() - StatusLineHeight, width(), StatusLineHeight);
}
