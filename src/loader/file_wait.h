#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace morvia {

// How reading a unit file that is a pipe or a device (no size, its bytes come
// when they come) waits for them. By default as long as they take: the tool
// lists `morvia <(gunzip -c X.dcu.gz)`. A caller that must stay responsive
// gives a stop token, which ends the wait with an EInOutError within a tenth
// of a second, and is told, once per file, when no byte came for a while.
// A regular file is read at once whatever this says.
struct TFileWait {
  std::stop_token Stop;
  std::function<void()> Waiting;  // called on the reading thread
  std::chrono::milliseconds WaitingAfter{400};
  // Anything but a regular file (or a link to one) fails at once: a used
  // unit found on the search path is never a pipe to wait for.
  bool RegularOnly = false;
};

}  // namespace morvia
