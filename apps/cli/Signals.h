// SIGINT and SIGTERM during a run: the first one is turned into an event on
// the event loop, so that the command can be ended the way its abort button
// ends it and the run can still write what it has; a second one ends the
// process at once (the signal's default action).
#pragma once

#include <QObject>

class QSocketNotifier;

namespace apps {

class StopSignals : public QObject {
  Q_OBJECT

 public:
  // Catches SIGINT and SIGTERM for as long as the object lives.
  explicit StopSignals(QObject* parent = nullptr);
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that came (SIGINT or SIGTERM), 0 while none has.
  int Received() const { return received_; }
  // The exit status of a run a signal ended: 128 + the signal's number.
  int ExitStatus() const { return received_ == 0 ? 0 : 128 + received_; }

 signals:
  // The first stop signal has come; handled on the event loop.
  void stopRequested(int signal);

 private:
  void Drain();

  QSocketNotifier* notifier_ = nullptr;
  int received_ = 0;
};

}  // namespace apps
