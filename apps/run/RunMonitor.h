// What watches a run of tracera: the live status line on a terminal, and the
// watchdog that ends a command stuck outside the event loop.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sim {
class SimHost;
}

namespace apps {

// One line, rewritten in place every 200 ms while a command runs: the time,
// the requests posted, the points of the pass and the last command.
class StatusLine {
 public:
  // Draws nothing unless enabled (stdout a terminal and not --quiet).
  StatusLine(const sim::SimHost& host, bool enabled);
  // Clears the line.
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Clears the line, so that the report starts on a clean one.
  void Clear();

 private:
  void Draw();

  const sim::SimHost& host_;
  bool enabled_;
  bool drawn_ = false;
  QElapsedTimer clock_;
  QTimer timer_;
};

// Ends the process with the timeout's exit code when it is still alive
// seconds after creation: the event loop's own timer cannot fire while the
// agent is stuck outside it.
class Watchdog {
 public:
  explicit Watchdog(double seconds);
  // Stands the watchdog down.
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace apps
