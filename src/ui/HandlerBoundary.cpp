#include "ui/HandlerBoundary.h"

#include <QScopeGuard>

namespace {
bool running = false;
}

bool HandlerRunning()
{
    return running;
}

HandlerScope::HandlerScope() : m_outer(running)
{
    running = true;
}

HandlerScope::~HandlerScope()
{
    running = m_outer;
}

int RunNestedEventLoop(const std::function<int()> &loop)
{
    const bool outer = running;
    running = false;
    const auto restore = qScopeGuard([outer] { running = outer; });
    return loop();
}
