/*
 * Turns a ReportView into one self-contained HTML measurement report. FillReportHeader fills the
 * view's header fields from the simulator configuration and sets the report language. ReportText
 * and LocalFigures translate English text when view.german is set, switching the shared language
 * catalogue first if needed. ReportVerdict counts every verdict of every command into one overall
 * verdict and a CSS class. ReportHtml joins the head table, that verdict and one section per
 * command: its characteristics table, evaluation line, figures and inline SVG plot. Everything is
 * returned as UTF-8 bytes.
 */
#include "apps/reports/ReportHtml.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include "apps/reports/ReportLanguage.h"

namespace apps {

namespace {

// The plot's SVG as it stands inline: without an XML declaration or doctype.
QString InlineSvg(const QString& path) {
  QFile f(path);
  // An empty path, an unreadable file, or a file without "<svg" all give an empty string, so no
  // plot block is written.
  if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return {};
  QString svg = QString::fromUtf8(f.readAll());
  const qsizetype start = svg.indexOf("<svg");
  // Everything before the first "<svg" is dropped, so any declaration or doctype stays out of the
  // HTML body.
  return start < 0 ? QString() : svg.mid(start);
}

// The catalogues of the report's language, for a view made without a run.
void UseViewLanguage(const ReportView& view) {
  // The language setting is global. It is switched to German only when the view asks for German
  // and the current catalogue is not already German.
  if (view.german && ReportLanguageCode() != "DEU") SetReportLanguage(1031);
}

}  // namespace

QString LocalFigures(const ReportView& view, const QString& line) {
  // English lines are returned unchanged.
  if (!view.german) return line;
  UseViewLanguage(view);
  return Localised(line);
}

namespace {

// Inserted unescaped into the style element. The class names here must match those ReportHtml
// writes: verdict with accepted, rejected, incomplete or none, command, instruction, chars, in,
// out, criteria, status, figures and plot.
const char* kStyle = R"(
  :root { --in: #1b7f3b; --in-bg: #e3f4e8; --out: #b3261e; --out-bg: #fbe4e2; --grey: #5f6368; }
  * { box-sizing: border-box; }
  body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; font-size: 10.5pt; color: #202124;
         margin: 24px auto; max-width: 1000px; padding: 0 16px; }
  h1 { font-size: 20pt; margin: 0 0 8px; }
  h2 { font-size: 13pt; margin: 0 0 4px; }
  table { border-collapse: collapse; }
  table.head td { padding: 2px 18px 2px 0; vertical-align: top; }
  table.head td:first-child { color: var(--grey); }
  .verdict { margin: 14px 0 18px; padding: 10px 14px; font-size: 13pt; font-weight: bold; border-radius: 4px; }
  .verdict.accepted { background: var(--in-bg); color: var(--in); border: 1px solid var(--in); }
  .verdict.rejected, .verdict.incomplete { background: var(--out-bg); color: var(--out); border: 1px solid var(--out); }
  .verdict.none { background: #f1f3f4; color: var(--grey); border: 1px solid #dadce0; }
  section.command { border-top: 2px solid #dadce0; padding: 12px 0 16px; page-break-inside: avoid; break-inside: avoid; }
  .instruction { font-family: "DejaVu Sans Mono", monospace; color: var(--grey); margin: 0 0 8px; word-break: break-all; }
  table.chars { width: 100%; margin: 6px 0; }
  table.chars th, table.chars td { border: 1px solid #dadce0; padding: 4px 8px; text-align: right; white-space: nowrap; }
  table.chars th { background: #f1f3f4; font-weight: 600; }
  table.chars td:first-child, table.chars th:first-child { text-align: left; }
  table.chars th:last-child { text-align: center; }
  table.chars td.in { background: var(--in-bg); color: var(--in); font-weight: bold; text-align: center; }
  table.chars td.out { background: var(--out-bg); color: var(--out); font-weight: bold; text-align: center; }
  .criteria { color: var(--grey); margin: 4px 0; }
  .status { color: var(--out); font-weight: bold; }
  pre.figures { font-family: "DejaVu Sans Mono", monospace; font-size: 8.5pt; background: #f8f9fa;
                padding: 6px 8px; margin: 6px 0; white-space: pre-wrap; }
  .plot svg { width: 420px; max-width: 100%; height: auto; border: 1px solid #eee; }
  footer { color: var(--grey); font-size: 8.5pt; margin-top: 20px; }
  @media print {
    body { margin: 0; max-width: none; font-size: 9.5pt; }
    * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
    .plot svg { width: 300px; }
  }
  @page { size: A4; margin: 14mm; }
)";

}  // namespace

QString ReportText(const ReportView& view, const char* english) {
  const QString text = QString::fromUtf8(english);
  // Callers pass UTF-8 English; with an English view it comes back unchanged.
  if (!view.german) return text;
  UseViewLanguage(view);
  // Words that mean one thing here and another inside a longer text are
  // asked for by number.
  static const QHash<QString, long> byNumber{{"in", ownText::kVerdictIn},
                                             {"out", ownText::kVerdictOut},
                                             {"out by", ownText::kOutBy},
                                             {"not measured", ownText::kNotMeasured},
                                             {"raw", ownText::kPointsRaw},
                                             {"filtered", ownText::kPointsFiltered}};
  // Texts in the table are looked up by their fixed numbers; every other text is matched whole
  // through ExactText.
  if (const auto id = byNumber.constFind(text); id != byNumber.constEnd()) return Tr(*id, text);
  return ExactText(text);
}

QString FormCriterionText(const ReportView& view, const ReportCommandView& c) {
  // Only the first form verdict of the command is described; a command with none gives an empty
  // string.
  for (const Verdict& v : c.verdicts) {
    if (!v.IsForm()) continue;
    const QByteArray points = v.points.toUtf8();
    QString text = ReportText(view, v.criterion == "MZ" ? "form by the minimum zone (MZ) of the %1 points"
                                                         : "form by least squares (LS) of the %1 points")
                       .arg(ReportText(view, points.constData()));
    // The note is added when MZ was asked for but the verdict's criterion is something else.
    if (c.criterionAsked == "MZ" && v.criterion != "MZ")
      text += "; " + ReportText(view, "the minimum zone (MZ) was asked for; without it the least-squares figure stands");
    return text;
  }
  return {};
}

QString ReportNumber(const ReportView& view, double value, int decimals) {
  // The German locale writes a decimal comma; the C locale writes a point.
  QLocale locale = view.german ? QLocale(QLocale::German) : QLocale::c();
  // Figures are read digit by digit: no thousands grouping.
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  QString t = locale.toString(value, 'f', decimals);
  // Any U+2212 minus sign becomes an ASCII hyphen.
  t.replace(QChar(0x2212), '-');
  // No "-0.0000" for a value that rounds to zero.
  static const QRegularExpression zero(R"(^-[0.,]+$)");
  // Example: -0.00004 with 4 decimals formats as "-0.0000"; the leading hyphen is removed to give
  // "0.0000".
  if (zero.match(t).hasMatch()) t.remove(0, 1);
  return t;
}

QString ReportVerdict(const ReportView& view, QString* cssClass) {
  int in = 0, out = 0, unmeasured = 0;
  bool allOk = true;
  for (const ReportCommandView& c : view.commands) {
    allOk = allOk && c.ok;
    // Each verdict is counted exactly once: unmeasured, in, or out.
    for (const Verdict& v : c.verdicts) (!v.measured ? unmeasured : v.in ? in : out)++;
  }
  const int total = in + out + unmeasured;
  QString css, text;
  // A failed command makes the report incomplete whatever the counts. The out-of-tolerance count
  // is added only when something is out.
  if (!allOk) {
    css = "incomplete";
    text = ReportText(view, "Incomplete") + ": " + ReportText(view, "a command gave no result");
    if (out > 0) text += "; " + ReportText(view, "%1 of %2 characteristics out of tolerance").arg(out).arg(total);
  } else if (total == 0) {
    css = "none";
    text = ReportText(view, "No tolerances") + ": " + ReportText(view, "the commands measured without tolerances");
  } else if (out == 0 && unmeasured == 0) {
    css = "accepted";
    text = ReportText(view, "Accepted") + ": " + ReportText(view, "all %1 characteristics within tolerance").arg(total);
  } else {
    // Example: 5 verdicts with 1 out and 1 unmeasured read "Incomplete: 1 of 5 characteristics out
    // of tolerance, 1 not measured".
    css = unmeasured > 0 ? "incomplete" : "rejected";
    text = ReportText(view, unmeasured > 0 ? "Incomplete" : "Rejected") + ": " +
           ReportText(view, "%1 of %2 characteristics out of tolerance").arg(out).arg(total);
    if (unmeasured > 0) text += ", " + ReportText(view, "%1 not measured").arg(unmeasured);
  }
  // cssClass may be null when only the text is wanted.
  if (cssClass != nullptr) *cssClass = css;
  return text;
}

QString OperatorName() {
  // USER is tried before LOGNAME; empty values are skipped.
  for (const char* name : {"USER", "LOGNAME"})
    if (const QString v = qEnvironmentVariable(name); !v.isEmpty()) return v;
  // Falls back to the password entry of the real user id, then to "?".
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr) return QString::fromLocal8Bit(pw->pw_name);
  return "?";
}

void FillReportHeader(ReportView& view, const sim::SimConfig& config, const QString& sceneFile) {
  // The language must be set before anything below, because view.german and every ReportText call
  // depend on it.
  SetReportLanguage(config.language);
  view.german = ReportLanguageCode() == "DEU";
  view.part = sceneFile.isEmpty() ? ReportText(view, "tracera built-in part") : QFileInfo(sceneFile).absoluteFilePath();
  view.machine = ReportText(view, "tracera virtual machine %1").arg(config.machineKey);
  QLocale locale = view.german ? QLocale(QLocale::German) : QLocale::c();
  // Probe figures use the report's decimal separator without grouping.
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  view.probe = ReportText(view, "diameter %1 mm, deflection %2 mm")
                   .arg(locale.toString(config.settings.PR), locale.toString(config.settings.KD));
  // The current local time when the header is filled, not when the HTML is written.
  view.date = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm");
  view.operatorName = OperatorName();
  view.unit = config.inches ? "in" : "mm";
  // Decimals are kept within 0 to 10.
  view.decimals = std::clamp(config.decimalsLength, 0, 10);
}

QByteArray ReportHtml(const ReportView& view) {
  // Translated labels are HTML-escaped before use; view values are escaped where they are
  // inserted.
  const auto T = [&](const char* english) { return ReportText(view, english).toHtmlEscaped(); };
  QString h;
  h += QString("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n").arg(view.german ? OwnText(ownText::kHtmlLanguage) : QString("en"));
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += QString("<title>%1 – %2</title>\n").arg(T("Measurement report"), view.title.toHtmlEscaped());
  // The style sheet goes in unescaped.
  h += QString("<style>%1</style>\n</head>\n<body>\n<header>\n").arg(kStyle);
  h += QString("<h1>%1</h1>\n<table class=\"head\">\n").arg(T("Measurement report"));
  const QList<QPair<const char*, QString>> head{{"Program", view.program}, {"Part", view.part},
                                                 {"Machine", view.machine}, {"Probe", view.probe},
                                                 {"Date", view.date},       {"Operator", view.operatorName},
                                                 {"Unit", view.unit}};
  for (const auto& [label, value] : head)
    h += QString("<tr><td>%1</td><td>%2</td></tr>\n").arg(T(label), value.toHtmlEscaped());
  h += "</table>\n";
  QString css;
  const QString verdict = ReportVerdict(view, &css);
  h += QString("<div class=\"verdict %1\">%2</div>\n</header>\n").arg(css, verdict.toHtmlEscaped());

  for (const ReportCommandView& c : view.commands) {
    h += "<section class=\"command\">\n";
    h += QString("<h2>%1 %2 · %3%4</h2>\n")
             .arg(T("Line"))
             .arg(c.line)
             .arg(c.className.toHtmlEscaped(), c.name.isEmpty() ? QString() : " · " + c.name.toHtmlEscaped());
    h += QString("<p class=\"instruction\">%1</p>\n").arg(c.instruction.toHtmlEscaped());
    if (!c.ok)
      h += QString("<p class=\"status\">%1: %2 – %3</p>\n")
               .arg(T("Status"), c.status.toHtmlEscaped(), c.result.toHtmlEscaped());
    if (!c.verdicts.empty()) {
      h += QString("<table class=\"chars\">\n<tr><th>%1</th><th>%2</th><th>%3</th><th>%4</th><th>%5</th><th>%6</th>"
                   "<th>%7</th></tr>\n")
               .arg(T("Characteristic"), T("Nominal"), T("Upper limit"), T("Lower limit"), T("Actual"), T("Deviation"),
                    T("Verdict"));
      bool form = false;
      QString points;
      for (const Verdict& v : c.verdicts) {
        // Limit-type tolerances show one decimal more, and their lower limit is shown as a dash.
        const int d = view.decimals + (v.tolerance.limit ? 1 : 0);
        const QString unit = " " + v.unit;
        const QByteArray name = v.tolerance.name.toUtf8();
        QString what = ReportText(view, name.constData()).toHtmlEscaped();
        if (v.IsForm()) {
          what += " (" + v.criterion + ")";
          form = true;
        } else {
          // Only the last non-form verdict's points text survives for the evaluation line.
          points = v.points;
        }
        h += QString("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td>")
                 .arg(what, ReportNumber(view, v.tolerance.nominal, d) + unit,
                      ReportNumber(view, v.tolerance.UpperLimit(), d) + unit,
                      v.tolerance.limit ? QString("–") : ReportNumber(view, v.tolerance.LowerLimit(), d) + unit);
        if (!v.measured) {
          // An unmeasured row puts its error across the Actual and Deviation columns.
          h += QString("<td colspan=\"2\">%1</td><td class=\"out\">%2</td></tr>\n")
                   .arg(v.error.toHtmlEscaped(), T("not measured"));
          continue;
        }
        h += QString("<td>%1</td><td>%2</td>")
                 .arg(ReportNumber(view, v.actual, d) + unit,
                      (v.deviation > 0 ? "+" : "") + ReportNumber(view, v.deviation, d) + unit);
        if (v.in)
          h += QString("<td class=\"in\">%1</td></tr>\n").arg(T("in"));
        else
          h += QString("<td class=\"out\">%1 %2</td></tr>\n").arg(T("out by"), ReportNumber(view, v.outBy, d) + unit);
      }
      h += "</table>\n";
      QStringList criteria;
      if (form) criteria << FormCriterionText(view, c);
      if (!points.isEmpty())
        criteria << ReportText(view, "sizes and places from the %1 points")
                        .arg(ReportText(view, points.toUtf8().constData()));
      criteria << ReportText(view, "filter") + ": " + (c.filters.isEmpty() ? ReportText(view, "none") : c.filters);
      // The criteria are joined first and escaped once, as a whole.
      h += QString("<p class=\"criteria\">%1: %2</p>\n").arg(T("Evaluation"), criteria.join("; ").toHtmlEscaped());
    } else if (!c.filters.isEmpty()) {
      h += QString("<p class=\"criteria\">%1: %2</p>\n").arg(T("filter"), c.filters.toHtmlEscaped());
    }
    if (!c.figures.isEmpty()) {
      QStringList lines;
      for (const QString& l : c.figures) lines << LocalFigures(view, l).toHtmlEscaped();
      // Each figure line is localised, then escaped, then the lines are joined inside one pre
      // block.
      h += QString("<pre class=\"figures\">%1</pre>\n").arg(lines.join('\n'));
    } else if (c.ok && !c.result.isEmpty()) {
      // What a setup dialog sent, as sent.
      h += QString("<pre class=\"figures\">%1</pre>\n").arg(c.result.toHtmlEscaped());
    }
    // The SVG is inlined as read from the file, without escaping.
    if (const QString svg = InlineSvg(c.plotSvgFile); !svg.isEmpty()) h += "<div class=\"plot\">\n" + svg + "</div>\n";
    h += "</section>\n";
  }
  h += QString("<footer>tracera · %1 · %2</footer>\n</body>\n</html>\n")
           .arg(view.date.toHtmlEscaped(), T("exit status %1").arg(view.exitCode));
  return h.toUtf8();
}

}  // namespace apps
