#include "ui/StopSignals.h"

#include <QSocketNotifier>

// The signal handling itself is the system's business: everything that
// talks to it directly is in the two blocks below.
#ifdef _WIN32

#include <QGuiApplication>
#include <QSessionManager>

#include <windows.h>

#include <atomic>

namespace {

std::atomic<StopSignals *> instance{nullptr};
std::atomic<int> generation{0}; // goes up with every DiscardPending

// How long Windows lets a console control handler run after the console
// was closed (or the session ends) before it ends the process itself.
constexpr DWORD ClosingConsoleWaitMs = 5000;

// Runs on a thread of its own. The request is handed to the event-loop
// thread. Ctrl+C and Ctrl+Break leave the process alone once this returns;
// for the other events the process ends as soon as it returns, so it waits
// for the program to end by itself (the capture saved, its own exit
// status), for as long as Windows allows: such a request is never
// discarded.
BOOL WINAPI OnConsoleControl(DWORD type)
{
    StopSignals *stopSignals = instance.load();
    if (!stopSignals)
        return FALSE;
    const bool endsProcess = type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT;
    const int posted = generation.load();
    QMetaObject::invokeMethod(stopSignals, [stopSignals, posted, endsProcess] {
        if ((endsProcess || posted == generation.load()) && stopSignals->OnStopRequest)
            stopSignals->OnStopRequest();
    }, Qt::QueuedConnection);
    if (endsProcess)
        ::Sleep(ClosingConsoleWaitMs);
    return TRUE;
}

const wchar_t SessionWindowClass[] = L"dralmo session";

// The hidden top-level window's messages. The end of the session (log-off,
// shut-down, the Restart Manager) reaches a program only as
// WM_QUERYENDSESSION and WM_ENDSESSION to its top-level windows, and once
// WM_ENDSESSION has returned the process may end at any moment: the stop
// runs while the first of them is being answered, and the session may end
// when it is done. A WM_CLOSE (taskkill without /F) asks the same.
LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    StopSignals *stopSignals = instance.load();
    switch (message) {
    case WM_QUERYENDSESSION:
        // Shown while the save holds the session's end up.
        ::ShutdownBlockReasonCreate(window, L"dralmo is saving its capture");
        if (stopSignals)
            stopSignals->Deliver();
        ::ShutdownBlockReasonDestroy(window);
        return TRUE;
    case WM_CLOSE:
        if (stopSignals)
            stopSignals->Deliver();
        return 0;
    case WM_ENDSESSION:
        if (wParam && stopSignals)
            stopSignals->Deliver();
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

// Created on the event-loop thread, whose event loop then answers its
// messages; never shown. Not a message-only window: those get no
// broadcasts.
HWND CreateSessionWindow()
{
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = SessionWindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = SessionWindowClass;
    ::RegisterClassW(&windowClass); // fails harmlessly when registered before
    return ::CreateWindowExW(0, SessionWindowClass, L"dralmo", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                             nullptr, module, nullptr);
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    StopSignals *none = nullptr;
    if (!instance.compare_exchange_strong(none, this))
        return; // another one is installed
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    m_sessionWindow = CreateSessionWindow();
#if QT_CONFIG(sessionmanager)
    // With a window on the screen Qt answers the session's end for it too.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager &) { Deliver(); });
#endif
}

StopSignals::~StopSignals()
{
    StopSignals *self = this;
    if (!instance.compare_exchange_strong(self, nullptr))
        return;
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    if (m_sessionWindow)
        ::DestroyWindow(static_cast<HWND>(m_sessionWindow));
}

void StopSignals::DiscardPending()
{
    ++generation;
    // Close messages that other programs posted meanwhile (taskkill without
    // /F) wait in the queue: they go too. Only posted ones: a close by hand
    // comes as input, the session's end as sent messages.
    MSG message;
    while (::PeekMessageW(&message, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE | PM_QS_POSTMESSAGE)) {
    }
}

#else

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int stopSignalNumbers[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previousActions[std::size(stopSignalNumbers)];
int wakeUp[2] = {-1, -1}; // the handler writes to [1], the event loop reads [0]

// The handler does nothing but write one byte, which wakes the event loop.
extern "C" void OnStopSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeUp[1], &byte, 1);
    errno = savedErrno;
}

bool OpenWakeUp()
{
    if (wakeUp[0] >= 0)
        return false; // another instance is installed
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, wakeUp) != 0)
        return false;
    for (const int descriptor : wakeUp) {
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    }
    return true;
}

void CloseWakeUp()
{
    for (int &descriptor : wakeUp) {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }
}

void SetHandlers(bool install)
{
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(stopSignalNumbers); ++i)
        ::sigaction(stopSignalNumbers[i], install ? &action : &previousActions[i],
                    install ? &previousActions[i] : nullptr);
}

void DrainWakeUp()
{
    char bytes[64];
    while (::read(wakeUp[0], bytes, sizeof bytes) > 0) {
    }
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    if (!OpenWakeUp())
        return;
    m_notifier = std::make_unique<QSocketNotifier>(wakeUp[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        DrainWakeUp();
        Deliver();
    });
    SetHandlers(true);
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    SetHandlers(false);
    m_notifier.reset();
    CloseWakeUp();
}

void StopSignals::DiscardPending()
{
    if (m_notifier)
        DrainWakeUp();
}

#endif

void StopSignals::Deliver()
{
    if (OnStopRequest)
        OnStopRequest();
}
