// Keeps unloaded windows alive while a command wait is in progress.
//
// A scan waits for the host inside its window's own click handler; a window
// that unloads during that wait (the user aborts, the host terminates) must
// not be deleted before the handler below the wait has returned. Windows
// unloaded during a wait are therefore handed to the event loop for deletion
// only when the outermost wait has ended.
#pragma once

namespace agent::WindowLifetime {

// Marks a command wait for its lifetime; waits may nest.
class WaitScope {
 public:
  WaitScope();
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;
};

// True while at least one command wait is in progress.
bool WaitInProgress();

}  // namespace agent::WindowLifetime
