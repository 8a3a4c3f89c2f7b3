#pragma once

#include "ui/FramePacer.h"

#include <QByteArray>

#include <functional>

class CaptureStore;
class QObject;
class QWidget;

// The one way received bytes take: into the capture file at once, so that
// they are with the system, then into the text area at the screen's pace.
class ReceivedPath {
public:
    // `view` is the text area `store` shows its tail in.
    ReceivedPath(CaptureStore &store, QWidget *view);

    void Add(const QByteArray &bytes);
    // What is held for the text area, shown now: before the content is
    // read or saved, and before the person's input changes it.
    void Flush() { m_pacer.Flush(); }
    // Runs the steps the text area's pace takes from the event loop (the
    // owner's handler boundary).
    void SetFromEventLoop(std::function<void(const std::function<void()> &)> run)
    {
        m_pacer.FromEventLoop = std::move(run);
    }

private:
    CaptureStore &m_store;
    FramePacer m_pacer;
};
