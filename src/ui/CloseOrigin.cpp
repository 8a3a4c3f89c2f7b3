#include "ui/CloseOrigin.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

bool HasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

} // namespace

CloseOrigin::CloseOrigin(QWidget *window) : m_window(window)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

CloseOrigin::~CloseOrigin()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool CloseOrigin::ByHand(const QCloseEvent &event)
{
    [[maybe_unused]] const bool closeCommand = m_closeCommand;
    m_closeCommand = false;
    if (!HasScreen() || !event.spontaneous())
        return false;
#ifdef _WIN32
    return closeCommand;
#else
    return true;
#endif
}

bool CloseOrigin::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
#ifdef _WIN32
    const MSG *msg = static_cast<const MSG *>(message);
    if (eventType == "windows_generic_MSG" && msg->message == WM_SYSCOMMAND
        && (msg->wParam & 0xFFF0) == SC_CLOSE && m_window->internalWinId()
        && msg->hwnd == reinterpret_cast<HWND>(m_window->internalWinId()))
        m_closeCommand = true;
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}
