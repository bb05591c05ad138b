/*
 * Watches a run from two sides. StatusLine redraws one terminal line on a Qt timer, built from the
 * host's event record and the machine's pass points, and erases it on Clear or on destruction.
 * Watchdog starts a thread that waits on a condition variable and ends the whole process unless it
 * is stood down in time.
 */
#include "apps/run/RunMonitor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "apps/cli/CommandLine.h"
#include "sim/SimHost.h"

namespace apps {

StatusLine::StatusLine(const sim::SimHost& host, bool enabled) : host_(host), enabled_(enabled) {
  if (!enabled_) return;
  clock_.start();
  timer_.setInterval(200);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Draw(); });
  timer_.start();
}

StatusLine::~StatusLine() { Clear(); }

void StatusLine::Clear() {
  if (!enabled_ || !drawn_) return;
  // A carriage return, then the ANSI erase-to-end-of-line sequence, so the next output starts at
  // column one.
  std::fputs("\r\x1b[K", stdout);
  std::fflush(stdout);
  drawn_ = false;
}

void StatusLine::Draw() {
  int requests = 0;
  QString last;
  for (const sim::HostEvent& e : host_.Record()) {
    if (e.kind == sim::HostEvent::Kind::Request) ++requests;
    if (e.kind == sim::HostEvent::Kind::Command && !e.texts.isEmpty()) last = e.texts.last();
  }
  QString line = QString("  %1 s  %2 requests  %3 points in pass  %4")
                     .arg(clock_.elapsed() / 1000.0, 0, 'f', 1)
                     .arg(requests)
                     .arg(host_.Machine().PassPoints().size())
                     .arg(last);
  const int columns = qEnvironmentVariableIntValue("COLUMNS");
  // A COLUMNS of 20 or less, or unset, counts as 80. With 80, a line over 79 characters becomes
  // its first 78 and a tilde.
  const int width = columns > 20 ? columns : 80;
  if (line.size() > width - 1) line = line.left(width - 2) + "~";
  std::fputs(("\r\x1b[K" + line).toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
  drawn_ = true;
}

Watchdog::Watchdog(double seconds) {
  thread_ = std::thread([this, seconds] {
    std::unique_lock lock(mutex_);
    // The predicate keeps a spurious wakeup waiting. False means the time ran out with done_ still
    // unset, and std::_Exit then ends the process without running destructors or atexit handlers.
    if (!cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; })) {
      std::fputs("\ntracera: the command is stuck and does not return to the host; giving up\n", stderr);
      std::_Exit(kExitTimeout);
    }
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so the waiting thread's predicate cannot miss it between its check and
    // its wait.
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

}  // namespace apps
