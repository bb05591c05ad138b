/*
 * Prints the run's report as an A4 PDF. DocumentHtml builds HTML that QTextDocument can lay out:
 * table colours as attributes, and each plot as an image named plotN.png whose image it appends to
 * a list. WriteReportPdf hands that HTML to the document, registers the collected images under the
 * same names, and only then prints. This is why setHtml, the addResource loop and print must run
 * in that order. Every label, number and figure line goes through ReportText, ReportNumber or
 * LocalFigures, so the PDF follows the view's language and decimal sign.
 */
#include "apps/reports/ReportPdf.h"

#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

namespace apps {

namespace {

// The report in the HTML the text document lays out: tables with cell
// colours as attributes, the plots as images by name.
QString DocumentHtml(const ReportView& view, QList<QPair<QString, QImage>>& images) {
  // Translates a fixed English label and escapes it for HTML; values from the run are escaped on
  // their own and are not translated.
  const auto T = [&](const char* english) { return ReportText(view, english).toHtmlEscaped(); };
  QString h = "<html><body style=\"font-family: 'DejaVu Sans'; font-size: 7.5pt;\">";
  h += QString("<h1 style=\"font-size: 15pt;\">%1</h1>").arg(T("Measurement report"));
  h += "<table cellpadding=\"1\" cellspacing=\"0\">";
  const QList<QPair<const char*, QString>> head{{"Program", view.program}, {"Part", view.part},
                                                 {"Machine", view.machine}, {"Probe", view.probe},
                                                 {"Date", view.date},       {"Operator", view.operatorName},
                                                 {"Unit", view.unit}};
  for (const auto& [label, value] : head)
    h += QString("<tr><td style=\"color:#5f6368; padding-right: 16px;\">%1</td><td>%2</td></tr>")
             .arg(T(label), value.toHtmlEscaped());
  h += "</table>";
  QString css;
  const QString verdict = ReportVerdict(view, &css);
  // The class that ReportVerdict sets picks the colours: "accepted" is green, "none" is grey, and
  // any other class is red.
  const bool good = css == "accepted", none = css == "none";
  h += QString("<table width=\"100%\" cellpadding=\"6\" cellspacing=\"0\" style=\"margin-top: 8px; margin-bottom: 8px;\">"
               "<tr><td bgcolor=\"%1\" style=\"color:%2; font-size: 12pt; font-weight: bold;\">%3</td></tr></table>")
           .arg(none ? "#f1f3f4" : good ? "#e3f4e8" : "#fbe4e2", none ? "#5f6368" : good ? "#1b7f3b" : "#b3261e",
                verdict.toHtmlEscaped());
  // Counts loaded plots across all commands, so each image name in the document is unique.
  int plot = 0;
  for (const ReportCommandView& c : view.commands) {
    h += "<hr/>";
    h += QString("<h2 style=\"font-size: 10pt;\">%1 %2 · %3%4</h2>")
             .arg(T("Line"))
             .arg(c.line)
             .arg(c.className.toHtmlEscaped(), c.name.isEmpty() ? QString() : " · " + c.name.toHtmlEscaped());
    h += QString("<p style=\"color:#5f6368; font-family: 'DejaVu Sans Mono';\">%1</p>")
             .arg(c.instruction.toHtmlEscaped());
    if (!c.ok)
      h += QString("<p style=\"color:#b3261e; font-weight: bold;\">%1: %2 – %3</p>")
               .arg(T("Status"), c.status.toHtmlEscaped(), c.result.toHtmlEscaped());
    if (!c.verdicts.empty()) {
      h += "<table width=\"100%\" border=\"1\" cellpadding=\"3\" cellspacing=\"0\" style=\"border-color:#dadce0;\">";
      h += QString("<tr bgcolor=\"#f1f3f4\"><th align=\"left\" width=\"17%\">%1</th><th align=\"right\" width=\"11%\">%2</th>"
                   "<th align=\"right\" width=\"11%\">%3</th><th align=\"right\" width=\"11%\">%4</th>"
                   "<th align=\"right\" width=\"11%\">%5</th><th align=\"right\" width=\"11%\">%6</th>"
                   "<th width=\"8%\">%7</th><th width=\"20%\">%8</th></tr>")
               .arg(T("Characteristic"), T("Nominal"), T("Upper limit"), T("Lower limit"), T("Actual"), T("Deviation"),
                    T("Unit"), T("Verdict"));
      for (const Verdict& v : c.verdicts) {
        // A characteristic whose tolerance has limit set gets one decimal more (decimals 4 prints
        // 5) and shows a dash instead of a lower limit.
        const int d = view.decimals + (v.tolerance.limit ? 1 : 0);
        const QByteArray name = v.tolerance.name.toUtf8();
        // The characteristic's name also passes through ReportText, so a name that matches a
        // catalogue text is printed translated.
        QString what = ReportText(view, name.constData()).toHtmlEscaped();
        if (v.IsForm()) what += " (" + v.criterion + ")";
        h += QString("<tr><td nowrap>%1</td><td align=\"right\" nowrap>%2</td><td align=\"right\" nowrap>%3</td><td align=\"right\" nowrap>%4</td>")
                 .arg(what, ReportNumber(view, v.tolerance.nominal, d), ReportNumber(view, v.tolerance.UpperLimit(), d),
                      v.tolerance.limit ? QString("–") : ReportNumber(view, v.tolerance.LowerLimit(), d));
        if (!v.measured) {
          // arg fills the lowest number first, so the error goes to %1, "not measured" to %2 and
          // the unit to %3. The unit cell therefore comes before the red verdict cell, and the
          // error spans the actual and deviation columns.
          h += QString("<td colspan=\"2\">%1</td><td>%3</td><td bgcolor=\"#fbe4e2\" align=\"center\" style=\"color:#b3261e;\"><b>%2</b></td></tr>")
                   .arg(v.error.toHtmlEscaped(), T("not measured"), v.unit);
          continue;
        }
        h += QString("<td align=\"right\" nowrap>%1</td><td align=\"right\" nowrap>%2</td><td>%3</td>")
                 .arg(ReportNumber(view, v.actual, d), (v.deviation > 0 ? "+" : "") + ReportNumber(view, v.deviation, d),
                      v.unit);
        if (v.in)
          h += QString("<td bgcolor=\"#e3f4e8\" align=\"center\" nowrap style=\"color:#1b7f3b;\"><b>%1</b></td></tr>").arg(T("in"));
        else
          h += QString("<td bgcolor=\"#fbe4e2\" align=\"center\" nowrap style=\"color:#b3261e;\"><b>%1 %2</b></td></tr>")
                   .arg(T("out by"), ReportNumber(view, v.outBy, d) + " " + v.unit);
      }
      h += "</table>";
      QStringList criteria;
      bool form = false;
      QString points;
      // The form criterion is shown if any verdict is a form verdict; the points wording comes
      // from the last verdict that is not a form verdict.
      for (const Verdict& v : c.verdicts) {
        if (v.IsForm())
          form = true;
        else
          points = v.points;
      }
      if (form) criteria << FormCriterionText(view, c);
      if (!points.isEmpty())
        criteria << ReportText(view, "sizes and places from the %1 points")
                        .arg(ReportText(view, points.toUtf8().constData()));
      // The filter entry is always listed, reading "none" when the command has no filter; the
      // filter text itself is not translated.
      criteria << ReportText(view, "filter") + ": " + (c.filters.isEmpty() ? ReportText(view, "none") : c.filters);
      h += QString("<p style=\"color:#5f6368;\">%1: %2</p>").arg(T("Evaluation"), criteria.join("; ").toHtmlEscaped());
    }
    if (!c.figures.isEmpty()) {
      QStringList lines;
      for (const QString& l : c.figures) lines << LocalFigures(view, l).toHtmlEscaped();
      h += QString("<pre style=\"font-family: 'DejaVu Sans Mono'; font-size: 5.5pt;\">%1</pre>").arg(lines.join('\n'));
    }
    if (!c.plotPngFile.isEmpty()) {
      QImage image(c.plotPngFile);
      // A plot that fails to load is left out without a message and uses no number, so the
      // numbering stays contiguous.
      if (!image.isNull()) {
        const QString name = QString("plot%1.png").arg(++plot);
        images.append({name, image});
        h += QString("<p><img src=\"%1\" width=\"280\"/></p>").arg(name);
      }
    }
  }
  h += QString("<p style=\"color:#5f6368; font-size: 7pt;\">tracera · %1 · %2</p>")
           .arg(view.date.toHtmlEscaped(), T("exit status %1").arg(view.exitCode));
  h += "</body></html>";
  return h;
}

}  // namespace

QString WriteReportPdf(const QString& path, const ReportView& view) {
  // Refuses to replace an existing file or any symbolic link at the path. The result is an error
  // message, or an empty string on success.
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) return QString("cannot write %1: it exists").arg(path);
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(14, 14, 14, 14), QPageLayout::Millimeter);
  writer.setResolution(300);
  writer.setTitle(ReportText(view, "Measurement report") + " – " + view.title);
  writer.setCreator("tracera");
  QTextDocument doc;
  // The page the writer prints on, without the text document's own margins.
  doc.setPageSize(writer.pageLayout().paintRect(QPageLayout::Point).size());
  doc.setDocumentMargin(0);
  QList<QPair<QString, QImage>> images;
  doc.setHtml(DocumentHtml(view, images));
  // The plots, which the document loads by name when it lays them out.
  for (const auto& [name, image] : images) doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
  doc.print(&writer);
  // print reports no failure, so success is judged by a non-empty file existing at the path
  // afterwards.
  if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) return QString("cannot write %1").arg(path);
  return {};
}

}  // namespace apps
