/*
 * Runs one command of a chosen class against a simulated host with no user present, prints what
 * happened and picks the exit code. RunCommand makes a Run and calls Execute. Execute starts a
 * watchdog and signal handling, then Prepare validates the options and loads the scene and
 * installation. Execute then starts the host, runs the command through CommandRunner, and hands
 * over to ReportDialog for Agent or to ReportScan otherwise. ReportScan reads the point files
 * written during the run, measures them with the class's FeatureReport, and ends in
 * FinishScanReport, which writes the JSON report and the results folder. Once reporting is
 * reached, a timeout or a received signal sets the exit code over the others.
 */
#include "apps/run/RunCommand.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "apps/cli/Catalogue.h"
#include "apps/cli/CircleOptions.h"
#include "apps/run/CommandRun.h"
#include "apps/cli/Console.h"
#include "apps/reports/FeatureReport.h"
#include "apps/run/HeadlessDialogs.h"
#include "apps/run/OutputFiles.h"
#include "apps/plots/PlotDrawing.h"
#include "apps/reports/ReportHtml.h"
#include "apps/reports/ReportPdf.h"
#include "apps/reports/ReportSchema.h"
#include "apps/reports/ResultsFolder.h"
#include "apps/cli/Signals.h"
#include "apps/cli/MachineOptions.h"
#include "apps/run/RunMonitor.h"
#include "apps/reports/ReportLanguage.h"
#include "apps/run/Transcript.h"
#include "apps/run/WorkFolder.h"
#include "apps/reports/FormCriteria.h"
#include "scan/ScanWindow.h"
#include "setup/RegisterSetupDialogs.h"
#include "setup/SetupDialog.h"
#include "sim/Scene.h"
#include "sim/SimHost.h"
#include "support/SafeFiles.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace apps {

namespace {

using sim::HostEvent;

// --- Output -----------------------------------------------------------------

// The text report (on standard error with "--report -") and the messages.

// A line of the list of files: the caption in the report's language, padded
// to one column, and the path as it stands.
void OutFile(const QString& caption, const QString& path) {
  // A negative field width pads on the right: untranslated captions such as "raw points" are
  // padded to 16 characters and translated ones to 18, so the paths line up.
  Out(QString("  %1 %2\n").arg(Localised(caption), ReportTranslated() ? -18 : -16).arg(path));
}

// --- The setup dialog, driven as a user would -------------------------------

int DialogBoxCount(const QString& instruction) {
  // Gives how many values each setup dialog takes: " trackspeed " is trimmed and upper-cased to
  // TRACKSPEED and gives 2. Any other instruction gives 0, which Prepare reads as no count to
  // check.
  const QString c = instruction.trimmed().toUpper();
  if (c == "TRACKSPEED") return 2;
  if (c == "TRACKTARGETZONE" || c == "SOFTPROBEDEFLECT") return 1;
  return 0;
}

// --- The run ------------------------------------------------------------------

class Run {
 public:
  // args_ is kept by reference, so the Arguments must outlive the Run; RunCommand holds both for
  // the length of the call.
  explicit Run(const Arguments& args) : args_(args) {}
  int Execute();

 private:
  // First checks the option combinations, before any file is touched. It then loads the scene and
  // the installation, opens the results folder, stamps the point files and checks the outputs
  // against them. Returns kExitOk, or the exit code after printing the reason.
  int Prepare();
  // The run's output options and their paths.
  QList<QPair<QString, QString>> Outputs() const {
    return {{"--transcript", args_.transcriptFile}, {"--plot", args_.plotFile}, {"--report", args_.reportFile}};
  }
  void PrintHeader();
  int ReportScan();
  int ReportDialog();
  void ReportEvents();
  QString WriteOutputs();
  // The circle scan's notes: deflection faults, partial passes, what became
  // of UND and SIG; sets scanFailure_ when the scan gave no sound result.
  QStringList CircleFindings(const PointFile& raw, bool haveRaw, bool haveFiltered);
  // ": the temporary directory ... cannot be written (...)" or "".
  QString TempDirectoryProblem() const;
  // Empty while no reason is known. CircleFindings sets it only while it is empty, so the first
  // reason found is kept.
  std::optional<QString> scanFailure_;
  QStringList notes_;  // the circle scan's notes, for the JSON too
  int FinishScanReport(int code, const QString& error);
  QString KeepResults(const QJsonObject& report, int code);
  ResultsFolder results_;  // --results: the run's points, plot, transcript and reports

