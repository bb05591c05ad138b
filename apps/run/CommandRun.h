// What running one command object the way a host runs it takes, the same
// for `tracera run` (RunCommand) and for every line of `tracera program`
// (RunProgram): the host installation the agent reads, the stamps that tell
// a point file this command wrote from one left by an earlier scan, the
// host's wait for AgentComplete under a timeout with a setup dialog driven
// meanwhile, and the end of the object afterwards.
#pragma once

#include <sys/stat.h>

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "apps/cli/Catalogue.h"
#include "apps/cli/CommandLine.h"
#include "apps/run/WorkFolder.h"

class QLineEdit;
class QWidget;

namespace agent {
class CommandObject;
}
namespace setup {
class SetupDialog;
}
namespace sim {
class SimHost;
struct SimConfig;
}

namespace apps {

class MessageBoxAnswerer;
class StopSignals;

// The host installation of a run: --install's, the one TRACERA_REGISTRY_FILE
// names (unless --work is given), or tracera's own set up in its work folder.
// When it can be used, TRACERA_REGISTRY_FILE names its store from then on,
// for the command objects to read; otherwise its error says why.
HostInstallation UseRunInstallation(const Arguments& args);

// The first steps of `run` and `program` alike: the outputs checked
// (CheckOutputs, none of them one of protectedFiles), then the run's scene
// loaded (LoadRunScene). kExitOk, or the exit status once the message is on
// standard error: kExitUsage for an output, kExitBadInput for the scene.
int CheckOutputsAndLoadScene(const Arguments& args, const QList<QPair<QString, QString>>& outputs,
                             const QStringList& protectedFiles, sim::SimConfig& config);

// The virtual machine's host of a run, with the agent's scan windows and
// setup dialogs registered for the command objects to open.
std::unique_ptr<sim::SimHost> StartSimHost(const sim::SimConfig& config);

// The installation's point files: the scan data and the filtered data in
// its temporary folder.
QString ScanDataFile(const HostInstallation& inst);
QString FilteredDataFile(const HostInstallation& inst);

// What stood at a point file's name before a command ran, so that a run
// reports only files the command wrote (a refused instruction leaves the
// last scan's files behind).
struct FileStamp {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};
// The name itself is stamped, never what a link there points at.
FileStamp Stamp(const QString& path);
// True when something stands at path now, and nothing stood there at
// before or it was another file, or the same file since changed. A file
// removed during the run was not written by it.
bool WrittenSince(const FileStamp& before, const QString& path);

// The host's wait for one command: an event loop that ends when the host is
// told AgentComplete, or when the timeout passes; the command is then ended
// by terminate (the timeout may fire inside the agent's own wait for a
// command: terminating the object ends that wait, and the agent leaves by
// its failure path). The host must outlive the wait.
class CommandWait {
 public:
  CommandWait(sim::SimHost& host, std::function<void()> terminate);
  CommandWait(const CommandWait&) = delete;
  CommandWait& operator=(const CommandWait&) = delete;

  // Calls drive every 20 ms from now until Finish: a setup dialog acted on
  // as a user would, once it shows itself.
  void DriveEvery20ms(std::function<void()> drive);
  // Gives the command seconds from now (capped at about 23 days).
  void StartTimeout(double seconds);
  // Runs the event loop unless the host has been told already (a command
  // may complete inside Initialize).
  void Wait();
  // Ends a running Wait.
  void Quit() { loop_.quit(); }
  // Stops the timeout and the driving.
  void Finish();

  bool Completed() const { return completed_; }
  bool TimedOut() const { return timedOut_; }
  // The context of further connections that end the wait.
  QObject* Context() { return &loop_; }

 private:
  QEventLoop loop_;
  QTimer timeout_;
  QTimer drive_;
  bool completed_ = false;
  bool timedOut_ = false;
};

// The host's part after AgentComplete (or after giving up): terminates the
// object, lets a terminate asked for during a wait be carried out when the
// wait wakes, and deletes the object and what it left for deletion.
void EndCommandObject(std::unique_ptr<agent::CommandObject>& obj);

// The object's setup dialog once it is ready for the user (shown and
// enabled: its first query has filled its boxes); nullptr before, and for a
// command without one.
setup::SetupDialog* ReadyDialog(const agent::CommandObject& obj);
// Clicks window's button of that object name ("cmdOK", "cmdCancel") once the
// current event is done, as a user's click would come; nothing when it has none.
void PressButton(QWidget* window, const char* name);

// Types text into box key by key, so that the box's key filter sees each key.
void TypeInto(QLineEdit* box, const QString& text);
// A value of --values (or values=) as the user types it into the box: the
// user's own decimal separator for the "." of the command line.
QString AsTyped(const QString& value);

// What one command is asked to do: the same for `run` and for a program line.
struct CommandRequest {
  const CommandClass* commandClass = nullptr;
  QString instruction;
  QString values;  // for a setup dialog: typed into its boxes before OK
  bool valuesGiven = false;
  bool cancel = false;  // a setup dialog is cancelled
  bool show = false;    // windows on screen; a dialog left to the user
  bool quiet = false;
  bool bus = false;         // the agent in a process of its own
  bool statusLine = false;  // the live status line on a terminal
  double timeoutSeconds = 120;
};

// A request for cls and instruction with the run options of args (windows,
// quietness, timeout); the dialog values are the caller's.
CommandRequest RequestFor(const CommandClass& cls, const QString& instruction, const Arguments& args);

// How a setup dialog was driven.
struct DialogOutcome {
  bool acted = false;
  QStringList shown;                   // the boxes' texts after the first query
  QStringList typed;                   // what they held when OK was pressed
  QString pressed;                     // "OK" or "Cancel"
  QString refused;                     // a value the box did not take as given (nothing was sent)
  bool cancelledAfterMessage = false;  // the dialog stayed open after a message and was cancelled
};

// How one command went, from creation to the end of the object.
struct CommandOutcome {
  QString startError;      // the object could not be created or initialised (nothing ran)
  bool noWindow = false;   // Agent opened no dialog for the text
  bool completed = false;  // the host was told AgentComplete
  bool timedOut = false;
  int signal = 0;        // SIGINT or SIGTERM that ended it, else 0
  QString agentLost;     // the agent's process left the bus during the command
  QStringList messages;  // the message boxes answered during the command
  QString scanRefusal;   // why the scan refused or failed, in its own words
  DialogOutcome dialog;
};

// Runs command objects against one virtual host the way a host runs them:
// created, initialised, waited for under a timeout and a watchdog, a setup
// dialog's values typed key by key, every message box answered (unless the
// windows are shown), SIGINT and SIGTERM ending the command as its abort
// button would, and the object terminated and deleted at the end.
class CommandRunner {
 public:
  // say prints one line of what happened (a message box answered, a signal).
  CommandRunner(sim::SimHost& host, StopSignals& stopSignals, std::function<void(const QString&)> say);
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Runs one command to its end; needs a QApplication.
  CommandOutcome Run(const CommandRequest& request);

 private:
  sim::SimHost& host_;
  StopSignals& signals_;
  std::function<void(const QString&)> say_;
  std::unique_ptr<MessageBoxAnswerer> answerer_;
  bool answering_ = false;
};

}  // namespace apps
