#pragma once

#include <functional>

// How the text area runs a nested event loop (a menu, a drag, data read
// during a long paste): through the runner its owner sets, which gives the
// handlers run inside it boundaries of their own; without one, directly.
namespace NestedLoop {

using Runner = std::function<int(const std::function<int()> &loop)>;
void SetRunner(Runner runner);
int Run(const std::function<int()> &loop);

} // namespace NestedLoop
