#pragma once

#include "ui/MessageBox.h"

#include <exception>

// Runs one handler. An error it raises stops it there and is shown in the
// error box with its own message; the program carries on. No exception
// crosses the event loop.
template <typename Handler>
void RunHandler(Handler &&handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        ShowErrorBox(QString::fromStdString(error.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("unexpected error"));
    }
}
