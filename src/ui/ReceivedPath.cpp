#include "ui/ReceivedPath.h"

#include "store/CaptureStore.h"

ReceivedPath::ReceivedPath(CaptureStore &store, QWidget *view)
    : m_store(store), m_pacer(view, [this](const QByteArray &bytes) { m_store.ShowReceived(bytes); })
{
}

void ReceivedPath::Add(const QByteArray &bytes)
{
    m_store.KeepReceived(bytes); // first, so that the bytes are with the system at once
    m_pacer.Add(bytes);
}
