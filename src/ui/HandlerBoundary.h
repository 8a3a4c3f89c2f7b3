#pragma once

#include "ui/MessageBox.h"

#include <exception>
#include <functional>

// True while a handler that the event loop ran is running, unless a nested
// event loop runs inside it (RunNestedEventLoop).
bool HandlerRunning();

// Marks a handler run by the event loop for as long as it lives.
class HandlerScope {
public:
    HandlerScope();
    ~HandlerScope();
    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;

private:
    bool m_outer;
};

// Runs a nested event loop (a modal box's exec, a QEventLoop) and returns
// what it returns. Every nested event loop runs through here: the handlers
// it runs have boundaries of their own, so that an error in one of them is
// shown there instead of unwinding through the event loop.
int RunNestedEventLoop(const std::function<int()> &loop);

// Runs one handler. The boundary is the handler the event loop ran: an error
// raised in it, or in a handler nested in it through an operation it called,
// stops it there and is shown in the error box with its own message; the
// program carries on. No exception crosses the event loop.
template <typename Handler>
void RunHandler(Handler &&handler)
{
    if (HandlerRunning()) {
        handler(); // an error ends the outer handler too
        return;
    }
    try {
        const HandlerScope scope;
        handler();
    } catch (const std::exception &error) {
        ShowErrorBox(QString::fromStdString(error.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("unexpected error"));
    }
}
