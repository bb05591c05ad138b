#include "apps/run/CommandRun.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <csignal>
#include <utility>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "apps/cli/Console.h"
#include "apps/cli/MachineOptions.h"
#include "apps/run/HeadlessDialogs.h"
#include "apps/run/OutputFiles.h"
#include "apps/run/RunMonitor.h"
#include "apps/cli/Signals.h"
#include "bus/BusHost.h"
#include "scan/ScanWindow.h"
#include "setup/RegisterSetupDialogs.h"
#include "setup/SetupDialog.h"
#include "sim/Controller.h"
#include "sim/SimHost.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace apps {

HostInstallation UseRunInstallation(const Arguments& args) {
  HostInstallation inst;
  const QString envStore = qEnvironmentVariable("TRACERA_REGISTRY_FILE");
  if (!args.installDirectory.isEmpty())
    inst = ExistingInstallation(QDir(args.installDirectory).filePath("registry.ini"));
  else if (!envStore.isEmpty() && args.workDirectory.isEmpty())
    inst = ExistingInstallation(envStore);
  else
    inst =
        SetUpWorkFolder(args.workDirectory.isEmpty() ? DefaultWorkDirectory() : args.workDirectory, ShippedFolders());
  if (inst.error.isEmpty()) inst.error = HoldTempDirectory(inst.tempDirectory);
  if (inst.error.isEmpty()) qputenv("TRACERA_REGISTRY_FILE", QFile::encodeName(inst.registryFile));
  return inst;
}

int CheckOutputsAndLoadScene(const Arguments& args, const QList<QPair<QString, QString>>& outputs,
                             const QStringList& protectedFiles, sim::SimConfig& config) {
  // Outputs go to a regular file or standard output, never through a
  // device, a FIFO or a link standing at the name.
  if (const QString error = CheckOutputs(outputs, protectedFiles); !error.isEmpty()) {
    WriteErr(QString("tracera: %1\n").arg(error));
    return kExitUsage;
  }
  // The scene: the built-in part and machine, or a file, then the --set
  // keys and the options, all through the scene's reader.
  if (const QString error = LoadRunScene(args, config); !error.isEmpty()) {
    WriteErr(QString("tracera: %1\n").arg(error));
    return kExitBadInput;
  }
  return kExitOk;
}

std::unique_ptr<sim::SimHost> StartSimHost(const sim::SimConfig& config) {
  scan::RegisterScanWindows();
  setup::RegisterSetupDialogs();
  return std::make_unique<sim::SimHost>(config);
}

QString ScanDataFile(const HostInstallation& inst) { return QDir(inst.tempDirectory).filePath("tmpScanData.csv"); }
QString FilteredDataFile(const HostInstallation& inst) { return QDir(inst.tempDirectory).filePath("tmpFltrData.csv"); }

FileStamp Stamp(const QString& path) {
  FileStamp s;
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
    s.exists = true;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
  }
  return s;
}

bool WrittenSince(const FileStamp& before, const QString& path) {
  const FileStamp now = Stamp(path);
  if (!now.exists) return false;
  return !before.exists || now.inode != before.inode || now.size != before.size ||
         now.modified.tv_sec != before.modified.tv_sec || now.modified.tv_nsec != before.modified.tv_nsec;
}

CommandWait::CommandWait(sim::SimHost& host, std::function<void()> terminate) {
  QObject::connect(&host, &sim::SimHost::agentCompleted, &loop_, [this] {
    completed_ = true;
    loop_.quit();
  });
  timeout_.setSingleShot(true);
  QObject::connect(&timeout_, &QTimer::timeout, &loop_, [this, terminate = std::move(terminate)] {
    timedOut_ = true;
    terminate();
    loop_.quit();
  });
  drive_.setInterval(20);
}

void CommandWait::DriveEvery20ms(std::function<void()> drive) {
  QObject::connect(&drive_, &QTimer::timeout, &loop_, std::move(drive));
  drive_.start();
}

