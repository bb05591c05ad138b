#include "faults/FaultMatrix.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <map>
#include <memory>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "agent/CommandWindow.h"
#include "agent/WindowLifetime.h"
#include "apps/run/HeadlessDialogs.h"
#include "scan/ScanWindow.h"
#include "sim/SimHost.h"

namespace faults {
namespace {

// A run that has not ended in this time never will.
constexpr int kRunLimitMs = 20000;
// Deflection status that names no pass mode.
constexpr int kStuckStatus = 3;
// Enough stuck statuses for any bounded scan; a scan that repeats its pass
// more often than this is taken to loop for ever.
constexpr int kStuckPasses = 200;

// The settings a window sends back, by class; nullptr for the windows that
// save nothing.
const scan::SettingsRow* RowOf(const QString& className) {
  if (className == "ScanCircle") return &scan::kCircleSettings;
  if (className == "ScanCircle3D") return &scan::kCircle3DSettings;
  if (className == "ScanCone" || className == "ScanCylinder" || className == "ScanSphere")
    return &scan::kSurfaceSettings;
  if (className == "ScanCircPlane") return &scan::kCircPlaneSettings;
  if (className == "ScanPlane") return &scan::kPlaneSettings;
  if (className == "ScanLine") return &scan::kLineSettings;
  return nullptr;
}

const char* SettingName(scan::Setting s) {
  switch (s) {
    case scan::Setting::kAL: return "AL";
    case scan::Setting::kCL: return "CL";
    case scan::Setting::kPR: return "PR";
    case scan::Setting::kFS: return "FS";
    case scan::Setting::kKD: return "KD";
    case scan::Setting::kK1: return "K1";
    case scan::Setting::kSD: return "SD";
    case scan::Setting::kKS: return "KS";
    case scan::Setting::kTU: return "TU";
    case scan::Setting::kTV: return "TV";
  }
  return "?";
}

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

bool SameSetting(scan::Setting s, const sim::ControllerSettings& a, const sim::ControllerSettings& b) {
  switch (s) {
    case scan::Setting::kFS: return a.FS == b.FS;
    case scan::Setting::kKD: return Near(a.KD, b.KD);
    case scan::Setting::kK1: return Near(a.K1, b.K1);
    case scan::Setting::kTU: return a.TU.isApprox(b.TU, 1e-9);
    case scan::Setting::kTV: return a.TV.isApprox(b.TV, 1e-9);
    default: return true;
  }
}

// A host installation of its own for one run: the registry store names a
// fresh temporary folder for the point files.
class Installation {
 public:
  Installation() {
    saved_ = qgetenv("TRACERA_REGISTRY_FILE");
    hadSaved_ = qEnvironmentVariableIsSet("TRACERA_REGISTRY_FILE");
    const QString store = dir_.path() + QStringLiteral("/registry.ini");
    QFile file(store);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      file.write(QStringLiteral("[Quantora\\Settings]\nInstallDirectory=%1\nTempDirectory=%1\n")
                     .arg(dir_.path())
                     .toUtf8());
    }
    file.close();
    qputenv("TRACERA_REGISTRY_FILE", store.toUtf8());
  }
  ~Installation() {
    if (hadSaved_) {
      qputenv("TRACERA_REGISTRY_FILE", saved_);
    } else {
      qunsetenv("TRACERA_REGISTRY_FILE");
    }
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  QString Dir() const { return QDir(dir_.path()).canonicalPath(); }

 private:
  QTemporaryDir dir_;
  QByteArray saved_;
  bool hadSaved_ = false;
};

// The files of folder this process holds open.
QStringList OpenFilesUnder(const QString& folder) {
  QStringList open;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
    if (!folder.isEmpty() && target.startsWith(folder + "/")) open << target;
  }
  return open;
}

int LiveCommandWindows() {
  int n = 0;
  for (QWidget* w : QApplication::allWidgets()) {
    if (qobject_cast<agent::CommandWindow*>(w) != nullptr) ++n;
  }
  return n;
}

void FlushDeletes() {
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One run of an instruction with one fault.
class Run {
 public:
  Run(const MatrixInstruction& instruction, const Survey* survey, const Cell& cell)
      : instruction_(instruction), survey_(survey), cell_(cell) {}

  Outcome Execute();
  // What the run showed the host, for the survey.
  Survey Surveyed() const { return surveyed_; }

 private:
  sim::SimConfig Config() const;
  // Called every millisecond: strikes when the hung request is waited for.
  void Watch();
  void Strike();
  void Check(Outcome& out, const sim::ControllerSettings& initial);
  void Problem(const QString& text) { problems_ << text; }

  const MatrixInstruction& instruction_;
  const Survey* survey_;
  Cell cell_;
  Survey surveyed_;

  Installation install_;
  std::unique_ptr<sim::SimHost> host_;
  std::unique_ptr<agent::CommandObject> obj_;
  QPointer<agent::CommandWindow> window_;
  int hungId_ = 0;
  bool struck_ = false;
  bool hostTerminated_ = false;
  bool hostGone_ = false;
  // Record size when the end came: the first AgentComplete, or the host's
  // own Terminate.
  std::optional<std::size_t> endAt_;
  QStringList problems_;
  QStringList sendErrors_;
  // The context of the run's own timed calls: none outlives the run.
  QObject guard_;
};

sim::SimConfig Run::Config() const {
  sim::SimConfig config = sim::DefaultScene();
  config.online = instruction_.online;
  // Only the feature measured: the faults do not depend on the rest of the
  // part, and the machine finds its surface the faster.
  std::erase_if(config.features,
                [this](const sim::Feature& f) { return f.name != QLatin1String(instruction_.feature); });
  const bool hangs = cell_.fault == Fault::kHangCancel || cell_.fault == Fault::kTerminate ||
                     cell_.fault == Fault::kAbort || cell_.fault == Fault::kHostGone;
  if (cell_.fault == Fault::kFail || hangs) {
    sim::CommandRule rule;
    rule.index = survey_->firstText.at(static_cast<std::size_t>(cell_.position - 1));
    rule.times = 1;
    rule.status = 1;
    (hangs ? config.hangs : config.failures).push_back(rule);
  }
  if (cell_.fault == Fault::kDeflection) {
    config.deflectStatuses.assign(static_cast<std::size_t>(cell_.position - 1), 1);
    config.deflectStatuses.push_back(2);
  }
  if (cell_.fault == Fault::kDeflectionStuck) config.deflectStatuses.assign(kStuckPasses, kStuckStatus);
  return config;
}

void Run::Watch() {
  if (struck_ || !host_ || hungId_ == 0) return;
  // The hung command has run (and never finished) and the agent waits on it.
  const std::vector<int> pending = host_->PendingRequests();
  if (pending.empty() || pending.front() != hungId_ || !obj_ || !obj_->CommandPending()) return;
  if (host_->Machine().CommandCount() < survey_->firstText.at(static_cast<std::size_t>(cell_.position - 1))) return;
  struck_ = true;
  Strike();
}

void Run::Strike() {
  switch (cell_.fault) {
    case Fault::kHangCancel:
      obj_->InternalCancelCommand();
      break;
    case Fault::kTerminate:
      endAt_ = host_->Record().size();
      hostTerminated_ = true;
      obj_->Terminate();
      break;
    case Fault::kAbort:
      if (auto* w = qobject_cast<scan::ScanWindow*>(obj_->Window())) {
        w->AbortButton()->click();
      } else {
        Problem("no scan window to abort");
      }
      break;
    case Fault::kHostGone:
      // The host dies; a while later its reference to the object is
      // released as well, as the object broker does for a vanished client.
      hostGone_ = true;
      host_.reset();
      QTimer::singleShot(5, &guard_, [this] { obj_.reset(); });
      break;
    default:
      break;
  }
}

Outcome Run::Execute() {
  Outcome out;
  const sim::SimConfig config = Config();
  const sim::ControllerSettings initial = config.settings;
  scan::RegisterScanWindows();
  host_ = std::make_unique<sim::SimHost>(config);
  if (instruction_.start) host_->Machine().SetPosition(*instruction_.start);
  obj_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.") + instruction_.className);
  host_->Attach(obj_.get());
  if (survey_ != nullptr && cell_.position > 0) {
    if (cell_.fault == Fault::kHangCancel || cell_.fault == Fault::kTerminate || cell_.fault == Fault::kAbort ||
        cell_.fault == Fault::kHostGone) {
      hungId_ = cell_.position;  // requests are numbered from 1 in posting order
    }
  }

  const agent::SendErrorReporter previous =
      agent::SetSendErrorReporter([this](const QString& text) { sendErrors_ << text; });
  apps::MessageBoxAnswerer answerer([](const QString&) {});

  // The host: it terminates the object once told that the command ended.
  QObject::connect(host_.get(), &sim::SimHost::agentCompleted, host_.get(), [this](bool) {
    if (!endAt_) endAt_ = host_->Record().size();
    QTimer::singleShot(0, host_.get(), [this] {
      hostTerminated_ = true;
      if (obj_) obj_->Terminate();
    });
  });
  QTimer watch;
  watch.setInterval(1);
  QObject::connect(&watch, &QTimer::timeout, [this] { Watch(); });
  if (hungId_ != 0) watch.start();

  try {
    obj_->Initialize(QVariant::fromValue<QObject*>(host_.get()), QString::fromLatin1(instruction_.instruction));
  } catch (...) {
    Problem("Initialize failed");
  }
  window_ = obj_ ? obj_->Window() : nullptr;

  QElapsedTimer timer;
  timer.start();
  // Ended: the host has done with the object and the scan has left its
  // window (no wait is in progress any more).
  const auto finished = [this] {
    const bool hostDone = hostTerminated_ || (hostGone_ && !obj_);
    return hostDone && !agent::WindowLifetime::WaitInProgress() && (!obj_ || !obj_->CommandPending());
  };
  while (!finished() && timer.elapsed() < kRunLimitMs) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (!agent::WindowLifetime::WaitInProgress()) FlushDeletes();
  }
  watch.stop();
  out.ended = finished();
  if (!out.ended) {
    Problem(QStringLiteral("did not end within %1 s").arg(kRunLimitMs / 1000));
    // Give up as a host would: terminate, then release.
    if (obj_) obj_->Terminate();
    for (int i = 0; i < 200 && obj_ && obj_->CommandPending(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }
  FlushDeletes();

  if (obj_) {
    if (obj_->Context().isValid()) Problem("the object still holds the host context after Terminate");
    if (obj_->Window() != nullptr) Problem("the object still holds its window after Terminate");
  }
  obj_.reset();
  FlushDeletes();
  out.boxes = static_cast<int>(answerer.Answered().size());
  Check(out, initial);
  agent::SetSendErrorReporter(previous);

  if (host_) {
    surveyed_.passes = host_->Machine().PassCount();
    int executed = 0;
    for (const sim::HostEvent& e : host_->Record()) {
      if (e.kind == sim::HostEvent::Kind::Command) {
        if (e.id > 0 && e.id == static_cast<int>(surveyed_.firstText.size()) + 1) {
          surveyed_.firstText.push_back(executed + 1);
          surveyed_.texts << e.texts.value(0);
        }
        executed += static_cast<int>(e.textCount);
      }
    }
    surveyed_.requests = out.requests;
  }
  host_.reset();
  out.problems = problems_;
  return out;
}

void Run::Check(Outcome& out, const sim::ControllerSettings& initial) {
  const Fault f = cell_.fault;
  if (const QStringList open = OpenFilesUnder(install_.Dir()); !open.isEmpty()) {
    Problem("files left open: " + open.join(", "));
  }
  if (!window_.isNull()) Problem("the scan window was not released");
  if (const int n = LiveCommandWindows(); n != 0) Problem(QStringLiteral("%1 command windows still alive").arg(n));
  if (!host_) return;  // the host is gone: nothing more to see

  const std::vector<sim::HostEvent>& record = host_->Record();
  std::optional<std::size_t> firstComplete;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const sim::HostEvent& e = record[i];
    if (e.kind == sim::HostEvent::Kind::Request) ++out.requests;
    if (e.kind == sim::HostEvent::Kind::AgentComplete && !firstComplete) firstComplete = i;
  }
  out.agentCompletes = host_->AgentCompleteCount();
  out.lastAborted = host_->LastAgentAborted();

  // The host hears the end once, unless it ended the object itself first.
  if (f == Fault::kTerminate) {
    if (out.agentCompletes != 0) Problem(QStringLiteral("AgentComplete %1 times after Terminate").arg(out.agentCompletes));
  } else if (out.agentCompletes != 1) {
    Problem(QStringLiteral("AgentComplete %1 times").arg(out.agentCompletes));
  }
  // Nothing is posted after the end.
  if (endAt_) {
    for (std::size_t i = *endAt_; i < record.size(); ++i) {
      if (record[i].kind == sim::HostEvent::Kind::Request) {
        Problem("posted after the end: " + record[i].texts.value(0));
        break;
      }
    }
  }
  // (A host that terminates the object during a wait clears its own queue.)
  if (f != Fault::kTerminate && !host_->PendingRequests().empty()) Problem("a request was left pending");

  // A deflection status that never lets a pass through ends the scan after
  // a bounded number of passes over each stretch.
  if (f == Fault::kDeflectionStuck && survey_ != nullptr &&
      host_->Machine().PassCount() > survey_->passes * scan::kMaxPassRepeats) {
    Problem(QStringLiteral("%1 passes with the deflection status stuck").arg(host_->Machine().PassCount()));
  }

  // Settings: where the scan ends through its own failure path (or
  // normally), what it changed is back; an abort or a terminate ends it
  // without the restore.
  const scan::SettingsRow* row = RowOf(QString::fromLatin1(instruction_.className));
  const bool restores = f == Fault::kNone || f == Fault::kFail || f == Fault::kHangCancel || f == Fault::kDeflection ||
                        f == Fault::kDeflectionStuck;
  if (row != nullptr && restores) {
    const sim::ControllerSettings& now = host_->Machine().Settings();
    // A restore command the controller itself refused cannot count against
    // the scan.
    // So can one the host cancelled.
    QStringList refused;
    std::map<int, QString> posted;
    bool afterBF = false;
    for (const sim::HostEvent& e : record) {
      if (e.kind == sim::HostEvent::Kind::Request) posted[e.id] = e.texts.value(0);
      if (e.kind == sim::HostEvent::Kind::Command && e.texts.contains(QStringLiteral("BF"))) afterBF = true;
      if (afterBF && e.kind == sim::HostEvent::Kind::ControllerError) refused << e.texts.value(0).left(2);
      if (afterBF && e.kind == sim::HostEvent::Kind::Abort) refused << posted[e.id].left(2);
    }
    for (const scan::Setting s : row->restored) {
      if (!SameSetting(s, now, initial) && !refused.contains(QString::fromLatin1(SettingName(s)))) {
        Problem(QStringLiteral("%1 not restored").arg(SettingName(s)));
      }
    }
    if (row->trapsDeflection && host_->Machine().Common().trapScanDeflectStatus) {
      Problem("the deflection trap was left on");
    }
  }
}

}  // namespace

const std::vector<MatrixInstruction>& MatrixInstructions() {
  // Coarse increments keep each run short: the faults are the same for a
  // few points as for many.
  const auto I = [](const char* name, const char* feature, const char* className, const char* text,
                    bool online = true, std::optional<sim::Vec3> start = std::nullopt) {
    return MatrixInstruction{name, feature, className, text, online, start};
  };
  static const std::vector<MatrixInstruction> instructions = {
      I("Circle_UND", "bore", "ScanCircle", "INT,PA,4,10,20,0,25,0,0,UND,15"),
      I("Circle_SIG", "boss", "ScanCircle", "EXT,PS,6,60,20,0,20,0,0,SIG,P3"),
      I("Circle_offline", "bore", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", false),
      I("Circle3D", "tilted-bore", "ScanCircle3D", "INT,PA,6,250,75,5,0,-0.6,0.8,20,0"),
      I("Circle3D_offline", "tilted-bore", "ScanCircle3D", "INT,PA,6,250,75,5,0,-0.6,0.8,20,0", false),
      I("CircPlane", "face", "ScanCircPlane", "PS,2,2,260,140,5,0,0,1,36,12"),
      I("CircPlane_offline", "face", "ScanCircPlane", "PS,2,2,260,140,5,0,0,1,36,12", false),
      I("Cone", "cone", "ScanCone", "EXT,PA,6,2,110,20,-18,0,0,1,29,21,16,0"),
      I("Cone_offline", "cone", "ScanCone", "EXT,PA,6,2,110,20,-18,0,0,1,29,21,16,0", false),
      I("Cylinder_UND", "cylinder", "ScanCylinder", "INT,PA,6,2,10,80,-35,0,0,1,30,30,0,UND,15"),
      I("Cylinder_offline", "cylinder", "ScanCylinder", "INT,PA,12,2,10,80,-35,0,0,1,30,30,0", false),
      I("Ellipse", "ellipse", "ScanEllipse", "INT,PA,6,160,20,0,15,10,0"),
      I("Ellipse_offline", "ellipse", "ScanEllipse", "INT,PA,6,160,20,0,15,10,0", false),
      I("Line_RWC", "wall", "ScanLine", "PX,1,85,130,0,135,130,0,-Y,RWC,5"),
      I("Line_offline", "wall", "ScanLine", "PX,1,85,130,0,135,130,0,-Y", false),
      I("Plane", "plane", "ScanPlane", "PS,2,3,142,62,0,0,0,1,178,62,0,142,98,0"),
      I("Plane_offline", "plane", "ScanPlane", "PS,2,3,142,62,0,0,0,1,178,62,0,142,98,0", false),
      I("Segment_new", "contour", "ScanSegment", "0"),
      I("Segment_path", "contour", "ScanSegment", "0.5,AM X205,Y9.3,Z0", true, sim::Vec3(215, 9.0, 0)),
      I("Sphere_UND", "sphere", "ScanSphere", "EXT,2,2,110,80,0,0,0,1,25,0,UND,15"),
      I("Sphere_offline", "sphere", "ScanSphere", "EXT,2,2,110,80,0,0,0,1,25,0", false),
      I("Unknown", "contour", "ScanUnknown", "C1,S,+X,0.5,200,10,0,0,-1,0,220,10,0,False,USER"),
  };
  return instructions;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kNone: return "clean";
    case Fault::kFail: return "fail";
    case Fault::kHangCancel: return "cancel";
    case Fault::kTerminate: return "terminate";
    case Fault::kAbort: return "abort";
    case Fault::kHostGone: return "hostgone";
    case Fault::kDeflection: return "deflection";
    case Fault::kDeflectionStuck: return "stuckdeflection";
  }
  return "?";
}

Survey SurveyInstruction(const MatrixInstruction& instruction, Outcome* outcome) {
  Run run(instruction, nullptr, Cell{});
  const Outcome out = run.Execute();
  if (outcome != nullptr) *outcome = out;
  return run.Surveyed();
}

std::vector<Cell> CellsOf(const MatrixInstruction& instruction, const Survey& survey) {
  std::vector<Cell> cells{{Fault::kNone, 0}};
  for (const Fault f : {Fault::kFail, Fault::kHangCancel, Fault::kTerminate, Fault::kAbort, Fault::kHostGone}) {
    for (int k = 1; k <= static_cast<int>(survey.firstText.size()); ++k) cells.push_back({f, k});
  }
  if (instruction.online) {
    for (int p = 1; p <= survey.passes; ++p) cells.push_back({Fault::kDeflection, p});
    if (survey.passes > 0) cells.push_back({Fault::kDeflectionStuck, 0});
  }
  return cells;
}

Outcome RunCell(const MatrixInstruction& instruction, const Survey& survey, const Cell& cell) {
  Run run(instruction, &survey, cell);
  return run.Execute();
}

std::string CellName(const MatrixInstruction& instruction, const Cell& cell) {
  std::string name = std::string(instruction.name) + "_" + FaultName(cell.fault);
  if (cell.position > 0) name += "_at_" + std::to_string(cell.position);
  return name;
}

}  // namespace faults
