// The report a customer reads: one self-contained HTML file (its styles and
// the plots as SVG inline, nothing it refers to elsewhere) with a header
// (program, part, machine, probe, date, operator), the verdict, and per
// command its characteristics with coloured verdicts, the evaluation
// criterion and filter, the figures and the plot. English, or German for
// the host language 1031 (with the decimal comma). ReportPdf.h prints the
// same content as a PDF.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "apps/reports/Verdicts.h"
#include "sim/Scene.h"

namespace apps {

// One command as the report shows it.
struct ReportCommandView {
  int line = 0;
  QString className, instruction, name;
  QString status;               // "measured", "refused", ...
  bool ok = false;
  QString result;               // the figure that matters, or why there is none
  QStringList figures;          // the report unit's printed figures
  std::vector<Verdict> verdicts;
  QString criterionAsked;       // the form criterion the line asks for ("MZ", "LS")
  QString filters;              // the instruction's filter or outlier rejection, "" for none
  QString plotSvgFile, plotPngFile;  // "" when the command has no plot
};

// The whole run as the report shows it.
struct ReportView {
  QString title;                // the program's file name, or the run's class and instruction
  QString program, part, machine, probe, date, operatorName, unit;
  int decimals = 4;             // length decimals; form figures get one more
  bool german = false;          // host language 1031
  int exitCode = 0;
  std::vector<ReportCommandView> commands;
};

// A number in the report's language (decimal comma in German).
QString ReportNumber(const ReportView& view, double value, int decimals);
// A printed line of a report unit in the report's language.
QString LocalFigures(const ReportView& view, const QString& line);
// A text of the report in its language.
QString ReportText(const ReportView& view, const char* english);
// How the command's form figures were evaluated ("form by the minimum zone (MZ)
// of the raw points"); "" when it has none.
QString FormCriterionText(const ReportView& view, const ReportCommandView& c);
// The verdict line of the whole run ("Accepted: all 17 characteristics within tolerance").
QString ReportVerdict(const ReportView& view, QString* cssClass = nullptr);
// The operator: $USER, else $LOGNAME, else the account's name.
QString OperatorName();

// Fills the header of view from the run's machine: part, machine, probe,
// date, operator, unit, decimals and language.
void FillReportHeader(ReportView& view, const sim::SimConfig& config, const QString& sceneFile);

// The HTML text of the report.
QByteArray ReportHtml(const ReportView& view);

}  // namespace apps
