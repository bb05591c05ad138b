/*
 * Runs a measurement program, a text file with one command per line: a command class, its
 * instruction and, for Agent, values, or for the other classes, tolerance tokens. RunProgram reads
 * and size-checks the file, and ParseProgram turns it into ProgramLines or one error.
 * Program::Execute prepares the outputs and the results folder, starts the simulated host and runs
 * each line through the CommandRunner. RunLine turns each outcome into a LineResult, and
 * KeepResults copies the point files into the line's own folder before the next scan overwrites
 * them. At the end the table, the exit code and the JSON, HTML and PDF reports are built from the
 * collected results.
 */
#include "apps/run/RunProgram.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <cstdio>
#include <memory>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "apps/cli/Catalogue.h"
#include "apps/run/CommandRun.h"
#include "apps/cli/Console.h"
#include "apps/reports/FeatureReport.h"
#include "apps/cli/MachineOptions.h"
#include "apps/run/OutputFiles.h"
#include "apps/reports/ReportHtml.h"
#include "apps/reports/ReportLanguage.h"
#include "apps/reports/ReportPdf.h"
#include "apps/reports/ReportSchema.h"
#include "apps/reports/ResultsFolder.h"
#include "apps/cli/Signals.h"
#include "apps/run/Transcript.h"
#include "apps/reports/Verdicts.h"
#include "apps/run/WorkFolder.h"
#include "apps/reports/FormCriteria.h"
#include "scan/ScanWindow.h"
#include "setup/RegisterSetupDialogs.h"
#include "setup/SetupDialog.h"
#include "sim/Scene.h"
#include "sim/SimHost.h"
#include "support/RuntimeError.h"

namespace apps {

namespace {

// A program file larger than this is no measurement program.
constexpr qint64 kMaxProgramBytes = 1024 * 1024;

// The table (on standard error with "--report -") and the messages.

// The next token of a line from position at: a word up to the next blank, or
// a text in double quotes. False at the end of the line; error for an open quote.
bool NextToken(const QString& line, qsizetype& at, QString& token, QString& error) {
  while (at < line.size() && line[at].isSpace()) ++at;
  // False with error left empty means the line simply ended; callers test error to tell this apart
  // from a bad quote.
  if (at >= line.size()) return false;
  // A quoted token may hold blanks, and the quotes themselves are dropped: "G1 X5" gives G1 X5.
  if (line[at] == '"') {
    const qsizetype end = line.indexOf('"', at + 1);
    if (end < 0) {
      error = "a quoted instruction has no closing quote";
      return false;
    }
    token = line.mid(at + 1, end - at - 1);
    at = end + 1;
    // The closing quote must end the token, so "a"b is an error rather than two tokens.
    if (at < line.size() && !line[at].isSpace()) {
      error = "a blank must follow the closing quote";
      return false;
    }
    return true;
  }
  // An unquoted word runs to the next blank; a quote inside it, as in ab"c, stays part of the
  // word.
  const qsizetype start = at;
  while (at < line.size() && !line[at].isSpace()) ++at;
  token = line.mid(start, at - start);
  return true;
}

// What one command of the program gave.
struct LineResult {
  // Points into Program::lines_, which is never resized after construction, so it stays valid for
  // the whole run.
  const ProgramLine* line = nullptr;
  QString status;       // "measured", "sent", "no result", "refused", "timeout", ...
  bool ok = false;
  long points = -1;     // points collected; -1 when the command collects none
  QString result;       // the figure that matters, against the scene
  // Wall time of the runner's Run call alone, not of the report and files made after it.
  double seconds = 0;
  QJsonObject json;
  std::vector<Verdict> verdicts;  // the line's characteristics judged, when it measured
  QStringList resultLines;        // the report unit's printed figures
  QString folder;                 // the command's folder among the results
  QString plotSvg, plotPng;       // its plot there, "" when it has none
  QString filters;                // the filter or outlier rejection the instruction asks for
};

// How the characteristics of a program went.
struct VerdictCount {
  int in = 0, out = 0, unmeasured = 0;
  int Total() const { return in + out + unmeasured; }
};
VerdictCount CountVerdicts(const std::vector<LineResult>& results) {
  VerdictCount n;
  for (const LineResult& r : results)
    for (const Verdict& v : r.verdicts) (!v.measured ? n.unmeasured : v.in ? n.in : n.out)++;
  return n;
}

// Holds the state of one run. Execute is its only public method besides the constructor. Prepare
// must succeed before host_ and runner_ are created, and RunLine depends on both.
class Program {
 public:
  Program(const Arguments& args, std::vector<ProgramLine> lines) : args_(args), lines_(std::move(lines)) {}
  int Execute();

