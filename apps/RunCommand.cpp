/*
 * Runs one command class against the simulated host from the command line and reports what it did.
 * RunCommand makes a Run whose Execute first calls Prepare, which checks the arguments, loads the
 * scene, picks the host installation and stamps the point files. Execute then creates the command
 * object, attaches it to a SimHost, and spins an event loop until the host reports completion, the
 * timeout fires, or Agent opens no window. For Agent, a 20 ms timer drives the setup dialog.
 * Afterwards ReportDialog or ReportScan reads the host's event record, the point files, the circle
 * fits and the plot, and chooses the exit code.
 */
#include "apps/RunCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "apps/Catalogue.h"
#include "apps/CircleFit.h"
#include "apps/MachineOptions.h"
#include "apps/PolarPlot.h"
#include "apps/RunMonitor.h"
#include "apps/Transcript.h"
#include "apps/WorkFolder.h"
#include "scan/ScanWindow.h"
#include "setup/RegisterSetupDialogs.h"
#include "setup/SetupDialog.h"
#include "sim/Scene.h"
#include "sim/SimHost.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace apps {

namespace {

using sim::HostEvent;

// --- Output -----------------------------------------------------------------

void Out(const QString& text) {
  // Each write is flushed at once, so the report keeps its order with stderr and the status line
  // even when stdout is a pipe.
  std::fputs(text.toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
}
void Err(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

// A length for the report, with the host's display decimals.
QString Len(double x, int decimals) { return QString::number(x, 'f', decimals); }

// --- Point files written by the run ----------------------------------------

// What a point file looked like before the run, so that the report shows
// only files this run wrote (a rejected instruction leaves the last scan's
// files behind).
struct FileStamp {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};
// lstat stamps a symbolic link itself rather than its target. When the call fails, exists stays
// false.
FileStamp Stamp(const QString& path) {
  FileStamp s;
  struct stat st{};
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
  // A file counts as written if it is new, or if its inode, size or nanosecond modification time
  // differ from the stamp. A file that is gone now never counts.
  return !before.exists || now.inode != before.inode || now.size != before.size ||
         now.modified.tv_sec != before.modified.tv_sec || now.modified.tv_nsec != before.modified.tv_nsec;
}

// --- The circle instruction, as the report describes it ----------------------

struct CircleRequest {
  bool valid = false;
  bool inner = true;
  QString pacing;
  double increment = 0;
  double centre[3] = {0, 0, 0};
  double diameter = 0;
  double startDeg = 0;
  double sweepDeg = 360;
  QString options;  // "UND 15", "SIG P2" ...
};

// Fields are comma-separated: 0 is INT (bore) or anything else (boss), 1 the pacing, 2 the
// increment, 3 to 5 the centre, 6 the diameter, 7 the start and 8 the sweep, then name/value
// option pairs. Fewer than nine fields leaves valid false.
CircleRequest ReadCircleInstruction(const QString& instruction) {
  CircleRequest c;
  std::vector<std::string> f;
  const int n = support::SplitText(instruction.toStdString(), ",", f);
  if (n < 9 || int(f.size()) < 9) return c;
  auto num = [&](int i) { return support::LeadingNumber(f[std::size_t(i)]); };
  c.inner = QString::fromStdString(f[0]).toUpper() == "INT";
  c.pacing = QString::fromStdString(f[1]).toUpper();
  c.increment = num(2);
  for (int i = 0; i < 3; ++i) c.centre[i] = num(3 + i);
  c.diameter = num(6);
  c.startDeg = num(7);
  // A sweep of 0 means a full circle. For example, "INT,PA,10,0,0,0,20,0,0,UND,15" gives sweep 360
  // and options "UND 15".
  c.sweepDeg = num(8) == 0 ? 360 : num(8);
  QStringList options;
  // Options are read in pairs, so an odd trailing field is dropped.
  for (std::size_t i = 9; i + 1 < f.size(); i += 2)
    options << QString::fromStdString(f[i]).trimmed().toUpper() + " " + QString::fromStdString(f[i + 1]).trimmed();
  c.options = options.join(", ");
  c.valid = true;
  return c;
}

const char* kAxisNames[3] = {"X", "Y", "Z"};

QString PlaneName(const sim::SimConfig& c) {
  // Plane entries 2, 3 and 4 stand for X, Y and Z, so plane {2, 3} gives "XY".
  return QString(kAxisNames[c.plane[0] - 2]) + kAxisNames[c.plane[1] - 2];
}

// The scene's circle nearest to a fitted centre, for the comparison line.
const sim::Feature* NearestRoundFeature(const sim::SimConfig& c, const double centre[3], double unit) {
  // Only Circle and Cylinder features are considered. Scene centres are divided by unit to match
  // the fitted centre's units, and the distance is measured in all three axes. Returns null when
  // there is no round feature, and keeps the first feature on a tie.
  const sim::Feature* best = nullptr;
  double bestDistance = 0;
  for (const sim::Feature& f : c.features) {
    if (f.kind != sim::Feature::Kind::Circle && f.kind != sim::Feature::Kind::Cylinder) continue;
    const double d = (f.centre / unit - sim::Vec3(centre[0], centre[1], centre[2])).norm();
    if (best == nullptr || d < bestDistance) {
      best = &f;
      bestDistance = d;
    }
  }
  return best;
}

// --- The setup dialog, driven as a user would -------------------------------

int DialogBoxCount(const QString& instruction) {
  // Returns the number of value boxes in each setup dialog. 0 for any other text means the
  // --values count is not checked.
  const QString c = instruction.trimmed().toUpper();
  if (c == "TRACKSPEED") return 2;
  if (c == "TRACKTARGETZONE" || c == "SOFTPROBEDEFLECT") return 1;
  return 0;
}

// Types text into box key by key, so that the box's key filter sees each key.
void TypeInto(QLineEdit* box, const QString& text) {
  // Selecting all makes the first key replace the old contents. Empty text sends Delete so that
  // the box ends up cleared.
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
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(box, &release);
  }
}

struct DialogDriver {
  // Set once the dialog has been handled, so later timer ticks leave it alone.
  bool acted = false;
  QStringList shown;     // the boxes' texts after the first query
  QStringList typed;     // what they held when OK was pressed
  QString pressed;       // "OK" or "Cancel"
};

// --- The run ------------------------------------------------------------------

class Run {
 public:
  explicit Run(const Arguments& args) : args_(args) {}
  int Execute();

 private:
  int Prepare();
  void PrintHeader();
  void DriveDialog(agent::CommandObject& obj);
  int ReportScan();
  int ReportDialog();
  void ReportEvents();
  QString WriteOutputs();

  // Held by reference: the Arguments must outlive the Run.
  const Arguments& args_;
  const CommandClass* class_ = nullptr;
  HostInstallation inst_;
  sim::SimConfig config_;
  std::unique_ptr<sim::SimHost> host_;
  QString scanFile_, filteredFile_;
  // Taken in Prepare before the command object exists, so that WrittenSince can tell this run's
  // files from leftovers.
  FileStamp scanBefore_, filteredBefore_;
  DialogDriver dialog_;
  bool completed_ = false;
  bool timedOut_ = false;
  bool noWindow_ = false;
  int decimals_ = 4;
  QString unit_ = "mm";
};

// Returns kExitUsage for argument errors, kExitBadInput for scene or installation errors, and
// kExitOk otherwise. The checks run in this order: class, option compatibility, plot name, values
// count, scene, installation.
int Run::Prepare() {
  class_ = FindCommandClass(args_.className);
  if (class_ == nullptr) {
    QStringList names;
    for (const CommandClass& c : CommandClasses()) names << c.name;
    Err(QString("tracera: unknown class '%1'; the classes are %2\n%3\n")
            .arg(args_.className, names.join(", "), UsageHint()));
    return kExitUsage;
  }
  const bool isAgent = class_->name == "Agent";
  if (!isAgent && (args_.valuesGiven || args_.cancel)) {
    Err(QString("tracera: --values and --cancel are for the setup dialogs of Agent, not %1\n%2\n")
            .arg(class_->name, UsageHint()));
    return kExitUsage;
  }
  if (!args_.plotFile.isEmpty() && class_->name != "ScanCircle") {
    Err(QString("tracera: --plot draws the polar plot of a circle scan (ScanCircle), not of %1\n%2\n")
            .arg(class_->name, UsageHint()));
    return kExitUsage;
  }
  if (!args_.plotFile.isEmpty() && !args_.plotFile.endsWith(".png", Qt::CaseInsensitive) &&
      !args_.plotFile.endsWith(".svg", Qt::CaseInsensitive)) {
    Err(QString("tracera: --plot %1: the plot is written as .png or .svg\n").arg(args_.plotFile));
    return kExitUsage;
  }
  if (isAgent && args_.valuesGiven) {
    const int boxes = DialogBoxCount(args_.instruction);
    // Splitting on commas always yields at least one item, so an empty --values counts as one
    // value.
    const int given = int(args_.values.split(',').size());
    if (boxes > 0 && given != boxes) {
      Err(QString("tracera: the %1 dialog has %2 box%3; --values gives %4\n")
              .arg(args_.instruction.trimmed().toUpper())
              .arg(boxes)
              .arg(boxes > 1 ? "es" : "")
              .arg(given));
      return kExitUsage;
    }
  }

  // The scene: the built-in part and machine, or a file, then the options.
  config_ = sim::DefaultScene();
  if (!args_.sceneFile.isEmpty()) {
    QString error;
    if (!sim::LoadSceneFile(args_.sceneFile, config_, &error)) {
      Err(QString("tracera: scene %1\n").arg(error));
      return kExitBadInput;
    }
  }
  if (!args_.sceneKeys.isEmpty()) {
    // The keys given with --set go over the file's (or the built-in scene's).
    QJsonObject root;
    // The --set keys go over the top-level JSON of the scene file, and the merged object is loaded
    // again. If the file cannot be reread, the keys go over an empty object.
    if (!args_.sceneFile.isEmpty()) {
      QFile file(args_.sceneFile);
      if (file.open(QIODevice::ReadOnly)) root = QJsonDocument::fromJson(file.readAll()).object();
    }
    for (auto it = args_.sceneKeys.begin(); it != args_.sceneKeys.end(); ++it) root[it.key()] = it.value();
    QString error;
    if (!sim::LoadScene(QJsonDocument(root).toJson(), config_, &error)) {
      Err(QString("tracera: --set: %1\n").arg(error));
      return kExitBadInput;
    }
  }
  ApplyMachineOptions(config_, args_.machine);
  // The display decimals are held within 0..10 for every length printed.
  decimals_ = std::clamp(config_.decimalsLength, 0, 10);
  unit_ = config_.inches ? "in" : "mm";

  // The host installation: given, or tracera's own in its work folder.
  const QString envStore = qEnvironmentVariable("TRACERA_REGISTRY_FILE");
  // The choice is --install first, then the environment store (only when no work folder is given),
  // and otherwise a work folder that is set up here.
  if (!args_.installDirectory.isEmpty())
    inst_ = ExistingInstallation(QDir(args_.installDirectory).filePath("registry.ini"));
  else if (!envStore.isEmpty() && args_.workDirectory.isEmpty())
    inst_ = ExistingInstallation(envStore);
  else
    inst_ = SetUpWorkFolder(args_.workDirectory.isEmpty() ? DefaultWorkDirectory() : args_.workDirectory,
                            ShippedFolders());
  if (!inst_.error.isEmpty()) {
    Err(QString("tracera: host installation: %1\n").arg(inst_.error));
    return kExitBadInput;
  }
  // The chosen store is exported so that later readers of this variable in the process, and any
  // child processes, use the same registry.
  qputenv("TRACERA_REGISTRY_FILE", QFile::encodeName(inst_.registryFile));
  scanFile_ = QDir(inst_.tempDirectory).filePath("tmpScanData.csv");
  filteredFile_ = QDir(inst_.tempDirectory).filePath("tmpFltrData.csv");
  scanBefore_ = Stamp(scanFile_);
  filteredBefore_ = Stamp(filteredFile_);
  return kExitOk;
}

void Run::PrintHeader() {
  if (args_.quiet) return;
  Out(QString("%1  %2\n").arg(ProgId(*class_), args_.instruction));
  if (class_->name == "ScanCircle") {
    const CircleRequest c = ReadCircleInstruction(args_.instruction);
    // The detail line is printed only when the instruction parses and the pacing is PA or PS. PA
    // increments are in degrees and PS increments in the length unit; a negative increment marks a
    // clockwise scan.
    if (c.valid && (c.pacing == "PA" || c.pacing == "PS")) {
      Out(QString("  %1 of diameter %2 %3 at X %4 Y %5 Z %6 in the %7 plane, %8, %9%10%11\n")
              .arg(c.inner ? "bore" : "boss", Len(c.diameter, decimals_), unit_, Len(c.centre[0], decimals_),
                   Len(c.centre[1], decimals_), Len(c.centre[2], decimals_), PlaneName(config_))
              .arg(c.sweepDeg >= 360 ? QString("full circle from %1 deg").arg(c.startDeg)
                                     : QString("%1 deg from %2 deg").arg(c.sweepDeg).arg(c.startDeg))
              .arg(c.pacing == "PA" ? QString("every %1 deg").arg(std::abs(c.increment))
                                    : QString("every %1 %2").arg(std::abs(c.increment)).arg(unit_))
              .arg(c.increment < 0 ? " (clockwise)" : "")
              .arg(c.options.isEmpty() ? QString() : ", " + c.options));
    }
  }
  QStringList machine;
  machine << QString("probe %1 mm").arg(config_.settings.PR) << QString("KD %1").arg(config_.settings.KD)
          << QString("KS %1,%2").arg(config_.settings.KS[0]).arg(config_.settings.KS[1])
          << (config_.online ? "online" : "OFFLINE") << (config_.inches ? "inches" : "millimetres");
  Out(QString("  machine: %1%2\n")
          .arg(args_.sceneFile.isEmpty() ? "built-in scene" : "scene " + args_.sceneFile)
          .arg(", " + machine.join(", ")));
  if (!args_.machineOptionsGiven.isEmpty()) Out(QString("  options: %1\n").arg(args_.machineOptionsGiven.join(" ")));
}

// Called every 20 ms. Nothing happens until the dialog is visible and enabled. Then the shown
// texts are recorded once, and the dialog is either left to the user (--show with neither values
// nor cancel) or filled and confirmed.
void Run::DriveDialog(agent::CommandObject& obj) {
  if (dialog_.acted) return;
  auto* dialog = qobject_cast<setup::SetupDialog*>(obj.Window());
  // The first query has run once the dialog shows itself.
  if (dialog == nullptr || !dialog->isVisible() || !dialog->isEnabled()) return;
  dialog_.acted = true;
  for (int i = 0; i < dialog->ValueCount(); ++i) dialog_.shown << dialog->ValueBox(i)->text();
  if (args_.show && !args_.valuesGiven && !args_.cancel) {
    if (!args_.quiet) Out("the dialog is open: edit the values and press OK or Cancel\n");
    return;  // the user edits and confirms
  }

  if (args_.valuesGiven) {
    const QStringList values = args_.values.split(',');
    // Extra values are ignored, and boxes without a value keep what they showed.
    for (int i = 0; i < dialog->ValueCount() && i < values.size(); ++i) TypeInto(dialog->ValueBox(i), values[i].trimmed());
  }
  for (int i = 0; i < dialog->ValueCount(); ++i) dialog_.typed << dialog->ValueBox(i)->text();
  const char* button = args_.cancel ? "cmdCancel" : "cmdOK";
  dialog_.pressed = args_.cancel ? "Cancel" : "OK";
  // The click is queued, so it runs from the event loop after this timer slot has returned rather
  // than inside it.
  if (auto* b = dialog->findChild<QAbstractButton*>(button))
    QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
}

// Order matters here: register the windows, create the host, create and attach the object, connect
// the loop's exits, start the timers, and only then call Initialize.
int Run::Execute() {
  const int prepared = Prepare();
  if (prepared != kExitOk) return prepared;

  scan::RegisterScanWindows();
  setup::RegisterSetupDialogs();
  host_ = std::make_unique<sim::SimHost>(config_);
  PrintHeader();

  std::unique_ptr<agent::CommandObject> obj;
  try {
    obj = agent::CreateCommandObject(ProgId(*class_));
  } catch (const support::RuntimeError& e) {
    Err(QString("tracera: %1 cannot be created: %2\n").arg(ProgId(*class_), QString::fromStdString(e.Description())));
    return kExitFailed;
  }
  host_->Attach(obj.get());

  QEventLoop loop;
  QObject::connect(host_.get(), &sim::SimHost::agentCompleted, &loop, [&] {
    completed_ = true;
    loop.quit();
  });
  QTimer timeout;
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
    // This may fire inside the agent's wait for a command: terminating the
    // object ends that wait, and the agent then leaves by its failure path.
    timedOut_ = true;
    obj->Terminate();
    loop.quit();
  });
  QTimer dialogTimer;
  dialogTimer.setInterval(20);
  if (class_->name == "Agent") {
    QObject::connect(&dialogTimer, &QTimer::timeout, &loop, [&] { DriveDialog(*obj); });
    dialogTimer.start();
  }
  // The watchdog is set 30 s beyond the command timeout.
  Watchdog watchdog(args_.timeoutSeconds + 30);
  StatusLine status(*host_, !args_.quiet && ::isatty(STDOUT_FILENO));
  // Capped at 2e9 ms so the conversion stays within int.
  timeout.start(int(std::min(args_.timeoutSeconds * 1000.0, 2.0e9)));

