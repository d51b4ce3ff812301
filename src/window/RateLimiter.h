#pragma once

#include "exchanges/RateLimiter.h"

namespace lmrk::window {

using exchanges::RateLimiter;

// How often the lists and the progress bar are redrawn while received lines stream in.
inline constexpr int kStreamRedrawMs = 250;

} // namespace lmrk::window