 private:
  int Prepare();
  LineResult RunLine(const ProgramLine& line);
  void PrintTable(const std::vector<LineResult>& results) const;
  QString VerdictLine(const Verdict& v) const;
  QByteArray ReportJson(const std::vector<LineResult>& results, int code) const;
  QString KeepResults(LineResult& r, const ReportContext* c, const FeatureReport* report,
                      const QByteArray& transcript);
  QString WriteRunResults(const std::vector<LineResult>& results, int code) const;

  const Arguments& args_;
  std::vector<ProgramLine> lines_;
  sim::SimConfig config_;
  HostInstallation inst_;
  std::unique_ptr<sim::SimHost> host_;
  std::unique_ptr<StopSignals> stopSignals_;
  std::unique_ptr<CommandRunner> runner_;
  // Paths of the point files the scan writes, taken from the installation; RunLine stamps them to
  // see what each command wrote.
  QString scanFile_, filteredFile_;
  QByteArray transcript_;  // every request of every command, for --transcript
  ResultsFolder results_;
  // Numbers the command folders in run order; it grows for every line passed to KeepResults,
  // whatever the line's status.
  int commandsRun_ = 0;
};

// Checks, in this order, the outputs and scene, the installation, the results folder and the
// point-file clashes. It returns the exit code of the first failure and does nothing after it.
int Program::Prepare() {
  // The table's text moves to standard error exactly when --report is "-".
  SetReportTextToStandardError(args_.reportFile == "-");
  const QList<QPair<QString, QString>> outputs{{"--transcript", args_.transcriptFile}, {"--report", args_.reportFile}};
  // An output never replaces the program it reports on.
  if (const int status = CheckOutputsAndLoadScene(args_, outputs, {args_.programFile}, config_); status != kExitOk) {
    return status;
  }
  // Every command's plot and the reports in the host's language.
  SetReportLanguage(config_.language);
  // (Read before the installation is used: using it names its store in the environment.)
  const bool ownWorkFolder = args_.installDirectory.isEmpty() &&
                             (qEnvironmentVariableIsEmpty("TRACERA_REGISTRY_FILE") || !args_.workDirectory.isEmpty());
  inst_ = UseRunInstallation(args_);
  if (!inst_.error.isEmpty()) {
    Err(QString("tracera: host installation: %1\n").arg(inst_.error));
    return kExitBadInput;
  }
  {
    // Results go where --results says, else into a dated folder of the work
    // folder (of the current folder when the installation is another's).
    const QString parent = ownWorkFolder ? QDir(args_.workDirectory.isEmpty() ? DefaultWorkDirectory() : args_.workDirectory)
                                               .filePath("results")
                                         : QDir::current().filePath("tracera-results");
    // An explicit --results wins over the computed parent; a folder that cannot be opened is a
    // usage error.
    const QString error = results_.Open(args_.resultsDirectory, parent);
    if (!error.isEmpty()) {
      Err("tracera: " + error + "\n");
      return kExitUsage;
    }
  }
  scanFile_ = ScanDataFile(inst_);
  filteredFile_ = FilteredDataFile(inst_);
  // Nor a point file or the registry store the run uses.
  if (const QString clash = CheckOutputsApart(outputs, {scanFile_, filteredFile_, inst_.registryFile});
      !clash.isEmpty()) {
    Err(QString("tracera: %1\n").arg(clash));
    return kExitUsage;
  }
  return kExitOk;
}

// Runs one line and classifies it. The first matching case of the chain below sets the status and
// result. Only the last case, a command that posted requests, builds the report context.
LineResult Program::RunLine(const ProgramLine& line) {
  LineResult r;
  r.line = &line;
  QElapsedTimer clock;
  clock.start();
  const CommandClass* cls = FindCommandClass(line.className);
  const bool isAgent = cls->name == "Agent";
  ReportContext c;  // filled when the command measured
  bool measured = false;
  std::unique_ptr<FeatureReport> report;
  // Stamped before the run, so WrittenSince later credits only point files this command wrote, not
  // ones left by an earlier line.
  const FileStamp scanBefore = Stamp(scanFile_), filteredBefore = Stamp(filteredFile_);
  // The record then holds only this command's events, which the transcript, the summary and the
  // status line read.
  host_->ClearRecord();

  CommandRequest request = RequestFor(*cls, line.instruction, args_);
  request.values = line.values;
  request.valuesGiven = line.valuesGiven;
  const CommandOutcome outcome = runner_->Run(request);
  r.seconds = double(clock.elapsed()) / 1000;
  QByteArray transcript;
  // Only Request events make the transcript. The per-command copy is always kept; the run-wide
  // copy only with --transcript.
  for (const sim::HostEvent& e : host_->Record())
    if (e.kind == sim::HostEvent::Kind::Request) transcript += TranscriptLine(QVariant(e.texts));
  if (!args_.transcriptFile.isEmpty()) transcript_ += transcript;

  const HostSummary summary = SummariseHost(host_->Record(), host_->PendingRequests());
  r.json = QJsonObject{{"line", line.lineNumber}, {"class", cls->name}, {"instruction", line.instruction}};
  if (!line.tolerances.name.isEmpty()) r.json["name"] = line.tolerances.name;
  if (!outcome.messages.isEmpty()) r.json["messages"] = QJsonArray::fromStringList(outcome.messages);
  // The order sets precedence: a start error beats a signal, which beats a missing dialog, which
  // beats a timeout.
  if (!outcome.startError.isEmpty()) {
    r.status = "failed";
    r.result = outcome.startError;
  } else if (outcome.signal != 0) {
    r.status = "stopped";
    r.result = "ended by a signal";
  } else if (outcome.noWindow) {
    r.status = "no dialog";
    r.result = "Agent opens no dialog for this text";
  } else if (outcome.timedOut) {
    r.status = "timeout";
    r.result = QString("not finished within %1 s").arg(args_.timeoutSeconds);
  } else if (isAgent) {
    QString instruction;
    for (const sim::HostEvent& e : host_->Record())
      if (e.kind == sim::HostEvent::Kind::Instruction) instruction = e.texts.value(0);
    const QString& problem = outcome.dialog.refused;
    r.ok = !instruction.isEmpty() && problem.isEmpty() && outcome.messages.isEmpty();
    r.status = r.ok ? "sent" : "no value sent";
    // The result shows a refusal first, else the first message, else the instruction the host got.
    r.result = !problem.isEmpty()               ? problem
               : !outcome.messages.isEmpty()    ? outcome.messages.first()
                                                : instruction;
    if (!instruction.isEmpty()) r.json["hostInstruction"] = instruction;
  } else if (summary.requests == 0 && cls->name == "ScanSegment" && line.instruction.trimmed() == "0") {
    r.ok = summary.agentComplete == "False";
    r.status = "new path";
    r.result = "the points of the last path deleted";
  } else if (summary.requests == 0) {
    r.status = "refused";
    r.result = outcome.scanRefusal.isEmpty() ? QString("the scan did not accept the instruction") : outcome.scanRefusal;
  } else {
    measured = true;
    c.className = cls->name;
    c.instruction = line.instruction;
    c.scene = config_;
    for (int k = 0; k < 3; ++k) c.axes[k] = config_.plane[k] - 2;
    // Decimals are held to 0..10, so a configured 12 prints 10 places.
    c.decimals = std::clamp(config_.decimalsLength, 0, 10);
    c.unit = config_.inches ? "in" : "mm";
    // Millimetres per unit: 25.4 for inches, 1 for millimetres.
    c.unitLength = config_.inches ? 25.4 : 1.0;
    if (WrittenSince(scanBefore, scanFile_)) {
      c.rawFile = QFileInfo(scanFile_).absoluteFilePath();
      c.raw = ReadPointFile(scanFile_);
    }
    if (WrittenSince(filteredBefore, filteredFile_)) {
      c.filteredFile = QFileInfo(filteredFile_).absoluteFilePath();
      c.filtered = ReadPointFile(filteredFile_);
    }
    c.record = &host_->Record();
    c.host = summary;
    // Zero when the command wrote no raw file. Lines that never measured keep -1, which the table
    // prints as "-".
    r.points = c.HaveRaw() ? long(c.raw.points.size()) : 0;
    // A clean run needs agentComplete "False", no refusal and no abort; ok further needs at least
    // one raw point.
    const bool clean = summary.agentComplete == "False" && summary.refused.isEmpty() && !summary.aborted;
    r.ok = clean && c.HaveRaw() && !c.raw.points.empty();
    r.status = r.ok ? "measured" : !summary.refused.isEmpty() ? "failed" : "no result";
    report = CreateFeatureReport(cls->name);
    if (report != nullptr) {
      report->Measure(c);
      r.resultLines = report->ResultLines();
      // The first figure line (not a heading) is the one the table shows.
      for (const QString& l : report->ResultLines()) {
        if (!l.endsWith(':')) {
          r.result = l.simplified();
          break;
        }
      }
      r.json["feature"] = report->Json();
    }
    // Form by the minimum zone first, the least squares beside it.
    const FormCriteriaReport criteria = EvaluateFormCriteria(c);
    if (!criteria.json.isEmpty()) r.json["evaluation"] = criteria.json;
    // Verdicts need a report, an ok measurement and at least one characteristic. A failed line
    // with tolerances gets none, so it adds nothing to the verdict counts.
    if (report != nullptr && r.ok && !line.tolerances.characteristics.empty()) {
      r.verdicts = JudgeCharacteristics(line.tolerances, r.json["feature"].toObject(), criteria.json, c.unit);
      QJsonArray judged;
      for (const Verdict& v : r.verdicts) judged.append(VerdictJson(v));
      r.json["characteristics"] = judged;
    }
    // Later steps override earlier ones: a controller refusal replaces the whole result, a scan
    // refusal fails the line, and a shown message turns an ok line into "message".
    if (!criteria.summary.isEmpty()) r.result = criteria.summary + "; " + r.result;
    if (!summary.refused.isEmpty()) r.result = "controller refused " + summary.refused;
    if (!outcome.scanRefusal.isEmpty()) {
      r.ok = false;
      r.status = "failed";
      r.result = outcome.scanRefusal;
    }
    if (r.ok && !outcome.messages.isEmpty()) {
      // A message the agent showed is never a clean measurement.
      r.ok = false;
      r.status = "message";
      r.result = outcome.messages.first();
    }
  }
  r.json["status"] = r.status;
  r.json["seconds"] = r.seconds;
  if (!r.result.isEmpty()) r.json["result"] = r.result;
  // The context goes only to a measured line, so only such a line gets point files and a plot.
  const QString kept = KeepResults(r, measured ? &c : nullptr, report.get(), transcript);
  // A line whose files could not be kept is not ok, whatever it measured, and its JSON status and
  // result are rewritten to match.
  if (!kept.isEmpty()) {
    Err("tracera: " + kept + "\n");
    r.ok = false;
    r.status = "not kept";
    r.result = kept;
    r.json["status"] = r.status;
    r.json["result"] = kept;
  }
  return r;
}

// Keeps what one command gave in a folder of its own among the results:
// its transcript, its raw and filtered points as CSV and PLY (copied now:
// the next scan writes its point files over these), its plot. The JSON of
// the line names the files (relative to the results folder) and the point
// files they were copied from.
QString Program::KeepResults(LineResult& r, const ReportContext* c, const FeatureReport* report,
                             const QByteArray& transcript) {
  QString error;
  // The counter grows before the folder is made, so folder numbers stay in run order even after a
  // failure.
  const QString folder =
      results_.CommandFolder(++commandsRun_, r.line->lineNumber, r.line->className, r.line->tolerances.name, error);
  // On the first write error the function returns at once, and r.json then has no files entry.
  if (folder.isEmpty()) return error;
  const QDir dir(folder), root(results_.Path());
  r.folder = root.relativeFilePath(folder);
  QJsonObject files{{"folder", r.folder}};
  if (const QString e = WriteNewFile(dir.filePath("transcript.txt"), transcript); !e.isEmpty()) return e;
  files["transcript"] = root.relativeFilePath(dir.filePath("transcript.txt"));
  if (c != nullptr) {
    QJsonObject points;
    // An empty source means the command did not write that file since the stamp, so nothing is
    // copied for it.
    const auto keep = [&](const char* what, const QString& source, const PointFile& f) -> QString {
      if (source.isEmpty()) return {};
      const QString csv = dir.filePath(QString("%1.csv").arg(what)), ply = dir.filePath(QString("%1.ply").arg(what));
      if (QString e = WritePointsCsv(csv, f.points, c->unit); !e.isEmpty()) return e;
      if (QString e = WritePointsPly(ply, f.points, c->unit,
                                     QString("%1 points of %2 %3").arg(what, r.line->className, r.line->instruction));
          !e.isEmpty())
        return e;
      QJsonObject o{{"file", source}, {"count", qint64(f.points.size())}, {"csv", root.relativeFilePath(csv)},
                    {"ply", root.relativeFilePath(ply)}};
      if (!f.error.isEmpty()) o["error"] = f.error;
      points[what] = o;
      return {};
    };
    if (QString e = keep("raw", c->rawFile, c->raw); !e.isEmpty()) return e;
    if (QString e = keep("filtered", c->filteredFile, c->filtered); !e.isEmpty()) return e;
    r.json["points"] = points;
    // The plot of a kind that has one, when the scan gave a feature to plot.
    if (report != nullptr && !report->PlotCaption().isEmpty() && c->HaveRaw() && !c->raw.points.empty()) {
      const QString svg = dir.filePath("plot.svg"), png = dir.filePath("plot.png");
      if (report->WritePlot(svg).isEmpty() && report->WritePlot(png).isEmpty()) {
        r.plotSvg = svg;
        r.plotPng = png;
        files["plot"] = QJsonArray{root.relativeFilePath(svg), root.relativeFilePath(png)};
      }
    }
    const QJsonObject nominal = r.json["feature"].toObject()["nominal"].toObject();
    // The filter text comes from the feature's nominal options, falling back to its filter, else
    // it stays empty.
    r.filters = nominal["options"].toString(nominal["filter"].toString());
  }
  r.json["files"] = files;
  return {};
}

// A command's result in the report's language; what a setup dialog sent
// stays as sent.
static QString LocalResult(const LineResult& r) {
  // Agent results are text the host received, so they are not translated.
  return r.line->className == "Agent" ? r.result : Localised(r.result);
}

// One characteristic as the table shows it: what, nominal and limits,
// actual, deviation, verdict.
QString Program::VerdictLine(const Verdict& v) const {
  // Form and position get one more decimal than the configured count, so 3 configured gives 4
  // here.
  const int d = std::clamp(config_.decimalsLength, 0, 10) + (v.IsForm() || v.tolerance.name == "position" ? 1 : 0);
  const Characteristic& c = v.tolerance;
  auto num = [&](double x) {
    const QString t = QString::number(x, 'f', d);
    // "-0.0000" is 7 characters with 5 zeros, which is 7 - 2, so the sign is dropped; "-0.0010"
    // has 4 zeros and keeps it.
    return t.startsWith('-') && t.count('0') == t.size() - 2 ? t.mid(1) : t;  // no "-0.0000"
  };
  QString what = c.name + (v.IsForm() ? " (" + v.criterion + ")" : QString());
  // A limit-only characteristic prints "<= upper". Otherwise it prints the nominal with both
  // limits: nominal 10, upper 0.02 and lower 0.01 at 3 decimals give "10.000 +0.020/-0.010".
  QString limits = c.limit ? QString("<= %1").arg(num(c.upper))
                           : QString("%1 %2/%3").arg(num(c.nominal), "+" + num(c.upper), "-" + num(c.lower));
  // The characteristic's name is the user's; the rest in the report's language.
  const QString localName = Localised(what);
  // Negative field widths left-align, padding the name to 18 and the limits to 28 characters so
  // the columns line up.
  if (!v.measured)
    return QString("%1  %2  %3 %4")
        .arg(localName, -18)
        .arg(LocalisedNumbers(limits), -28)
        .arg(Tr(ownText::kNotMeasured, "not measured") + ":", v.error);
  return QString("%1  %2  %3  ")
             .arg(localName, -18)
             .arg(LocalisedNumbers(limits), -28)
             .arg(Localised(QString("actual %1  deviation %2 %3")
                                .arg(num(v.actual), 10)
                                .arg((v.deviation >= 0 ? "+" : "") + num(v.deviation), 10)
                                .arg(v.unit))) +
         (v.in ? Tr(ownText::kVerdictIn, "in")
               : QString("%1 %2 %3").arg(Tr(ownText::kOutBy, "OUT by"), LocalisedNumbers(num(v.outBy)), v.unit));
}

void Program::PrintTable(const std::vector<LineResult>& results) const {
  Out(QString("%1  %2  %3  %4  %5  %6\n")
          .arg(ExactText("line"), 4)
          .arg(ExactText("command"), -34)
          .arg(ExactText("points"), 7)
          .arg(ExactText("status"), -12)
          .arg(ExactText("time"), 6)
          .arg(ExactText("result")));
  for (const LineResult& r : results) {
    QString command = r.line->className + " " + r.line->instruction;
    // Longer commands keep their first 31 characters plus "...", which exactly fills the 34-column
    // field.
    if (command.size() > 34) command = command.left(31) + "...";
    Out(QString("%1  %2  %3  %4  %5  %6\n")
            .arg(r.line->lineNumber, 4)
            .arg(command, -34)
            .arg(r.points < 0 ? QString("-") : QString::number(r.points), 7)
            .arg(ExactText(r.status), -12)
            .arg(LocalisedNumbers(QString::number(r.seconds, 'f', 2)) + "s", 6)
            .arg(LocalResult(r)));
    for (const Verdict& v : r.verdicts) Out("        " + VerdictLine(v) + "\n");
  }
  const VerdictCount n = CountVerdicts(results);
  // Without any characteristics, no verdict line is printed.
  if (n.Total() == 0) return;
  // Any unmeasured characteristic makes the verdict incomplete; otherwise any out-of-tolerance one
  // makes it rejected.
  if (n.out == 0 && n.unmeasured == 0)
    Out(Localised(QString("verdict: accepted, all %1 characteristics within tolerance").arg(n.Total())) + "\n");
  else
    Out(Localised(QString("verdict: %1, %2 of %3 characteristics out of tolerance%4")
                      .arg(n.unmeasured > 0 ? "incomplete" : "rejected")
                      .arg(n.out)
                      .arg(n.Total())
                      .arg(n.unmeasured > 0 ? QString(", %1 not measured").arg(n.unmeasured) : QString())) +
        "\n");
}

QByteArray Program::ReportJson(const std::vector<LineResult>& results, int code) const {
  QJsonArray commands;
  for (const LineResult& r : results) commands.append(r.json);
  QJsonObject root{{"schema", kReportSchema},
                   {"program", args_.programFile},
                   {"unit", config_.inches ? "in" : "mm"},
                   {"machine", MachineJson(config_, args_.sceneFile)},
                   {"commands", commands},
                   {"exitCode", code},
                   {"results", results_.Path()}};
  // The verdict object appears only when characteristics were judged, by the same rule as the
  // table's verdict line.
  if (const VerdictCount n = CountVerdicts(results); n.Total() > 0)
    root["verdict"] = QJsonObject{{"verdict", n.out == 0 && n.unmeasured == 0 ? "accepted"
                                              : n.unmeasured > 0               ? "incomplete"
                                                                               : "rejected"},
                                  {"in", n.in},
                                  {"out", n.out},
                                  {"notMeasured", n.unmeasured}};
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The run's reports in the results folder: the JSON, and the HTML and PDF a
// customer reads.
QString Program::WriteRunResults(const std::vector<LineResult>& results, int code) const {
  const QDir root(results_.Path());
  // report.json is written first, and its error stops the HTML and PDF. The PDF's error is what
  // returns last.
  if (QString e = WriteNewFile(root.filePath("report.json"), ReportJson(results, code)); !e.isEmpty()) return e;
  ReportView view;
  view.title = QFileInfo(args_.programFile).fileName();
  view.program = args_.programFile;
  FillReportHeader(view, config_, args_.sceneFile);
  view.exitCode = code;
  for (const LineResult& r : results) {
    ReportCommandView c;
    c.line = r.line->lineNumber;
    c.className = r.line->className;
    c.instruction = r.line->instruction;
    c.name = r.line->tolerances.name;
    c.status = r.status;
    c.ok = r.ok;
    c.result = r.result;
    c.figures = r.resultLines;
    c.verdicts = r.verdicts;
    c.criterionAsked = r.line->tolerances.criterion;
    c.filters = r.filters;
    c.plotSvgFile = r.plotSvg;
    c.plotPngFile = r.plotPng;
    view.commands.push_back(c);
  }
  if (QString e = WriteNewFile(root.filePath("report.html"), ReportHtml(view)); !e.isEmpty()) return e;
  return WriteReportPdf(root.filePath("report.pdf"), view);
}

int Program::Execute() {
  // The stop signals are set up before anything else; the runner takes them, and the loop checks
  // them after each line.
  stopSignals_ = std::make_unique<StopSignals>();
  const int prepared = Prepare();
  if (prepared != kExitOk) return prepared;
  // The host starts only after Prepare has loaded the scene into config_.
  host_ = StartSimHost(config_);
  // Every text of every request: each command's transcript is kept among the results.
  host_->KeepLongTexts(true);
  runner_ = std::make_unique<CommandRunner>(*host_, *stopSignals_, [](const QString& l) { Err("tracera: " + l + "\n"); });
  if (!args_.quiet)
    Out(QString("%1 %2: %3\n")
            .arg(ExactText("program"), args_.programFile, Localised(QString("%1 commands").arg(lines_.size()))));

  std::vector<LineResult> results;
  bool allOk = true;
  for (const ProgramLine& line : lines_) {
    results.push_back(RunLine(line));
    const LineResult& r = results.back();
    // One line that is not ok fails the whole run's exit code, even when the loop goes on.
    allOk = allOk && r.ok;
    if (!args_.quiet)
      Out(QString("  %1 %2: %3 %4: %5\n")
              .arg(ExactText("line"))
              .arg(line.lineNumber)
              .arg(line.className, ExactText(r.status), LocalResult(r)));
    // Checked after the line's result is stored, so the interrupted line still appears in the
    // table and the reports.
    if (stopSignals_->Received() != 0) {
      Err(QString("tracera: the program stops at line %1; the lines after it were not run\n").arg(line.lineNumber));
      break;
    }
    if (!r.ok && args_.stopOnError) {
      Err(QString("tracera: line %1 gave no result; the program stops (--stop-on-error)\n").arg(line.lineNumber));
      break;
    }
  }
  PrintTable(results);
  const VerdictCount verdicts = CountVerdicts(results);
  // Precedence: any failed line or unmeasured characteristic gives kExitFailed; else any
  // out-of-tolerance characteristic gives kExitOutOfTolerance; else kExitOk.
  int code = !allOk || verdicts.unmeasured > 0 ? kExitFailed : verdicts.out > 0 ? kExitOutOfTolerance : kExitOk;
  if (!args_.transcriptFile.isEmpty()) {
    const QString error = WriteOutputFile(args_.transcriptFile, transcript_);
    if (!error.isEmpty()) {
      Err("tracera: " + error + "\n");
      code = kExitFailed;
    }
  }
  // A received signal's exit status replaces all of these.
  if (stopSignals_->Received() != 0) code = stopSignals_->ExitStatus();
  // The reports say how the run ended; one that cannot be written fails it.
  if (const QString error = WriteRunResults(results, code); !error.isEmpty()) {
    Err("tracera: " + error + "\n");
    // A write failure downgrades only a success or out-of-tolerance code; a signal or failure code
    // is kept.
    if (code == kExitOk || code == kExitOutOfTolerance) code = kExitFailed;
  }
  if (!args_.reportFile.isEmpty()) {
    // This copy is made after the results were written, so it carries any downgrade from that
    // step.
    const QString error = WriteOutputFile(args_.reportFile, ReportJson(results, code));
    if (!error.isEmpty()) {
      Err("tracera: " + error + "\n");
      if (code == kExitOk || code == kExitOutOfTolerance) code = kExitFailed;
    }
  }
  if (!args_.quiet) Out(QString("%1 %2\n").arg(ExactText("results:"), results_.Path()));
  return code;
}

}  // namespace

// Parses all or nothing: the first bad line clears every line parsed so far and sets an error
// naming its 1-based line number.
ParsedProgram ParseProgram(const QString& text) {
  ParsedProgram p;
  const QStringList rows = text.split('\n');
  for (int i = 0; i < rows.size(); ++i) {
    QString row = rows[i];
    // CRLF files parse the same as LF files.
    if (row.endsWith('\r')) row.chop(1);
    const QString trimmed = row.trimmed();
    // Blank and # lines are skipped but still counted, so line numbers match the file.
    if (trimmed.isEmpty() || trimmed.startsWith('#')) continue;
    const auto fail = [&](const QString& why) {
      p.error = QString("line %1: %2").arg(i + 1).arg(why);
      p.lines.clear();
      return p;
    };
    ProgramLine line;
    line.lineNumber = i + 1;
    qsizetype at = 0;
    QString token, error;
    // The first token must name a known command class; the stored name is the class's own.
    NextToken(row, at, token, error);
    const CommandClass* cls = FindCommandClass(token);
    if (cls == nullptr) return fail(QString("unknown class '%1'").arg(token));
    line.className = cls->name;
    if (!NextToken(row, at, line.instruction, error))
      return fail(error.isEmpty() ? QString("%1 needs an instruction").arg(cls->name) : error);
    while (NextToken(row, at, token, error)) {
      // Only the first values= of an Agent line is taken; a second one falls through to the
      // unexpected-token error.
      if (cls->name == "Agent" && token.startsWith("values=") && !line.valuesGiven) {
        line.values = token.mid(7);
        line.valuesGiven = true;
      } else if (cls->name != "Agent" && IsToleranceToken(token)) {
        const QString why = ReadToleranceToken(token, cls->name, line.tolerances);
        if (!why.isEmpty()) return fail(why);
      } else {
        return fail(QString("unexpected '%1' after the instruction (quote an instruction that holds blanks)")
                        .arg(token));
      }
    }
    // The token loop ends either at the end of the line or on a quote error, and only error tells
    // the two apart.
    if (!error.isEmpty()) return fail(error);
    p.lines.push_back(line);
  }
  // A file of only blank and comment lines is an error too.
  if (p.lines.empty() && p.error.isEmpty()) p.error = "the program holds no command";
  return p;
}

int RunProgram(const Arguments& args) {
  QFile file(args.programFile);
  const QFileInfo info(args.programFile);
  // Directories and unreadable paths are both rejected as bad input.
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
    Err(QString("tracera: program %1: not a readable file\n").arg(args.programFile));
    return kExitBadInput;
  }
  // The size is checked before reading, and at most the limit is read even if the file grows
  // meanwhile.
  if (file.size() > kMaxProgramBytes) {
    Err(QString("tracera: program %1: larger than %2 bytes\n").arg(args.programFile).arg(kMaxProgramBytes));
    return kExitBadInput;
  }
  const ParsedProgram parsed = ParseProgram(QString::fromUtf8(file.read(kMaxProgramBytes)));
  if (!parsed.error.isEmpty()) {
    // A parse error means no line of the program is run.
    Err(QString("tracera: program %1, %2; nothing was run\n").arg(args.programFile, parsed.error));
    return kExitBadInput;
  }
  Program program(args, parsed.lines);
  return program.Execute();
}

}  // namespace apps