  try {
    obj->Initialize(QVariant::fromValue<QObject*>(host_.get()), args_.instruction);
  } catch (const support::RuntimeError& e) {
    status.Clear();
    Err(QString("tracera: Initialize failed: error %1 (%2): %3\n")
            .arg(e.Number())
            .arg(QString::fromStdString(e.Source()), QString::fromStdString(e.Description())));
    return kExitFailed;
  }
  // completed_ is checked because completion can arrive during Initialize. A quit sent before exec
  // has no effect, so exec would then wait until the timeout.
  if (class_->name == "Agent" && obj->Window() == nullptr) {
    // Agent opens nothing for a text it does not know, and the host would wait for ever.
    noWindow_ = true;
    obj->Terminate();
  } else if (!completed_) {
    loop.exec();
  }
  dialogTimer.stop();
  timeout.stop();
  status.Clear();

  if (timedOut_) {
    Err(QString("tracera: the host was not told that the command finished within %1 s; terminating it\n")
            .arg(args_.timeoutSeconds));
  }
  // The host's part after AgentComplete (or after giving up): end the object.
  obj->Terminate();
  // A terminate during a wait is carried out when the wait wakes.
  for (int i = 0; i < 100 && obj->CommandPending(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Deferred deletions are flushed on both sides of destroying the object, so any it scheduled are
  // carried out before the reports read the host.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  obj.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  if (noWindow_) {
    Err(QString("tracera: Agent opens no dialog for '%1'; the setup commands are TRACKSPEED, TRACKTARGETZONE and "
                "SOFTPROBEDEFLECT\n")
            .arg(args_.instruction));
    return kExitFailed;
  }
  // A timeout overrides whatever code the report chose.
  int code = class_->name == "Agent" ? ReportDialog() : ReportScan();
  if (timedOut_) code = kExitTimeout;
  return code;
}

// Prints the request, command and completion counts, then each pass or set-up command with its
// status, the outlier count and any never-completed requests. The notable events collected in the
// first sweep come last.
void Run::ReportEvents() {
  if (args_.quiet) return;
  QStringList lines;
  int completions = 0;
  for (const HostEvent& e : host_->Record()) {
    switch (e.kind) {
      case HostEvent::Kind::Completion:
        ++completions;
        break;
      case HostEvent::Kind::ControllerError:
        lines << QString("controller refused %1: s0 = %2%3")
                     .arg(e.texts.value(0))
                     .arg(e.status)
                     .arg(e.message.isEmpty() ? QString() : " (" + e.message + ")");
        break;
      case HostEvent::Kind::Abort:
        lines << QString("CommandAbort(%1)%2").arg(e.id).arg(e.message == "aborted" ? QString() : ": " + e.message);
        break;
      case HostEvent::Kind::AgentComplete:
        lines << QString("AgentComplete(%1)").arg(e.value.toBool() ? "True" : "False");
        break;
      case HostEvent::Kind::Instruction:
        lines << QString("InstructionAccumulator = (1, %1)").arg(e.texts.value(0));
        break;
      case HostEvent::Kind::HostError:
        lines << QString("host error: %1").arg(e.message);
        break;
      case HostEvent::Kind::PriorityPost:
        lines << QString("CommandPostPriority %1").arg(e.texts.join(" | "));
        break;
      default:
        break;
    }
  }
  int requests = 0, commands = 0;
  for (const HostEvent& e : host_->Record()) {
    if (e.kind == HostEvent::Kind::Request) ++requests;
    if (e.kind == HostEvent::Kind::Command) commands += static_cast<int>(e.texts.size());
  }
  Out(QString("host events: %1 requests posted (%2 command texts), %3 completed\n")
          .arg(requests)
          .arg(commands)
          .arg(completions));
  // The passes and outlier removals are what a measurement is judged by.
  int removed = 0;
  for (const HostEvent& e : host_->Record()) {
    if (e.kind != HostEvent::Kind::Command) continue;
    // One event holds a request's texts; its status is that of the last.
    for (qsizetype k = 0; k < e.texts.size(); ++k) {
      const QString& text = e.texts[k];
      // Example: texts {"AS 1", "CQ 2"} with status 7 print the set-up line bare and the pass line
      // with "-> s0 = 7".
      const int status = k + 1 == e.texts.size() ? e.status : 0;
      if (text.startsWith("CQ ") || text.startsWith("TM ") || text.startsWith("AS "))
        Out(QString("  %1 %2%3\n")
                .arg(text.startsWith("AS ") ? "set-up" : "pass  ", text)
                .arg(status != 0 ? QString("  -> s0 = %1").arg(status) : QString()));
      // Each UM text counts as one outlier removal.
      if (text.startsWith("UM ")) ++removed;
    }
  }
  if (removed > 0) Out(QString("  outliers removed: %1 (UM)\n").arg(removed));
  // Prints every Request event that carries a pending id.
  for (int id : host_->PendingRequests()) {
    for (const HostEvent& e : host_->Record())
      if (e.kind == HostEvent::Kind::Request && e.id == id)
        Out(QString("  request %1 never completed: %2\n").arg(id).arg(e.texts.join(" | ")));
  }
  for (const QString& l : lines) Out("  " + l + "\n");
}

// Only the transcript is written here. It is made from the texts of each Request event, and its
// error is returned.
QString Run::WriteOutputs() {
  QStringList written;
  if (!args_.transcriptFile.isEmpty()) {
    QVariantList requests;
    for (const HostEvent& e : host_->Record())
      if (e.kind == HostEvent::Kind::Request) requests << QVariant(e.texts);
    const QString error = WriteTranscript(args_.transcriptFile, requests);
    if (!error.isEmpty()) return error;
  }
  return {};
}

// Exit-code precedence: no requests fails, then a refusal or abort fails, then a timeout, then an
// online circle scan with no points fails. Otherwise the code stands, which is failed if the
// transcript or the plot failed.
int Run::ReportScan() {
  ReportEvents();
  int requests = 0;
  bool aborted = false;
  QString refused;
  for (const HostEvent& e : host_->Record()) {
    if (e.kind == HostEvent::Kind::Request) ++requests;
    if (e.kind == HostEvent::Kind::ControllerError && refused.isEmpty())
      refused = QString("the controller refused '%1' (s0 = %2)").arg(e.texts.value(0)).arg(e.status);
    if (e.kind == HostEvent::Kind::Abort) aborted = true;
  }
  int code = kExitOk;
  QString error = WriteOutputs();
  if (!error.isEmpty()) {
    Err("tracera: " + error + "\n");
    code = kExitFailed;
  }

  // A class that sent nothing rejected the instruction, so the report stops before the files and
  // fits.
  if (requests == 0) {
    Err(QString("tracera: %1 did not accept the instruction '%2': it ended without sending any command.\n"
                "'tracera list %3' shows the fields it expects.\n")
            .arg(class_->name, args_.instruction, class_->name));
    return kExitFailed;
  }

  // Only files changed since Prepare's stamps are read, so a rejected scan cannot report the
  // previous run's points.
  const bool haveRaw = WrittenSince(scanBefore_, scanFile_);
  const bool haveFiltered = WrittenSince(filteredBefore_, filteredFile_);
  PointFile raw, filtered;
  if (haveRaw) raw = ReadPointFile(scanFile_);
  if (haveFiltered) filtered = ReadPointFile(filteredFile_);
  for (const PointFile* f : {&raw, &filtered})
    if (!f->error.isEmpty()) Err("tracera: " + f->error + "\n");

  Out(QString("points collected: %1%2\n")
          .arg(haveRaw ? QString::number(raw.points.size()) : QString("none"))
          .arg(haveFiltered ? QString(", %1 after rejection or filtering").arg(filtered.points.size()) : QString()));

  // The plane's two in-plane axes and its normal, turned into 0-based indices into a point.
  const int a1 = config_.plane[0] - 2, a2 = config_.plane[1] - 2, an = config_.plane[2] - 2;
  const bool circular = class_->name == "ScanCircle";
  std::optional<CircleFit> rawFit, filteredFit;
  if (circular && haveRaw) {
    rawFit = FitCircle(raw.points, a1, a2);
    if (haveFiltered) filteredFit = FitCircle(filtered.points, a1, a2);
    auto line = [&](const char* what, const std::optional<CircleFit>& fit, const std::vector<Point3>& pts) {
      if (!fit) {
        Out(QString("%1: too few points for a circle\n").arg(what));
        return;
      }
      // The mean coordinate along the normal is reported as the circle's third centre coordinate.
      double normal = 0;
      for (const Point3& p : pts) normal += p[an];
      normal /= double(pts.size());
      Out(QString("%1 centre %2 %3  %4 %5  %6 %7   diameter %8   roundness %9 %10\n")
              .arg(what, -8)
              .arg(kAxisNames[a1], Len(fit->centre[0], decimals_), kAxisNames[a2], Len(fit->centre[1], decimals_),
                   kAxisNames[an], Len(normal, decimals_), Len(2 * fit->radius, decimals_),
                   Len(fit->Roundness(), decimals_ + 1))
              .arg(unit_));
    };
    Out(QString("least-squares circle in the %1 plane (%2):\n").arg(PlaneName(config_), unit_));
    line("raw", rawFit, raw.points);
    if (haveFiltered) line("filtered", filteredFit, filtered.points);
    if (rawFit) {
      // The centre is rebuilt in scene axis order so that it can be compared with the feature
      // centres.
      double centre[3];
      centre[a1] = rawFit->centre[0];
      centre[a2] = rawFit->centre[1];
      centre[an] = 0;
      for (const Point3& p : raw.points) centre[an] += p[an] / double(raw.points.size());
      // Scene lengths are divided by 25.4 in inch mode to match the report.
      const double unit = config_.inches ? 25.4 : 1.0;
      if (const sim::Feature* f = NearestRoundFeature(config_, centre, unit)) {
        const QString form = f->lobes > 0 && f->lobeAmplitude > 0
                                 ? QString("form %1 lobes of %2").arg(f->lobes).arg(Len(f->lobeAmplitude / unit, decimals_ + 1))
                                 : QString("no form error");
        Out(QString("scene    %1: centre %2 %3  %4 %5   diameter %6   %7, noise %8\n")
                .arg(f->name, kAxisNames[a1], Len(f->centre[a1] / unit, decimals_), kAxisNames[a2],
                     Len(f->centre[a2] / unit, decimals_), Len(2 * f->radius / unit, decimals_), form,
                     Len(f->noise / unit, decimals_ + 1)));
      }
    }
  }

  if (!args_.plotFile.isEmpty()) {
    if (!rawFit) {
      Err("tracera: no polar plot: the scan left no circle to plot\n");
      code = kExitFailed;
    } else {
      PolarPlotData plot;
      plot.title = QString("%1  %2").arg(class_->name, args_.instruction);
      plot.axisNames[0] = kAxisNames[a1];
      plot.axisNames[1] = kAxisNames[a2];
      plot.unit = unit_;
      plot.raw = PolarDeviations(raw.points, a1, a2, rawFit->centre, rawFit->radius);
      // The filtered deviations are measured from the raw fit's circle, so both curves share one
      // reference.
      if (haveFiltered) plot.filtered = PolarDeviations(filtered.points, a1, a2, rawFit->centre, rawFit->radius);
      plot.notes << QString("least-squares centre %1 %2, %3 %4; diameter %5 %6")
                        .arg(kAxisNames[a1], Len(rawFit->centre[0], decimals_), kAxisNames[a2],
                             Len(rawFit->centre[1], decimals_), Len(2 * rawFit->radius, decimals_), unit_);
      plot.notes << QString("roundness raw %1 %2 (%3 points)")
                        .arg(Len(rawFit->Roundness(), decimals_ + 1), unit_)
                        .arg(rawFit->count);
      if (filteredFit)
        plot.notes << QString("roundness filtered %1 %2 (%3 points)")
                          .arg(Len(filteredFit->Roundness(), decimals_ + 1), unit_)
                          .arg(filteredFit->count);
      const QString plotError = WritePolarPlot(args_.plotFile, plot);
      if (!plotError.isEmpty()) {
        Err("tracera: " + plotError + "\n");
        code = kExitFailed;
      }
    }
  }

  Out("files:\n");
  if (haveRaw) Out(QString("  raw points       %1\n").arg(QFileInfo(scanFile_).absoluteFilePath()));
  if (haveFiltered) Out(QString("  filtered points  %1\n").arg(QFileInfo(filteredFile_).absoluteFilePath()));
  if (!args_.transcriptFile.isEmpty())
    Out(QString("  transcript       %1\n").arg(QFileInfo(args_.transcriptFile).absoluteFilePath()));
  // The plot is listed only if its file exists after writing.
  if (!args_.plotFile.isEmpty() && QFileInfo::exists(args_.plotFile))
    Out(QString("  polar plot       %1\n").arg(QFileInfo(args_.plotFile).absoluteFilePath()));
  Out(QString("  registry store   %1\n").arg(inst_.registryFile));

  if (!refused.isEmpty() || aborted) {
    Err(QString("tracera: the scan ended early: %1\n").arg(refused.isEmpty() ? "a command was aborted" : refused));
    return kExitFailed;
  }
  if (timedOut_) return kExitTimeout;
  // Only online circle scans fail for lack of points.
  if (!haveRaw && config_.online && circular) {
    Err("tracera: the scan collected no points\n");
    return kExitFailed;
  }
  return code;
}

// Prints the dialog's shown and typed values, the saved instruction and the controller's setting
// for the command. Cancel passes without a saved instruction; OK fails without one.
int Run::ReportDialog() {
  ReportEvents();
  QString error = WriteOutputs();
  if (!error.isEmpty()) Err("tracera: " + error + "\n");
  const QString command = args_.instruction.trimmed().toUpper();
  if (!dialog_.shown.isEmpty()) Out(QString("dialog showed: %1\n").arg(dialog_.shown.join(" | ")));
  if (!dialog_.pressed.isEmpty())
    Out(QString("pressed %1 with: %2\n").arg(dialog_.pressed, dialog_.typed.join(" | ")));
  const QVariant saved = host_->InstructionAccumulator();
  // The accumulator's second item is the saved instruction text.
  if (saved.isValid())
    Out(QString("instruction saved: %1\n").arg(saved.toList().value(1).toString()));
  else
    Out("instruction saved: none\n");
  const sim::ControllerSettings& s = host_->Machine().Settings();
  // Controller settings are divided by 25.4 in inch mode to print them in the machine unit.
  const double unit = config_.inches ? 25.4 : 1.0;
  if (command == "TRACKSPEED")
    Out(QString("controller now: KS %1, %2 %3/s\n").arg(s.KS[0] / unit).arg(s.KS[1] / unit).arg(unit_));
  else if (command == "TRACKTARGETZONE")
    Out(QString("controller now: KT %1 %2\n").arg(s.KT / unit).arg(unit_));
  else if (command == "SOFTPROBEDEFLECT")
    Out(QString("controller now: KD %1 %2\n").arg(s.KD / unit).arg(unit_));
  // Completion is expected unless a timeout already accounts for its absence.
  if (!completed_ && !timedOut_) {
    Err("tracera: the dialog ended without telling the host\n");
    return kExitFailed;
  }
  if (dialog_.pressed == "Cancel") return error.isEmpty() ? kExitOk : kExitFailed;
  if (!saved.isValid()) {
    Err("tracera: the setting was not sent: no instruction was saved\n");
    return kExitFailed;
  }
  return error.isEmpty() ? kExitOk : kExitFailed;
}

}  // namespace

// Runs one command and returns its process exit code.
int RunCommand(const Arguments& args) {
  Run run(args);
  return run.Execute();
}

}  // namespace apps