void CommandWait::StartTimeout(double seconds) { timeout_.start(int(std::min(seconds * 1000.0, 2.0e9))); }

void CommandWait::Wait() {
  if (!completed_) loop_.exec();
}

void CommandWait::Finish() {
  drive_.stop();
  timeout_.stop();
}

void EndCommandObject(std::unique_ptr<agent::CommandObject>& obj) {
  obj->Terminate();
  for (int i = 0; i < 100 && obj->CommandPending(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  obj.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

setup::SetupDialog* ReadyDialog(const agent::CommandObject& obj) {
  auto* dialog = qobject_cast<setup::SetupDialog*>(obj.Window());
  if (dialog == nullptr || !dialog->isVisible() || !dialog->isEnabled()) return nullptr;
  return dialog;
}

void PressButton(QWidget* window, const char* name) {
  if (auto* b = window->findChild<QAbstractButton*>(name))
    QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
}

void TypeInto(QLineEdit* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  if (text.isEmpty()) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &release);
    return;
  }
  for (const QChar ch : text) {
    int key = ch.toUpper().unicode();  // digits and letters have their character codes as key codes
    if (ch == '.') key = Qt::Key_Period;
    if (ch == ',') key = Qt::Key_Comma;
    if (ch == '-') key = Qt::Key_Minus;
    if (ch == ' ') key = Qt::Key_Space;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(box, &release);
  }
}

QString AsTyped(const QString& value) {
  QString typed = value.trimmed();
  typed.replace('.', QString::fromStdString(support::DecimalSeparator()));
  return typed;
}

namespace {

// Acts on a setup dialog as a user would once it shows itself: types the
// values and presses OK, or Cancel; after a message that left the dialog
// open, gives up as a user would.
void DriveDialog(agent::CommandObject& obj, const CommandRequest& request, bool messageShown,
                 const std::function<void(const QString&)>& say, DialogOutcome& out) {
  setup::SetupDialog* dialog = ReadyDialog(obj);
  if (out.acted) {
    // A message answered while OK's commands ran leaves the dialog open for
    // the user to try again; headless, nobody will.
    if (messageShown && !out.cancelledAfterMessage && dialog != nullptr &&
        QApplication::activeModalWidget() == nullptr && !request.show) {
      out.cancelledAfterMessage = true;
      PressButton(dialog, "cmdCancel");
    }
    return;
  }
  // The first query has run once the dialog shows itself.
  if (dialog == nullptr) return;
  out.acted = true;
  for (int i = 0; i < dialog->ValueCount(); ++i) out.shown << dialog->ValueBox(i)->text();
  if (request.show && !request.valuesGiven && !request.cancel) {
    if (!request.quiet) say("the dialog is open: edit the values and press OK or Cancel");
    return;  // the user edits and confirms
  }
  if (request.valuesGiven) {
    const QStringList values = request.values.split(',');
    if (values.size() != dialog->ValueCount()) {
      out.refused = QString("the dialog has %1 box%2; the values give %3; nothing was sent")
                        .arg(dialog->ValueCount())
                        .arg(dialog->ValueCount() > 1 ? "es" : "")
                        .arg(values.size());
    }
    for (int i = 0; i < dialog->ValueCount() && i < values.size() && out.refused.isEmpty(); ++i) {
      const QString wanted = AsTyped(values[i]);
      TypeInto(dialog->ValueBox(i), wanted);
      // What the box shows is what OK sends: a key its filter refused would
      // send another value than the one asked for.
      const QString held = dialog->ValueBox(i)->text();
      if (held != wanted)
        out.refused = QString(
                          "the box took '%1' as '%2' (it takes digits and one decimal separator "
                          "'%3'); nothing was sent")
                          .arg(values[i].trimmed(), held, QString::fromStdString(support::DecimalSeparator()));
    }
  }
  for (int i = 0; i < dialog->ValueCount(); ++i) out.typed << dialog->ValueBox(i)->text();
  const bool cancel = request.cancel || !out.refused.isEmpty();
  out.pressed = cancel ? "Cancel" : "OK";
  PressButton(dialog, cancel ? "cmdCancel" : "cmdOK");
}

// Ends the command the way its abort button (or a dialog's Cancel) does.
void StopCommand(agent::CommandObject& obj, DialogOutcome& dialog) {
  // A message box open at that moment is answered first; its modal loop
  // must not hold the stop back.
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  QWidget* window = obj.Window();
  if (auto* scanWindow = qobject_cast<scan::ScanWindow*>(window)) {
    QMetaObject::invokeMethod(scanWindow->AbortButton(), &QAbstractButton::click, Qt::QueuedConnection);
  } else if (auto* setupDialog = qobject_cast<setup::SetupDialog*>(window)) {
    dialog.acted = true;
    PressButton(setupDialog, "cmdCancel");
  } else {
    obj.Terminate();
  }
}

QString RuntimeErrorText(const support::RuntimeError& e) {
  return QString("error %1 (%2): %3")
      .arg(e.Number())
      .arg(QString::fromStdString(e.Source()), QString::fromStdString(e.Description()));
}

}  // namespace

CommandRequest RequestFor(const CommandClass& cls, const QString& instruction, const Arguments& args) {
  CommandRequest request;
  request.commandClass = &cls;
  request.instruction = instruction;
  request.show = args.show;
  request.quiet = args.quiet;
  request.timeoutSeconds = args.timeoutSeconds;
  return request;
}

CommandRunner::CommandRunner(sim::SimHost& host, StopSignals& stopSignals, std::function<void(const QString&)> say)
    : host_(host), signals_(stopSignals), say_(std::move(say)) {}

CommandRunner::~CommandRunner() = default;

CommandOutcome CommandRunner::Run(const CommandRequest& request) {
  CommandOutcome out;
  const CommandClass& cls = *request.commandClass;
  const bool isAgent = cls.name == "Agent";
  // A command stuck outside the event loop is ended all the same.
  Watchdog watchdog(request.timeoutSeconds + 30);
  if (!request.show && !answerer_)
    answerer_ = std::make_unique<MessageBoxAnswerer>([this](const QString& line) {
      if (answering_) say_(line);
    });
  answering_ = !request.show;
  const qsizetype messagesBefore = answerer_ ? answerer_->Answered().size() : 0;
  const auto messageShown = [&] { return answerer_ && answerer_->Answered().size() > messagesBefore; };
  scan::SetScanPointCount(0);

  std::unique_ptr<agent::CommandObject> obj;
  // With --bus the same command runs in an agent of its own, driven through
  // the session bus; everything else stays the same.
  std::unique_ptr<bus::AgentProcess> remote;
  if (request.bus) {
    QString error;
    remote = bus::AgentProcess::Start(host_, ProgId(cls), error);
    if (!remote) {
      out.startError = QString("%1 cannot be created on the bus: %2").arg(ProgId(cls), error);
      return out;
    }
  } else {
    try {
      obj = agent::CreateCommandObject(ProgId(cls));
    } catch (const support::RuntimeError& e) {
      out.startError = QString("%1 cannot be created: %2").arg(ProgId(cls), QString::fromStdString(e.Description()));
      return out;
    }
    host_.Attach(obj.get());
  }
  const auto terminate = [&] {
    if (remote)
      remote->Terminate();
    else
      obj->Terminate();
  };

  CommandWait wait(host_, terminate);
  // SIGINT or SIGTERM ends the command as its abort button would; should
  // it not end within a few seconds, the object is terminated.
  QTimer stopFallback;
  stopFallback.setSingleShot(true);
  QObject::connect(&stopFallback, &QTimer::timeout, wait.Context(), [&] {
    terminate();
    wait.Quit();
  });
  const auto stop = [&] {
    if (obj) {
      StopCommand(*obj, out.dialog);
      stopFallback.start(5000);
    } else {
      // The agent's window is in its own process: the host ends the command.
      terminate();
      wait.Quit();
    }
  };
  QObject::connect(&signals_, &StopSignals::stopRequested, wait.Context(), [&](int signal) {
    say_(QString("%1: ending the command").arg(signal == SIGINT ? "interrupted" : "terminated"));
    stop();
  });
  // The agent's process leaving ends the wait at once: nobody will tell the host.
  QMetaObject::Connection agentWatch;
  if (remote && remote->Process() != nullptr) {
    agentWatch = QObject::connect(
        remote->Process(), &QProcess::finished, wait.Context(), [&](int code, QProcess::ExitStatus how) {
          out.agentLost = how == QProcess::CrashExit ? QString("the agent's process was killed (or crashed)")
                                                     : QString("the agent's process ended with status %1").arg(code);
          wait.Quit();
        });
  }
  if (isAgent && obj) wait.DriveEvery20ms([&] { DriveDialog(*obj, request, messageShown(), say_, out.dialog); });
  StatusLine status(host_, request.statusLine);
  wait.StartTimeout(request.timeoutSeconds);

  if (remote) {
    const QString error = remote->Initialize(request.instruction);
    if (!error.isEmpty()) {
      out.startError = QString("Initialize failed: %1").arg(error);
    } else if (signals_.Received() != 0) {
      terminate();
    } else {
      wait.Wait();
    }
  } else {
    try {
      obj->Initialize(QVariant::fromValue<QObject*>(&host_), request.instruction);
    } catch (const support::RuntimeError& e) {
      out.startError = QString("Initialize failed: %1").arg(RuntimeErrorText(e));
    } catch (const std::bad_alloc&) {
      out.startError = "Initialize failed: out of memory";
    }
    // The scan's own reason for refusing or failing, taken as it is given:
    // the window goes when the scan ends.
    if (auto* scanWindow = out.startError.isEmpty() ? qobject_cast<scan::ScanWindow*>(obj->Window()) : nullptr) {
      out.scanRefusal = scanWindow->Refusal();
      QObject::connect(scanWindow, &scan::ScanWindow::refused, wait.Context(), [&out](const QString& reason) {
        if (out.scanRefusal.isEmpty()) out.scanRefusal = reason;
      });
    }
    if (!out.startError.isEmpty()) {
      // nothing runs
    } else if (signals_.Received() != 0) {
      // Stopped before the command began its work.
      stop();
      wait.Wait();
    } else if (isAgent && obj->Window() == nullptr) {
      // Agent opens nothing for a text it does not know, and the host would wait for ever.
      out.noWindow = true;
      obj->Terminate();
    } else {
      wait.Wait();
    }
  }
  wait.Finish();
  // From here on the agent leaves because it is told to.
  QObject::disconnect(agentWatch);
  stopFallback.stop();
  status.Clear();
  out.completed = wait.Completed();
  out.timedOut = wait.TimedOut();
  out.signal = signals_.Received();

  // A controller that ran out of memory is told as such: that is what the
  // user must know, whatever the scan made of the refusal.
  for (const sim::HostEvent& e : host_.Record())
    if (e.kind == sim::HostEvent::Kind::ControllerError && e.status == sim::kOutOfMemory) {
      out.scanRefusal = QString("out of memory in the controller at '%1': %2").arg(e.texts.value(0), e.message);
      break;
    }
  // The host's part after AgentComplete (or after giving up): end the object.
  if (obj) EndCommandObject(obj);
  // Whatever of this command still stands in the host's queue (a request that
  // hung at the timeout) goes with it, so that the next command never waits
  // behind it.
  if (!out.completed) host_.DropPending("the command ended before its request completed");
  if (remote) {
    remote->Terminate();
    remote->Finish();
  }
  if (answerer_) out.messages = answerer_->Answered().mid(messagesBefore);
  answering_ = false;
  return out;
}

}  // namespace apps
