/*
 * Holds one runner for the whole program in a function-local static, built empty at its first use.
 */
#include "view/NestedLoop.h"

#include <utility>

namespace NestedLoop {
namespace {
Runner &TheRunner()
{
    static Runner runner;
    return runner;
}
} // namespace

void SetRunner(Runner runner)
{
    TheRunner() = std::move(runner);
}

int Run(const std::function<int()> &loop)
{
    const Runner &runner = TheRunner();
    return runner ? runner(loop) : loop();
}

} // namespace NestedLoop
