#pragma once

#include <functional>

namespace tarv {

// Runs routine on a new detached thread; nobody joins it. False when no thread could be
// started (or routine is empty).
bool startThread(std::function<void()> routine);

}  // namespace tarv