  const Arguments& args_;
  const CommandClass* class_ = nullptr;
  HostInstallation inst_;
  sim::SimConfig config_;
  std::unique_ptr<sim::SimHost> host_;
  QString scanFile_, filteredFile_;
  // Taken in Prepare before the command runs, so WrittenSince can tell a file this run wrote from
  // one an earlier run left.
  FileStamp scanBefore_, filteredBefore_;
  CommandOutcome outcome_;
  FormCriteriaReport criteria_;
  std::unique_ptr<StopSignals> stopSignals_;
  // The report unit of the class (none for classes without one) and what it
  // is handed.
  std::unique_ptr<FeatureReport> report_;
  ReportContext context_;
  QString description_;
  bool completed_ = false;
  bool timedOut_ = false;
  // Defaults only; Prepare sets both from the scene.
  int decimals_ = 4;
  QString unit_ = "mm";
};

int Run::Prepare() {
  // Set before anything is printed: with --report - the JSON owns standard output, so the text
  // report moves to standard error.
  SetReportTextToStandardError(args_.reportFile == "-");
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
  report_ = CreateFeatureReport(class_->name);
  // --plot is refused for a class whose report draws no plot, and the message lists the classes
  // that do. As a result, report_ is non-null and has a plot caption wherever a plot file is given
  // later.
  if (!args_.plotFile.isEmpty() && (report_ == nullptr || report_->PlotCaption().isEmpty())) {
    QStringList plotted;
    for (const QString& name : ReportedClasses())
      if (!CreateFeatureReport(name)->PlotCaption().isEmpty()) plotted << name;
    Err(QString("tracera: --plot draws the plot of a scan whose report has one (%1), not of %2\n%3\n")
            .arg(plotted.join(", "), class_->name, UsageHint()));
    return kExitUsage;
  }
  if (isAgent && args_.bus) {
    Err(QString("tracera: --bus runs the scans; the setup dialogs of Agent are driven in process\n%1\n").arg(UsageHint()));
    return kExitUsage;
  }
  if (isAgent && !args_.resultsDirectory.isEmpty()) {
    Err(QString("tracera: --results keeps the results of a scan, not of the setup dialogs of Agent\n%1\n")
            .arg(UsageHint()));
    return kExitUsage;
  }
  if (isAgent && !args_.reportFile.isEmpty()) {
    Err(QString("tracera: --report writes the report of a scan, not of the setup dialogs of Agent\n%1\n")
            .arg(UsageHint()));
    return kExitUsage;
  }
  // The extension is matched without case, so "P.SVG" passes and "p.jpg" does not; "-" passes as
  // standard output.
  if (!args_.plotFile.isEmpty() && args_.plotFile != "-" && !args_.plotFile.endsWith(".png", Qt::CaseInsensitive) &&
      !args_.plotFile.endsWith(".svg", Qt::CaseInsensitive)) {
    Err(QString("tracera: --plot %1: the plot is written as .png or .svg\n").arg(args_.plotFile));
    return kExitUsage;
  }
  if (isAgent && args_.valuesGiven) {
    const int boxes = DialogBoxCount(args_.instruction);
    // The count is the number of comma-separated fields. For TRACKSPEED, --values 5 gives 1 field
    // against 2 boxes, and the run stops with "the TRACKSPEED dialog has 2 boxes; --values gives
    // 1".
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

  // No files are protected yet: the point files are known only once the installation is set up
  // below, and the outputs are checked against them at the end of Prepare.
  if (const int status = CheckOutputsAndLoadScene(args_, Outputs(), {}, config_); status != kExitOk) return status;
  // Clamped to 0..10: a scene asking for 12 decimals prints 10.
  decimals_ = std::clamp(config_.decimalsLength, 0, 10);
  unit_ = config_.inches ? "in" : "mm";
  SetReportLanguage(config_.language);
  context_.className = class_->name;
  context_.instruction = args_.instruction;
  context_.scene = config_;
  for (int k = 0; k < 3; ++k) context_.axes[k] = config_.plane[k] - 2;
  context_.decimals = decimals_;
  context_.unit = unit_;
  context_.unitLength = config_.inches ? 25.4 : 1.0;
  context_.plotFile = args_.plotFile;

  // The host installation: given, or tracera's own in its work folder.
  inst_ = UseRunInstallation(args_);
  if (!inst_.error.isEmpty()) {
    Err(QString("tracera: host installation: %1\n").arg(inst_.error));
    return kExitBadInput;
  }
  if (!args_.resultsDirectory.isEmpty()) {
    if (const QString error = results_.Open(args_.resultsDirectory, {}); !error.isEmpty()) {
      Err("tracera: " + error + "\n");
      return kExitUsage;
    }
  }
  scanFile_ = ScanDataFile(inst_);
  filteredFile_ = FilteredDataFile(inst_);
  scanBefore_ = Stamp(scanFile_);
  filteredBefore_ = Stamp(filteredFile_);
  // An output must not replace a point file or the registry store the run uses.
  const QString clash = CheckOutputsApart(Outputs(), {scanFile_, filteredFile_, inst_.registryFile});
  if (!clash.isEmpty()) {
    Err(QString("tracera: %1\n").arg(clash));
    return kExitUsage;
  }
  return kExitOk;
}

void Run::PrintHeader() {
  // Worked out even with --quiet, because the JSON report carries description_.
  if (report_ != nullptr) description_ = report_->Description(context_);
  if (args_.quiet) return;
  Out(QString("%1  %2\n").arg(ProgId(*class_), args_.instruction));
  if (!description_.isEmpty()) Out("  " + Localised(description_) + "\n");
  QStringList machine;
  machine << QString("probe %1 mm").arg(config_.settings.PR) << QString("KD %1").arg(config_.settings.KD)
          << QString("KS %1,%2").arg(config_.settings.KS[0]).arg(config_.settings.KS[1])
          << (config_.online ? "online" : "OFFLINE") << (config_.inches ? "inches" : "millimetres");
  // The scene's file name and the options as typed stay as they are.
  Out(QString("  %1 %2%3\n")
          .arg(Localised("machine:"),
               args_.sceneFile.isEmpty() ? Localised("built-in scene") : Localised("scene") + " " + args_.sceneFile)
          .arg(Localised(", " + machine.join(", "))));
  if (!args_.machineOptionsGiven.isEmpty())
    Out(QString("  %1 %2\n").arg(Localised("options:"), args_.machineOptionsGiven.join(" ")));
}

int Run::Execute() {
  // Loading a scene or an installation is covered as well as the command.
  Watchdog watchdog(args_.timeoutSeconds + 30);
  // Made before Prepare, so a signal during loading is recorded too; Received is read when the
  // exit code is chosen.
  stopSignals_ = std::make_unique<StopSignals>();
  const int prepared = Prepare();
  if (prepared != kExitOk) return prepared;

  host_ = StartSimHost(config_);
  // Only a transcript needs every text of a long batch.
  host_->KeepLongTexts(!args_.transcriptFile.isEmpty());
  PrintHeader();

  CommandRunner runner(*host_, *stopSignals_, [](const QString& line) { Err("tracera: " + line + "\n"); });
  CommandRequest request = RequestFor(*class_, args_.instruction, args_);
  request.values = args_.values;
  request.valuesGiven = args_.valuesGiven;
  request.cancel = args_.cancel;
  request.bus = args_.bus;
  // A status line is drawn only without --quiet, only when the text report has not moved to
  // standard error, and only when standard output is a terminal. A pipe or a file therefore gets
  // no status updates.
  request.statusLine = !args_.quiet && !ReportTextToStandardError() && ::isatty(STDOUT_FILENO);
  outcome_ = runner.Run(request);
  completed_ = outcome_.completed;
  timedOut_ = outcome_.timedOut;
  // These early returns come before any reporting, so no JSON report or results folder is written
  // for them, and the timeout and signal codes below are not applied.
  if (!outcome_.startError.isEmpty()) {
    Err(QString("tracera: %1\n").arg(outcome_.startError));
    return kExitFailed;
  }
  // A timeout is only announced here; reporting goes on with what was collected, and the code
  // becomes kExitTimeout below.
  if (timedOut_) {
    Err(QString("tracera: the host was not told that the command finished within %1 s; terminating it\n")
            .arg(args_.timeoutSeconds));
  }
  if (!outcome_.agentLost.isEmpty()) {
    Err(QString("tracera: %1 before the host was told that the command finished\n").arg(outcome_.agentLost));
    return kExitFailed;
  }

  if (outcome_.noWindow) {
    Err(QString("tracera: Agent opens no dialog for '%1'; the setup commands are TRACKSPEED, TRACKTARGETZONE and "
                "SOFTPROBEDEFLECT\n")
            .arg(args_.instruction));
    return kExitFailed;
  }
  int code = class_->name == "Agent" ? ReportDialog() : ReportScan();
  // A message box answered during the run turns a success into kExitFailed; a code that already
  // says failure is kept.
  if (code == kExitOk && !outcome_.messages.isEmpty()) {
    Err("tracera: the agent showed a message (above); the command did not end cleanly\n");
    code = kExitFailed;
  }
  // A received signal is checked last, so its exit status wins even over a timeout.
  if (timedOut_) code = kExitTimeout;
  if (stopSignals_->Received() != 0) code = stopSignals_->ExitStatus();
  return code;
}

void Run::ReportEvents() {
  // The record and the summary are stored even with --quiet, because ReportScan and
  // FinishScanReport read them.
  context_.record = &host_->Record();
  context_.host = SummariseHost(host_->Record(), host_->PendingRequests());
  if (args_.quiet) return;
  const HostSummary& h = context_.host;
  Out(Localised(QString("host events: %1 requests posted (%2 command texts), %3 completed")
                    .arg(h.requests)
                    .arg(h.commandTexts)
                    .arg(h.completed)) +
      "\n");
  // The passes and outlier removals are what a measurement is judged by.
  // The command texts are printed as sent; only the captions are translated.
  const QString setUp = Localised("set-up"), pass = Localised("pass");
  // Both captions are padded to the longer one's length, so the commands line up in any language.
  const int width = int(std::max(setUp.size(), pass.size()));
  // A command beginning "AS " is labelled set-up, and a non-zero status is appended to its line.
  for (const HostSummary::Pass& p : h.passes)
    Out(QString("  %1 %2%3\n")
            .arg(p.command.startsWith("AS ") ? setUp : pass, -width)
            .arg(p.command)
            .arg(p.status != 0 ? QString("  -> s0 = %1").arg(p.status) : QString()));
  if (h.outliersRemoved > 0) Out(Localised(QString("outliers removed: %1 (UM)").arg(h.outliersRemoved)).prepend("  ") + "\n");
  for (const QString& l : h.neverCompleted) Out("  " + l + "\n");
  for (const QString& l : h.events) Out("  " + l + "\n");
}

// Writes only the transcript, with one TranscriptLine per Request event of the host's record, in
// order. The plot and the JSON report are written elsewhere. Returns the write error or an empty
// string.
QString Run::WriteOutputs() {
  QStringList written;
  if (!args_.transcriptFile.isEmpty()) {
    QVariantList requests;
    for (const HostEvent& e : host_->Record())
      if (e.kind == HostEvent::Kind::Request) requests << QVariant(e.texts);
    QByteArray lines;
    for (const QVariant& r : requests) lines += TranscriptLine(r);
    const QString error = WriteOutputFile(args_.transcriptFile, lines);
    if (!error.isEmpty()) return error;
  }
  return {};
}

QString Run::TempDirectoryProblem() const {
  const QByteArray dir = QFile::encodeName(inst_.tempDirectory);
  // Creating a file needs both write and search permission on the folder; errno is read at once,
  // before anything can change it.
  if (::access(dir.constData(), W_OK | X_OK) != 0)
    return QString(": the point files cannot be written in %1 (%2)")
        .arg(inst_.tempDirectory, QString::fromLocal8Bit(std::strerror(errno)));
  // A folder at the point file's name also keeps the scan from writing it.
  if (QFileInfo(scanFile_).isDir()) return QString(": a folder stands at %1").arg(scanFile_);
  // Empty when neither applies, so "the scan collected no points" then gets no suffix.
  return {};
}

QStringList Run::CircleFindings(const PointFile& raw, bool haveRaw, bool haveFiltered) {
  QStringList notes;
  const CircleOptions options = ReadCircleOptions(args_.instruction);
  // Options the scan does not read are noted even when no points came back.
  for (const QString& i : options.ignored) notes << "not read by the scan: " + i;
  if (!haveRaw) return notes;

  const int deflection = host_->Machine().Common().scanDeflectStatus;
  // Only checked online. Any status other than 1 becomes both a note and the scan's failure.
  if (config_.online && deflection != 1) {
    notes << QString("the pass was cut short by a deflection fault (ScanDeflectStatus %1): %2 points")
                 .arg(deflection)
                 .arg(raw.points.size());
    scanFailure_ = QString("the pass was cut short by a deflection fault (ScanDeflectStatus %1): "
                           "its points cover only part of the circle")
                       .arg(deflection);
  }
  const double sweep = CircleSweepDegrees(args_.instruction);
  const long count = static_cast<long>(raw.points.size());
  const QString outcome = FilterOutcome(options, count, sweep);
  if (!outcome.isEmpty()) notes << outcome;

  bool cleared = false;
  // cleared records whether a Command event with first text "CB" was sent during the run. It
  // decides below whether the filter counts as having run.
  for (const HostEvent& e : host_->Record())
    if (e.kind == HostEvent::Kind::Command && e.texts.value(0) == "CB") cleared = true;
  if (options.sig) {
    const QString problem = SigmaCodeProblem(options.sigCode);
    if (!problem.isEmpty()) {
      notes << problem;
      // The first reason wins: a deflection fault already recorded above is kept over the sigma
      // problem.
      if (!scanFailure_)
        scanFailure_ = problem + ": no outliers were rejected" + (options.und ? ", nothing was filtered or posted" : "");
    }
  }
  // When FilterRuns says the options call for the filter but no CB command was sent, the filter is
  // reported as not run, unless an earlier reason is already recorded.
  if (FilterRuns(options, count, sweep) && !cleared && !scanFailure_) {
    scanFailure_ = QString("the filter did not run (UND %1): no filtered points were posted").arg(options.cutoffText.trimmed());
  }
  // Only a note, and only when no failure was recorded, so it does not repeat a reason already
  // given.
  if ((options.und || options.sig) && !haveFiltered && !scanFailure_)
    notes << "no filtered points were written";
  return notes;
}

// Prints the scan's events, points, notes, figures and files, and works out every reason the scan
// has no sound result. Every path ends in FinishScanReport, which gets the first such reason.
int Run::ReportScan() {
  ReportEvents();
  const HostSummary& h = context_.host;
  bool aborted = h.aborted;
  QString refused = h.refused.isEmpty() ? QString() : h.refused;
  bool refusedQuery = false;
  // Only the first controller error decides. If it answered one of the opening settings queries,
  // e.g. PR, refusedQuery is true; an error on a later command leaves it false.
  for (const HostEvent& e : host_->Record()) {
    if (e.kind == HostEvent::Kind::ControllerError) {
      // The settings queries the scan starts with.
      refusedQuery = QStringList{"AL", "CL", "PR", "FS", "KD", "K1", "SD", "KS", "TU", "TV"}.contains(e.texts.value(0));
      break;
    }
  }
  int code = kExitOk;
  // The transcript is written before any verdict, so it exists even for a refused or failed scan.
  // Its error only marks the code, and reporting goes on.
  QString error = WriteOutputs();
  if (!error.isEmpty()) {
    Err("tracera: " + error + "\n");
    code = kExitFailed;
  }

  // "0" starts a new segment path: the scan deletes the point file and sends
  // no command, which is its whole work.
  if (h.requests == 0 && class_->name == "ScanSegment" && args_.instruction.trimmed() == "0") {
    Out(QString("%1 %2\n")
            .arg(Localised("a new path:"),
                 QFileInfo::exists(scanFile_) ? Localised("the point file %1 is still there").arg(scanFile_)
                                              : Localised("no point file is left from an earlier path")));
    // This path succeeds only when no point file is left; a file still there fails it whatever the
    // code was.
    return FinishScanReport(QFileInfo::exists(scanFile_) ? kExitFailed : code, error);
  }
  if (h.requests == 0) {
    QString refusal = QString("%1 did not accept the instruction '%2': it ended without sending any command.")
                          .arg(class_->name, args_.instruction);
    if (!outcome_.scanRefusal.isEmpty())
      refusal = QString("%1 did not accept the instruction '%2': %3; it ended without sending any command.")
                    .arg(class_->name, args_.instruction, outcome_.scanRefusal);
    // Where the listing's rules see the cause, it is named.
    const QString problem = InstructionProblem(*class_, args_.instruction);
    // The cause found by the rules, when there is one, is printed before the refusal itself.
    if (!problem.isEmpty()) Err(QString("tracera: %1\n").arg(problem));
    Err(QString("tracera: %1\n'tracera list %2' shows the fields it expects.\n").arg(refusal, class_->name));
    return FinishScanReport(kExitFailed, refusal);
  }

  // A command cut short at the timeout or by a signal leaves files of part
  // of a scan: no figures are worked out from them.
  const bool cutShort = timedOut_ || stopSignals_->Received() != 0;
  // A file counts only if it was written since the stamp taken in Prepare. A cut-short run counts
  // neither file, so nothing is read or measured from it.
  const bool haveRaw = !cutShort && WrittenSince(scanBefore_, scanFile_);
  const bool haveFiltered = !cutShort && WrittenSince(filteredBefore_, filteredFile_);
  if (haveRaw) {
    context_.rawFile = QFileInfo(scanFile_).absoluteFilePath();
    context_.raw = ReadPointFile(scanFile_);
  }
  if (haveFiltered) {
    context_.filteredFile = QFileInfo(filteredFile_).absoluteFilePath();
    context_.filtered = ReadPointFile(filteredFile_);
  }
  // A read error is printed but does not stop the report; the file's count and error also go into
  // the JSON.
  for (const PointFile* f : {&context_.raw, &context_.filtered})
    if (!f->error.isEmpty()) Err("tracera: " + f->error + "\n");

  Out(Localised(QString("points collected: %1%2")
                    .arg(haveRaw ? QString::number(context_.raw.points.size()) : QString("none"))
                    .arg(haveFiltered ? QString(", %1 after rejection or filtering").arg(context_.filtered.points.size())
                                      : QString())) +
      "\n");

  const bool circular = class_->name == "ScanCircle";
  // Only ScanCircle gets findings, and none for a cut-short run; notes_ is then empty in the JSON.
  const QStringList findings =
      circular && !cutShort ? CircleFindings(context_.raw, haveRaw, haveFiltered) : QStringList();
  // The notes say what became of the options: they are part of the result,
  // printed with --quiet too and kept in the JSON.
  notes_ = findings;
  if (!findings.isEmpty()) {
    Out(Localised("notes:") + "\n");
    for (const QString& f : findings) Out("  " + Localised(f) + "\n");
  }
  if (report_ != nullptr) {
    // Off line the scans post nominal points: their fit is the nominal
    // feature, and no form is claimed for them.
    if (!config_.online && haveRaw && !cutShort)
      Out(Localised(QString("offline: the %1 points are nominal points the scan posts without a machine; "
                            "no form is measured")
                        .arg(context_.raw.points.size())) +
          "\n");
    // Cut short, the unit still reads the instruction (its nominal goes into
    // the JSON) but has no points to work on.
    report_->Measure(context_);
    if (!cutShort) {
      for (const QString& line : report_->ResultLines()) Out(Localised(line) + "\n");
      // criteria_ stays empty for a cut-short run, so the JSON then has no evaluation.
      criteria_ = EvaluateFormCriteria(context_);
      for (const QString& line : criteria_.lines) Out(Localised(line) + "\n");
    }
  }

  if (!args_.plotFile.isEmpty() && report_ != nullptr) {
    // A plot that cannot be written marks the run failed, but reporting goes on. The file list
    // below names the plot only if a file exists at its path.
    const QString plotError = report_->WritePlot(args_.plotFile);
    if (!plotError.isEmpty()) {
      Err("tracera: " + plotError + "\n");
      code = kExitFailed;
    }
  }

  Out(Localised("files:") + "\n");
  if (haveRaw) OutFile("raw points", context_.rawFile);
  if (haveFiltered) OutFile("filtered points", context_.filteredFile);
  if (!args_.transcriptFile.isEmpty()) OutFile("transcript", QFileInfo(args_.transcriptFile).absoluteFilePath());
  if (!args_.plotFile.isEmpty() && QFileInfo::exists(args_.plotFile))
    OutFile(report_->PlotCaption(), QFileInfo(args_.plotFile).absoluteFilePath());
  if (!args_.reportFile.isEmpty() && args_.reportFile != "-")
    OutFile("report", QFileInfo(args_.reportFile).absoluteFilePath());
  OutFile("registry store", inst_.registryFile);
  if (results_.IsOpen()) OutFile("results", results_.Path());

  // A timeout or a signal returns before the failure list, so none of those reasons is printed for
  // a cut-short run.
  if (timedOut_) return FinishScanReport(kExitTimeout, "the host was not told that the command finished");
  if (stopSignals_->Received() != 0) return FinishScanReport(stopSignals_->ExitStatus(), "the run was stopped by a signal");
  // Every reason the run has no sound result is told, the first one first.
  QStringList failures;
  // When the scan was refused or aborted, exactly one of four texts is added, chosen by whether
  // points exist, whether there is a refusal text and whether it answered an opening query. For
  // example, a refused PR query with points gives the text about restored settings. A refusal with
  // an empty point file gives "no point was collected".
  if (!refused.isEmpty() || aborted) {
    // A refused query at the start ends a scan before its pass; should points
    // have been collected all the same, say which query it was.
    if (haveRaw && !refused.isEmpty() && refusedQuery)
      failures << QString("%1; the scan went on, but the settings it restored rest on that answer").arg(refused);
    else if (haveRaw && !refused.isEmpty() && context_.raw.points.empty())
      failures << QString("%1; no point was collected").arg(refused);
    else if (haveRaw && !refused.isEmpty())
      failures << QString("%1 after the pass; the points were collected, nothing after it was posted").arg(refused);
    else
      failures << QString("the scan ended early: %1").arg(refused.isEmpty() ? "a command was aborted" : refused);
  }
  if (circular && scanFailure_) failures << *scanFailure_;
  // The scan's own reason comes first: it says what to change.
  if (!outcome_.scanRefusal.isEmpty()) failures.prepend(outcome_.scanRefusal);
  // Online, with a report unit and no refusal or abort, a missing point file gets the temporary
  // folder's problem as a suffix, e.g. "the scan collected no points: a folder stands at ...".
  if (!haveRaw && config_.online && report_ != nullptr && refused.isEmpty() && !aborted)
    failures << QString("the scan collected no points%1").arg(TempDirectoryProblem());
  else if (haveRaw && context_.raw.points.empty() && context_.raw.error.isEmpty())
    failures << "the scan collected no points";
  else if (circular && haveRaw && context_.raw.points.size() < 3)
    failures << "the scan gave too few points for a circle";
  // A machine in inches reads every length of the instruction in inches: a
  // part in millimetres is then found nowhere.
  if (config_.inches && !failures.isEmpty() && failures.join(' ').contains("1101"))
    failures << "the machine works in inches (--inches): the instruction's lengths are read as inches";
  // The scans speak of working planes; here the plane is an option.
  if (!failures.isEmpty() && failures.first().contains("working plane that holds it"))
    failures << QString("the working plane is %1; choose another with --plane").arg(context_.PlaneName());
  for (const QString& f : failures) Err("tracera: " + f + "\n");
  // Every failure is printed, and the first one becomes the JSON error.
  if (!failures.isEmpty()) return FinishScanReport(kExitFailed, failures.first());
  // With no failure, the code may still be kExitFailed from the transcript or the plot, and error
  // is only the transcript's.
  return FinishScanReport(code, error);
}

// Writes the JSON report when --report asks for it, and keeps the results
// when --results does; returns the exit code, which becomes kExitFailed when
// one cannot be written.
int Run::FinishScanReport(int code, const QString& error) {
  // Applied again because the early returns of ReportScan pass codes that ignore a timeout or a
  // signal; the signal is checked last and wins.
  if (timedOut_) code = kExitTimeout;
  if (stopSignals_->Received() != 0) code = stopSignals_->ExitStatus();
  // Neither --report nor --results: nothing is built.
  if (args_.reportFile.isEmpty() && !results_.IsOpen()) return code;
  const HostSummary& h = context_.host;
  QJsonArray passes;
  for (const HostSummary::Pass& p : h.passes) passes.append(QJsonObject{{"command", p.command}, {"s0", p.status}});
  QJsonObject host{{"requests", h.requests},
                   {"commandTexts", h.commandTexts},
                   {"completed", h.completed},
                   {"passes", passes},
                   {"outliersRemoved", h.outliersRemoved},
                   {"aborted", h.aborted},
                   {"neverCompleted", QJsonArray::fromStringList(h.neverCompleted)},
                   {"events", QJsonArray::fromStringList(h.events)}};
  // AgentComplete carries whether the command was aborted (True) or ended normally (False).
  host["agentCompleted"] = !h.agentComplete.isEmpty();
  // Null when the host had no AgentComplete; otherwise true only for the exact text "True".
  host["agentAborted"] = h.agentComplete.isEmpty() ? QJsonValue() : QJsonValue(h.agentComplete == "True");
  host["refused"] = h.refused.isEmpty() ? QJsonValue() : QJsonValue(h.refused);
  // A path is empty when the file was not read this run, which gives null in the JSON.
  auto pointFile = [](const QString& path, const PointFile& f) -> QJsonValue {
    if (path.isEmpty()) return QJsonValue();
    QJsonObject o{{"file", path}, {"count", qint64(f.points.size())}};
    if (!f.error.isEmpty()) o["error"] = f.error;
    return o;
  };
  QJsonObject root{
      {"schema", kReportSchema},
      {"class", class_->name},
      {"progId", ProgId(*class_)},
      {"instruction", args_.instruction},
      {"description", description_.isEmpty() ? QJsonValue() : QJsonValue(description_)},
      {"unit", unit_},
      {"workingPlane", context_.PlaneName()},
      {"machine", MachineJson(config_, args_.sceneFile)},
      {"host", host},
      {"points", QJsonObject{{"raw", pointFile(context_.rawFile, context_.raw)},
                             {"filtered", pointFile(context_.filteredFile, context_.filtered)}}},
      {"notes", QJsonArray::fromStringList(notes_)},
      {"nominalPointsOnly", !config_.online},
      {"exitCode", code}};
  // The registry store is always listed. The transcript is listed whenever it was asked for, and
  // the plot only when its file exists.
  QJsonObject files{{"registryStore", inst_.registryFile}};
  if (!args_.transcriptFile.isEmpty()) files["transcript"] = QFileInfo(args_.transcriptFile).absoluteFilePath();
  if (!args_.plotFile.isEmpty() && QFileInfo::exists(args_.plotFile))
    files["plot"] = QFileInfo(args_.plotFile).absoluteFilePath();
  root["files"] = files;
  // The feature's figures only when the run got as far as measuring.
  if (report_ != nullptr && h.requests > 0) root["feature"] = report_->Json();
  if (!criteria_.json.isEmpty()) root["evaluation"] = criteria_.json;
  if (!error.isEmpty()) root["error"] = error;
  if (results_.IsOpen()) {
    root["results"] = results_.Path();
    // The results are kept before the report is written, with root already naming the results
    // folder. A failure there turns only a success into kExitFailed.
    if (const QString kept = KeepResults(root, code); !kept.isEmpty()) {
      Err("tracera: " + kept + "\n");
      if (code == kExitOk) code = kExitFailed;
    }
  }
  // --results alone: nothing more to write.
  if (args_.reportFile.isEmpty()) return code;
  const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
  // The report follows the rules of every output: a regular file or "-".
  const QString written = WriteOutputFile(args_.reportFile, json);
  if (!written.isEmpty()) {
    Err(QString("tracera: cannot write the report: %1\n").arg(written));
    // A failure to write the report turns only a success into kExitFailed; an earlier code such as
    // a timeout is kept.
    return code == kExitOk ? kExitFailed : code;
  }
  return code;
}

// With --results: the run's points as CSV and PLY, its plot, its transcript,
// and its report as JSON, HTML and PDF, in the results folder.
QString Run::KeepResults(const QJsonObject& report, int code) {
  // Writes the files one after another and stops at the first error, which it returns; an empty
  // string means all were written.
  const QDir dir(results_.Path());
  // The transcript is built from the record the same way WriteOutputs builds it, so the results
  // folder holds one even without --transcript.
  QByteArray transcript;
  for (const HostEvent& e : host_->Record())
    if (e.kind == HostEvent::Kind::Request) transcript += TranscriptLine(QVariant(e.texts));
  if (QString e = WriteNewFile(dir.filePath("transcript.txt"), transcript); !e.isEmpty()) return e;
  const QString what = class_->name + " " + args_.instruction;
  if (context_.HaveRaw()) {
    if (QString e = WritePointsCsv(dir.filePath("raw.csv"), context_.raw.points, unit_); !e.isEmpty()) return e;
    if (QString e = WritePointsPly(dir.filePath("raw.ply"), context_.raw.points, unit_, "raw points of " + what);
        !e.isEmpty())
      return e;
  }
  if (context_.HaveFiltered()) {
    if (QString e = WritePointsCsv(dir.filePath("filtered.csv"), context_.filtered.points, unit_); !e.isEmpty()) return e;
    if (QString e = WritePointsPly(dir.filePath("filtered.ply"), context_.filtered.points, unit_,
                                   "filtered points of " + what);
        !e.isEmpty())
      return e;
  }
  ReportCommandView c;
  c.line = 1;
  c.className = class_->name;
  c.instruction = args_.instruction;
  c.ok = code == kExitOk;
  c.status = c.ok ? "measured" : "failed";
  c.result = report["error"].toString();
  // Figures and plot only when raw points exist. The PNG is drawn only if the SVG was written, and
  // the report links the plot files only when both were.
  if (report_ != nullptr && context_.HaveRaw() && !context_.raw.points.empty()) {
    c.figures = report_->ResultLines();
    if (!report_->PlotCaption().isEmpty() && report_->WritePlot(dir.filePath("plot.svg")).isEmpty() &&
        report_->WritePlot(dir.filePath("plot.png")).isEmpty()) {
      c.plotSvgFile = dir.filePath("plot.svg");
      c.plotPngFile = dir.filePath("plot.png");
    }
  }
  // The filters column takes the nominal's options text, else its filter text, else stays empty; a
  // report without "feature" gives empty objects here.
  const QJsonObject nominal = report["feature"].toObject()["nominal"].toObject();
  c.filters = nominal["options"].toString(nominal["filter"].toString());
  ReportView view;
  view.title = what;
  view.program = "tracera run " + what;
  FillReportHeader(view, config_, args_.sceneFile);
  view.exitCode = code;
  view.commands.push_back(c);
  // report.json is the same object as the --report JSON, including the results path.
  if (QString e = WriteNewFile(dir.filePath("report.json"), QJsonDocument(report).toJson(QJsonDocument::Indented));
      !e.isEmpty())
    return e;
  if (QString e = WriteNewFile(dir.filePath("report.html"), ReportHtml(view)); !e.isEmpty()) return e;
  // The PDF comes last; its error, or an empty string, is the result.
  return WriteReportPdf(dir.filePath("report.pdf"), view);
}

// Returns kExitUsage when the dialog refused --values. Returns kExitFailed when the dialog ended
// without telling the host or saved no instruction. Otherwise returns kExitOk unless the
// transcript could not be written. Cancel counts as success with no instruction needed.
int Run::ReportDialog() {
  ReportEvents();
  QString error = WriteOutputs();
  if (!error.isEmpty()) Err("tracera: " + error + "\n");
  const QString command = args_.instruction.trimmed().toUpper();
  // What the dialog showed and the instruction it saved stay as they are:
  // they are the agent's texts, not tracera's.
  if (!outcome_.dialog.shown.isEmpty())
    Out(QString("%1 %2\n").arg(Localised("dialog showed:"), outcome_.dialog.shown.join(" | ")));
  if (!outcome_.dialog.pressed.isEmpty())
    Out(QString("%1 %2\n")
            .arg(Localised(QString("pressed %1 with:").arg(outcome_.dialog.pressed)), outcome_.dialog.typed.join(" | ")));
  // The accumulator holds a list whose second item is the saved instruction; a shorter list prints
  // an empty text.
  const QVariant saved = host_->InstructionAccumulator();
  if (saved.isValid())
    Out(QString("%1 %2\n").arg(Localised("instruction saved:"), saved.toList().value(1).toString()));
  else
    Out(Localised("instruction saved: none") + "\n");
  const sim::ControllerSettings& s = host_->Machine().Settings();
  // Settings are divided by 25.4 for a machine in inches: a KD of 2.54 shows as 0.1 in.
  const double unit = config_.inches ? 25.4 : 1.0;
  // Plain decimals, never an exponent: 0.00001, not 1e-05.
  auto plain = [](double x) {
    // Trailing zeros and then the point are stripped: "0.5000000000" gives "0.5" and
    // "20.0000000000" gives "20". The loop stops once no point is left, so the 0 of 20 stays.
    QString t = plot::Fixed(x, 10);
    while (t.contains('.') && (t.endsWith('0') || t.endsWith('.'))) t.chop(1);
    return t;
  };
  if (command == "TRACKSPEED")
    Out(Localised(QString("controller now: KS %1, %2 %3/s").arg(plain(s.KS[0] / unit), plain(s.KS[1] / unit), unit_)) + "\n");
  else if (command == "TRACKTARGETZONE")
    Out(Localised(QString("controller now: KT %1 %2").arg(plain(s.KT / unit), unit_)) + "\n");
  else if (command == "SOFTPROBEDEFLECT")
    Out(Localised(QString("controller now: KD %1 %2").arg(plain(s.KD / unit), unit_)) + "\n");
  // A refused --values is a usage error, reported before checking whether the dialog completed.
  if (!outcome_.dialog.refused.isEmpty()) {
    Err("tracera: --values: " + outcome_.dialog.refused + "\n");
    return kExitUsage;
  }
  if (!completed_ && !timedOut_) {
    Err("tracera: the dialog ended without telling the host\n");
    return kExitFailed;
  }
  if (outcome_.dialog.pressed == "Cancel") return error.isEmpty() ? kExitOk : kExitFailed;
  if (!saved.isValid()) {
    // Sent and refused is not the same as never sent.
    if (!context_.host.refused.isEmpty())
      Err(QString("tracera: %1: the setting was not taken, no instruction was saved\n").arg(context_.host.refused));
    else
      Err("tracera: the setting was not sent: no instruction was saved\n");
    return kExitFailed;
  }
  return error.isEmpty() ? kExitOk : kExitFailed;
}

}  // namespace

int RunCommand(const Arguments& args) {
  Run run(args);
  return run.Execute();
}

}  // namespace apps
